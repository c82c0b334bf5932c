// Entry point of the Quorvel application: the Qt application, the main window's controller,
// the kernel's message box, and a clean way out on every path (menu, window, SIGTERM).
#include <QApplication>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "base/KVMessageBox.h"
#include "base/StringConversions.h"
#include "base/TempFiles.h"
#include "frontend/AlertMessageBox.h"
#include "frontend/VantrelAppDelegate.h"

namespace
{
int g_SignalPipe[2] = {-1, -1};

extern "C" void onTerminationSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: the event loop reads the byte and quits.
    ssize_t ignored = ::write(g_SignalPipe[1], &byte, 1);
    (void)ignored;
}

/// SIGTERM, SIGINT and SIGHUP end the event loop as the Quit menu item does, so that the
/// open document is closed and the front end's temporary files are removed (after exec).
class TerminationSignals
{
public:
    TerminationSignals()
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_SignalPipe) != 0)
            return;
        m_pNotifier = new QSocketNotifier(g_SignalPipe[0], QSocketNotifier::Read);
        QObject::connect(m_pNotifier, &QSocketNotifier::activated, [] {
            char byte;
            ssize_t ignored = ::read(g_SignalPipe[0], &byte, 1);
            (void)ignored;
            // exit(), not quit(): quit() first offers every window a close, and the main
            // window's close only empties it while a document is open.
            QCoreApplication::exit(0);
        });
        struct sigaction action = {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int number : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(number, &action, nullptr);
    }
    ~TerminationSignals()
    {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        for (int number : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(number, &action, nullptr);
        delete m_pNotifier;
        for (int& fd : g_SignalPipe)
            if (fd >= 0)
            {
                ::close(fd);
                fd = -1;
            }
    }
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    QSocketNotifier* m_pNotifier = nullptr;
};
}  // namespace

int main(int argc, char** argv)
{
    // Under a file-size limit a write that passes it fails, and the change takes its failure
    // road, instead of the window dying without a word.
    FailWritesPastFileSizeLimit();
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
    // The main window is hidden, not closed, and hiding it with no document quits.
    QApplication::setQuitOnLastWindowClosed(false);

    int result;
    {
        VantrelAppDelegate delegate;
        AlertMessageBox alerts(delegate.window());
        TerminationSignals termination;
        delegate.awakeFromNib();
        delegate.window()->show();
        delegate.applicationDidFinishLaunching();
        // Changes of files that a crash cut short in the middle of their copy in place, whose
        // complete new versions wait in the state folder, are finished once the window is up,
        // as its first work, and the staging files that dead runs left beside users' files
        // go. None waits for a file that another run holds: that one is finished by its
        // holder or at the file's next open.
        QTimer::singleShot(0, &delegate, [&delegate] { delegate.finishInterruptedChanges(); });
        QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                         [&delegate] { delegate.applicationShouldTerminate(); });
        result = QApplication::exec();
        delegate.applicationShouldTerminate();
    }
    return result;
}
