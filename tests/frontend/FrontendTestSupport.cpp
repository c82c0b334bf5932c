// Helpers of the window tests: generated audio, isolated settings, the set-up main window.
#include "FrontendTestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "frontend/GraphView.h"
#include "frontend/QtText.h"
#include "frontend/UserDefaults.h"
#include "support/TestSupport.h"

namespace
{
/// Every test program keeps its defaults in a scratch file of its own, made before main: the
/// programs run in parallel, and one that clears its settings must not change another's.
struct OwnSettingsFolder
{
    OwnSettingsFolder()
    {
        UserDefaults::useScratchScope(folder.filePath(QStringLiteral("defaults.ini")));
    }
    QTemporaryDir folder;
};
const OwnSettingsFolder g_OwnSettings;
}  // namespace

namespace frontendtest
{
void isolateSettings()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
    QStandardPaths::setTestModeEnabled(true);
}

QString audioCacheFolder()
{
    const QString folder = QStringLiteral(QUORVEL_BINARY_DIR "/gui-test-audio");
    QDir().mkpath(folder);
    return folder;
}

namespace
{
bool run(const QString& command)
{
    return testsupport::RunCommand(command.toStdString()) == 0;
}

QString quote(const QString& text)
{
    return QString::fromStdString(testsupport::ShellQuote(text.toStdString()));
}

/// Makes `target` with `command` (which writes "$out") unless it exists; atomically.
QString cached(const QString& target, const QString& command)
{
    if (QFileInfo::exists(target))
        return target;
    // Test programs run in parallel and may make the same file: each writes its own part.
    const QString part = target + QStringLiteral(".part%1").arg(QCoreApplication::applicationPid());
    QString script = command;
    script.replace(QStringLiteral("$out"), quote(part));
    const bool made = run(script) && QFile::rename(part, target);
    QFile::remove(part);
    // QFile::rename does not replace: a program that lost the race uses the winner's file.
    return made || QFileInfo::exists(target) ? target : QString();
}
}  // namespace

QString makeMp3(const QString& name, const QString& soxSynth)
{
    const QString target = QDir(audioCacheFolder()).filePath(name);
    return cached(target, QStringLiteral("sox -R -n -r 44100 -c 1 -b 16 -t wav - synth %1 2>/dev/null | "
                                         "lame --quiet -b 64 - $out")
                              .arg(soxSynth));
}

QString makeRepeatedMp3(const QString& name, int copies)
{
    const QString piece = QDir(audioCacheFolder()).filePath(QStringLiteral("piece-10s-nores.mp3"));
    if (cached(piece, QStringLiteral("sox -R -n -r 44100 -c 1 -b 16 -t wav - synth 10 sine 330 gain -6 2>/dev/null | "
                                     "lame --quiet --nores -t -b 64 - $out"))
            .isEmpty())
        return {};
    const QString target = QDir(audioCacheFolder()).filePath(name);
    return cached(target, QStringLiteral("for i in $(seq %1); do cat %2; done > $out").arg(copies).arg(quote(piece)));
}

MainWindowHarness::MainWindowHarness(int viewportWidth)
    : m_pDelegate(std::make_unique<VantrelAppDelegate>())
{
    m_Recorder = SetMessageBoxHandler([this](const std::wstring& text) {
        m_BusyWhileAsked << looksBusy();
        if (m_MessageHook)
            m_MessageHook(qstr(text));
        m_Recorder(text);
    });
    m_PreviousFaultHandler =
        KernelGuard::SetFaultHandler([this](const char* entry) { m_KernelFaults << QString::fromLatin1(entry); });
    m_pDelegate->setPanelSeam([this](const PanelRequest& request) {
        m_Requests.push_back(request);
        m_BusyWhileAsked << looksBusy();
        return m_Answers.isEmpty() ? QString() : m_Answers.takeFirst();
    });
    m_pDelegate->awakeFromNib();
    m_pDelegate->window()->show();
    m_pDelegate->applicationDidFinishLaunching();
    (void)QTest::qWaitForWindowExposed(m_pDelegate->window());
    setViewportWidth(viewportWidth);
}

MainWindowHarness::~MainWindowHarness()
{
    m_pDelegate->closeFile();
    m_pDelegate.reset();  // gives the message handler back before ours goes
    SetMessageBoxHandler(m_Recorder);
    KernelGuard::SetFaultHandler(m_PreviousFaultHandler);
}

bool MainWindowHarness::looksBusy() const
{
    const QProgressBar* progress = m_pDelegate->window()->findChild<QProgressBar*>(QStringLiteral("m_pProgress"));
    return QApplication::overrideCursor() != nullptr || (progress && progress->isVisible());
}

GraphView* MainWindowHarness::view() const
{
    return m_pDelegate->getGraphView();
}

QStringList MainWindowHarness::messages() const
{
    QStringList texts;
    for (const std::wstring& text : m_Messages.Messages())
        texts << qstr(text);
    return texts;
}

bool MainWindowHarness::setViewportWidth(int width)
{
    QMainWindow* window = m_pDelegate->window();
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const int difference = width - view()->visibleWidth();
        if (difference == 0)
            return true;
        window->resize(window->width() + difference, window->height());
        QCoreApplication::processEvents();
    }
    return view()->visibleWidth() == width;
}
}  // namespace frontendtest
