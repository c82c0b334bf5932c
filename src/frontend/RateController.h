// Asks the user, once per version and after three days of use, to rate the application.
#pragma once

#include <QObject>
#include <functional>

class QDialog;
class QPushButton;
class QWidget;

/// Owns its panel (a QDialog). Settings through QSettings ("ASO", "AppVer", "FSD").
class RateController : public QObject
{
    Q_OBJECT
public:
    explicit RateController(QWidget* parentWindow);
    ~RateController() override;

    /// Decides and, when due, runs the panel modally.
    void offerRateApp();
    void rateApp();
    void noThanks();
    void offerWindowWillClose();

    /// Seconds since 1970; the tests inject their own clock.
    void setClock(std::function<double()> clock) { m_Clock = std::move(clock); }
    QDialog* panel() const { return ratePanel; }

private:
    QDialog* ratePanel = nullptr;
    QPushButton* rateBtn = nullptr;
    std::function<double()> m_Clock;
};
