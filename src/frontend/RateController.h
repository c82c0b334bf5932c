// Asks the user, once per version and after three days of use, to rate the application.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QPushButton;
class QWidget;

/// Owns its panel (a QDialog, window-modal to the parent window). Settings in UserDefaults
/// ("ASO", "AppVer", "FSD"; the store page's address in "RateAppURL", empty by default).
class RateController : public QObject
{
    Q_OBJECT
public:
    explicit RateController(QWidget* parentWindow);
    ~RateController() override;

    /// Decides and, when due, runs the panel modally.
    void offerRateApp();
    /// Opens the store page (when an address is set) and ends the panel.
    void rateApp();
    void noThanks();
    /// The panel is closing (its close button): as noThanks().
    void offerWindowWillClose();

    /// Seconds since 1970; the tests inject their own clock.
    void setClock(std::function<double()> clock) { m_Clock = std::move(clock); }
    /// The application's version; QCoreApplication::applicationVersion() until set.
    void setVersion(const QString& version) { m_sVersion = version; }
    QDialog* panel() const { return ratePanel; }

private:
    QString version() const;

    QPointer<QDialog> ratePanel;
    QPushButton* rateBtn = nullptr;
    std::function<double()> m_Clock;
    QString m_sVersion;
};
