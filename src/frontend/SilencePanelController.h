// The floating silence-detection panel: level, minimal silence and minimal sound duration.
#pragma once

#include <QWidget>

class VantrelAppDelegate;

/// A Qt::Tool window parented to the main window (Qt owns it through the parent). The
/// sliders hold the values; the fields show and accept them.
class SilencePanelController : public QWidget
{
    Q_OBJECT
public:
    SilencePanelController(VantrelAppDelegate* vantrelApp, QWidget* mainWindow);
    ~SilencePanelController() override;

    double silenceLevel() const;     ///< dB
    double silenceDuration() const;  ///< ms
    double soundDuration() const;    ///< ms
    /// Shows the panel and brings it forward without taking activation from the main window.
    void showWindow();

signals:
    /// The user closed the panel (hide() from code does not send it).
    void panelClosed();

public:
    void silenceLevelChanged(QObject* sender);
    void silenceDurationChanged(QObject* sender);
    void soundDurationChanged(QObject* sender);
    void resetSettings();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    VantrelAppDelegate* vantrelApp;
    class QSlider* silenceLevelSlider = nullptr;
    QSlider* silenceDurationSlider = nullptr;
    QSlider* soundDurationSlider = nullptr;
    class QLineEdit* silenceLevelField = nullptr;
    QLineEdit* silenceDurationField = nullptr;
    QLineEdit* soundDurationField = nullptr;
};
