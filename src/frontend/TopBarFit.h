// The top bar's fit to its width: the fade labels shorten, then the count and size units go.
#pragma once

#include <QObject>

class CustomTextField;
class QLabel;
class QWidget;

/// Fits the top bar's controls into its width whenever the bar is resized and when asked
/// (fit()): the fade labels shorten to "In" and "Out", then the count and size units go,
/// where the fuller form would make controls overlap; the fade labels and the time's unit
/// stay. The window's central widget keeps the room of the most compact form, and at least
/// `minimumWidth`. A child of the bar, whose events it watches.
class TopBarFit : public QObject
{
public:
    TopBarFit(QWidget* bar, QLabel* fadeInLabel, QLabel* fadeOutLabel, CustomTextField* field, QLabel* unitLabel,
              QWidget* central, int minimumWidth);

    void fit();

protected:
    /// Fits again after each resize of the bar; every event goes on to the bar.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_pBar;
    QLabel* m_pFadeInLabel;
    QLabel* m_pFadeOutLabel;
    CustomTextField* m_pField;
    QLabel* m_pUnitLabel;
    QWidget* m_pCentral;
    int m_nMinimumWidth;
};
