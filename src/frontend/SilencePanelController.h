// The floating silence-detection panel: level, minimal silence and minimal sound duration.
#pragma once

#include <QWidget>

class QLineEdit;
class UnitSlider;

/// A Qt::Tool window of fixed size parented to the main window (Qt owns it through the
/// parent). The sliders hold the values, in tenths (of a dB, of a second), and tell them to
/// assistive technology in dB and seconds; the fields show and accept them, and take numbers
/// only (a refused character is said by the field's RefusalTip). Every change is told by
/// settingsEdited().
class SilencePanelController : public QWidget
{
    Q_OBJECT
public:
    explicit SilencePanelController(QWidget* mainWindow);
    ~SilencePanelController() override;

    double silenceLevel() const;     ///< dB
    double silenceDuration() const;  ///< ms
    double soundDuration() const;    ///< ms
    /// Shows the panel and brings it forward without taking activation from the main window,
    /// placed by place().
    void showWindow();
    /// Moves the panel where it hides none of the main window's controls: beside the main
    /// window when the screen has room on its right or left, else over the lower right of the
    /// waveform area; always within the screen. The main window's parts are found by their
    /// object names ("topBar", "graphView", "bottomBar"); without them, beside or within
    /// the main window's own rectangle. A waveform area too low for the panel raises the main
    /// window's minimum height (its central widget's) until the panel is hidden again.
    void place();

signals:
    /// The panel was closed (its close button); hide() from code does not send it.
    void panelClosed();
    /// A setting was changed by the user or reset: the detection is to run again.
    void settingsEdited();

public:
    /// Actions of the slider (the user moved it: the field follows) or of the field (the
    /// user entered a value: it is clamped and goes to the slider); then settingsEdited().
    void silenceLevelChanged(QObject* sender);
    void silenceDurationChanged(QObject* sender);
    void soundDurationChanged(QObject* sender);
    /// Back to -40 dB, 0.5 s and 0.2 s.
    void resetSettings();

protected:
    void closeEvent(QCloseEvent* event) override;
    /// Gives the main window its own minimum height back.
    void hideEvent(QHideEvent* event) override;
    /// Watches the main window: whenever the open panel's main window is moved, resized,
    /// maximised or restored, the panel is placed again, once the main window's layout has
    /// followed.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void durationChanged(QObject* sender, UnitSlider* slider, QLineEdit* field);
    QWidget* mainWindow() const;
    /// The widget whose minimum height place() raises: the main window's central widget.
    QWidget* heightHolder() const;
    /// A child of the main window by object name, in global coordinates; empty when absent.
    QRect globalRectOf(const char* name) const;
    /// Raises the main window's minimum height by `missing` pixels over its present height.
    void growMainWindow(int missing);
    void restoreMainWindowMinimum();

    UnitSlider* silenceLevelSlider = nullptr;
    UnitSlider* silenceDurationSlider = nullptr;
    UnitSlider* soundDurationSlider = nullptr;
    QLineEdit* silenceLevelField = nullptr;
    QLineEdit* silenceDurationField = nullptr;
    QLineEdit* soundDurationField = nullptr;
    bool m_bPlacePending = false;     ///< a placing after the main window's change is queued
    int m_nOwnMinimumHeight = -1;     ///< the main window's minimum height before place() raised it
};
