// The top bar's fit to its width.
#include "frontend/TopBarFit.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QWidget>

#include <algorithm>
#include <iterator>

#include "frontend/CustomTextField.h"

TopBarFit::TopBarFit(QWidget* bar, QLabel* fadeInLabel, QLabel* fadeOutLabel, CustomTextField* field,
                     QLabel* unitLabel, QWidget* central, int minimumWidth)
    : QObject(bar), m_pBar(bar), m_pFadeInLabel(fadeInLabel), m_pFadeOutLabel(fadeOutLabel), m_pField(field),
      m_pUnitLabel(unitLabel), m_pCentral(central), m_nMinimumWidth(minimumWidth)
{
    bar->installEventFilter(this);
}

bool TopBarFit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pBar && event->type() == QEvent::Resize)
        fit();
    return false;
}

void TopBarFit::fit()
{
    // From the fullest form to the most compact; the pop-ups keep the width their values
    // need. The two fade pop-ups always keep a label (they look alike without), and the time
    // keeps its "hh:mm:ss" (the field's format); the other units go last. The labels'
    // accessible names stay whole.
    struct Form
    {
        const char* fadeIn;
        const char* fadeOut;
        bool unitLabel;
    };
    static const Form forms[] = {{"Fade in", "Fade out", true}, {"In", "Out", true}, {"In", "Out", false}};
    const bool unitWanted = !m_pField->isHidden();
    const bool timeUnit = m_pField->formatter() != nullptr;
    auto apply = [&](const Form& form) {
        m_pFadeInLabel->setText(QString::fromLatin1(form.fadeIn));
        m_pFadeOutLabel->setText(QString::fromLatin1(form.fadeOut));
        m_pUnitLabel->setVisible(unitWanted && (form.unitLabel || timeUnit));
        return m_pBar->layout()->minimumSize().width();
    };
    // The most compact form is as narrow as the bar gets: the window keeps that room.
    const int compact = apply(forms[std::size(forms) - 1]);
    m_pCentral->setMinimumWidth(std::max(m_nMinimumWidth, compact));
    for (const Form& form : forms)
    {
        if (apply(form) <= m_pBar->width())
            break;
    }
}
