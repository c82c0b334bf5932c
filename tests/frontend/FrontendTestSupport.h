// Helpers of the window tests: generated audio, isolated settings, and the main window made
// as at start-up with a waveform viewport of a chosen width.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "base/KernelGuard.h"

#include "frontend/VantrelAppDelegate.h"
#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

class AudioFile;
class GraphView;

namespace frontendtest
{
/// Organization and application names of the application, settings in test mode (call first
/// in initTestCase).
void isolateSettings();

/// Folder of generated test audio in the build tree (kept between runs).
QString audioCacheFolder();

/// An MP3 made by sox from `soxSynth` (the arguments after "synth", e.g. "20 sine 440"),
/// 44.1 kHz mono, encoded by lame at 64 kbit/s; cached under `name` in audioCacheFolder().
/// Empty when the tools fail.
QString makeMp3(const QString& name, const QString& soxSynth);
/// A long MP3 made quickly: a 10 s tone without bit reservoir and Xing frame, repeated
/// `copies` times frame for frame (e.g. 360 copies = one hour). Cached like makeMp3.
QString makeRepeatedMp3(const QString& name, int copies);

/// The application's window controller, set up as main() does (awakeFromNib, window shown,
/// applicationDidFinishLaunching), with the waveform's viewport exactly `viewportWidth`
/// pixels wide, messages recorded, and panels answered from a queue (empty = cancelled).
/// Closes the document on destruction.
class MainWindowHarness
{
public:
    explicit MainWindowHarness(int viewportWidth = 800);
    ~MainWindowHarness();
    MainWindowHarness(const MainWindowHarness&) = delete;
    MainWindowHarness& operator=(const MainWindowHarness&) = delete;

    VantrelAppDelegate& delegate() { return *m_pDelegate; }
    GraphView* view() const;
    /// Texts shown through KVMessageBox since the harness was made (or cleared), as QStrings.
    QStringList messages() const;
    void clearMessages() { m_Messages.Clear(); }

    /// Answers for the next panels, in order; a panel without an answer is cancelled.
    void queuePanelAnswers(const QStringList& answers) { m_Answers += answers; }
    const std::vector<PanelRequest>& panelRequests() const { return m_Requests; }

    /// For each panel and each message in order: whether the window looked busy (wait
    /// cursor or progress indicator) while it waited for the user.
    const QList<bool>& busyWhileAsked() const { return m_BusyWhileAsked; }
    /// Called with each message as the user is shown it, before it is recorded.
    void setMessageHook(std::function<void(const QString&)> hook) { m_MessageHook = std::move(hook); }
    /// The kernel's entry points the main thread called while long work ran (KernelGuard).
    const QStringList& kernelFaults() const { return m_KernelFaults; }
    void clearKernelFaults() { m_KernelFaults.clear(); }

    /// Resizes the window so that the waveform's visible width is `width`; false when the
    /// window manager does not allow it.
    bool setViewportWidth(int width);

private:
    testsupport::MessageRecorder m_Messages;
    std::unique_ptr<VantrelAppDelegate> m_pDelegate;
    QStringList m_Answers;
    std::vector<PanelRequest> m_Requests;
    QList<bool> m_BusyWhileAsked;
    MessageBoxHandler m_Recorder;  ///< the recorder's handler, which ours passes on to
    std::function<void(const QString&)> m_MessageHook;
    QStringList m_KernelFaults;
    KernelGuard::FaultHandler m_PreviousFaultHandler;
    bool looksBusy() const;
};

/// What the window tests that open and write files share: a scratch folder and the window,
/// both made afresh for every test function (in init) and dropped after it (in cleanup).
class WindowTestCase : public QObject
{
protected:
    VantrelAppDelegate& app() { return m_pWindow->delegate(); }
    GraphView* view() const { return m_pWindow->view(); }
    AudioFile* document() { return app().currentAudioFile(); }
    QString folder() const { return QString::fromStdString(m_pDir->Path()); }
    void newFolder() { m_pDir = std::make_unique<testsupport::ScopedTempDir>(); }
    void newWindow() { m_pWindow = std::make_unique<MainWindowHarness>(); }
    void newFolderAndWindow()
    {
        newFolder();
        newWindow();
    }
    /// The window goes first (it closes its document), then the folder. The test fails when
    /// the main thread called the kernel during long work.
    void dropWindow()
    {
        const QStringList faults = m_pWindow ? m_pWindow->kernelFaults() : QStringList();
        m_pWindow.reset();
        m_pDir.reset();
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("the kernel was called during the work: ") +
                                              faults.join(QStringLiteral(", "))));
    }

    std::unique_ptr<testsupport::ScopedTempDir> m_pDir;
    std::unique_ptr<MainWindowHarness> m_pWindow;
};
}  // namespace frontendtest
