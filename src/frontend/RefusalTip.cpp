// The refused-input tip of a text field.
#include "frontend/RefusalTip.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>
#include <QToolTip>

namespace
{
/// How long a tip stays when nothing hides it earlier, in ms.
constexpr int kShownMs = 4000;
/// Between the field's lower edge and the tip, in logical pixels.
constexpr int kGap = 2;
}  // namespace

RefusalTip::RefusalTip(QLineEdit* field)
    : QLabel(field, Qt::ToolTip | Qt::FramelessWindowHint), m_pField(field), m_pTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("refusalTip"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // The desktop's tool-tip colours, whatever the window's style sheet gives its labels.
    const QPalette tips = QToolTip::palette();
    setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %1; padding: 2px 4px; }")
                      .arg(tips.color(QPalette::ToolTipText).name(), tips.color(QPalette::ToolTipBase).name()));
    m_pTimer->setSingleShot(true);
    m_pTimer->setInterval(kShownMs);
    connect(m_pTimer, &QTimer::timeout, this, &QWidget::hide);
    connect(field, &QLineEdit::inputRejected, this, &RefusalTip::popUp);
    field->installEventFilter(this);
}

RefusalTip* RefusalTip::attach(QLineEdit* field, const QString& rule)
{
    RefusalTip* tip = of(field);
    if (!tip)
        tip = new RefusalTip(field);
    tip->setText(rule);
    field->setAccessibleDescription(rule);
    return tip;
}

RefusalTip* RefusalTip::of(const QLineEdit* field)
{
    return field ? field->findChild<RefusalTip*>(QStringLiteral("refusalTip"), Qt::FindDirectChildrenOnly)
                 : nullptr;
}

void RefusalTip::popUp()
{
    QApplication::beep();
    adjustSize();
    move(m_pField->mapToGlobal(QPoint(0, m_pField->height() + kGap)));
    show();
    raise();
    m_pTimer->start();
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

bool RefusalTip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pField && (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide))
        hide();
    return QLabel::eventFilter(watched, event);
}
