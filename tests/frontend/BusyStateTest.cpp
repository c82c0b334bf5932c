// The busy state of long work: the window keeps painting and its indicator moves while the
// kernel works, without input or queued calls reaching the window; questions and messages
// wait for the user without the busy looks.
#include <QtTest>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QProgressBar>

#include <QProcess>
#include <QResizeEvent>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <xcb/xcb.h>

#include "SplitTestSupport.h"
#include "frontend/QtText.h"
#include "kernel/document/AudioFile.h"

// On a virtual display the X11 platform's D-Bus connection keeps its read buffer until the
// process ends.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

using frontendtest::MainWindowHarness;
using namespace splittest;

namespace
{
/// Calls `onEvent` for every event of the watched object, before it is handled.
class EventSpy : public QObject
{
public:
    EventSpy(QObject* watched, std::function<void(QEvent*)> onEvent)
        : m_OnEvent(std::move(onEvent))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        m_OnEvent(event);
        return false;
    }

private:
    std::function<void(QEvent*)> m_OnEvent;
};

/// Runs test function `name` of this executable in a child process on a new Xvfb display
/// (skipped without Xvfb); fails with the child's output when the child fails.
void runOnVirtualDisplay(const char* name)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        QSKIP("Xvfb is needed");
    QProcess server;
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
    QVERIFY(server.waitForStarted());
    QByteArray number;
    while (!number.contains('\n') && server.waitForReadyRead(10000))
        number += server.readAllStandardOutput();
    QVERIFY2(!number.trimmed().isEmpty(), "Xvfb gave no display");
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", ":" + QString::fromLatin1(number.trimmed()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(name)});
    const bool ended = child.waitForFinished(300000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    server.terminate();
    server.waitForFinished(5000);
    QVERIFY2(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
    if (output.contains(QStringLiteral("SKIP   :")))
        QSKIP(qPrintable(QStringLiteral("on the virtual display: ") + output));
}

}  // namespace

class BusyStateTest : public frontendtest::WindowTestCase
{
    Q_OBJECT
private:
    QString m_Tone20;
    QString m_Hour;

    QProgressBar* progress() { return control<QProgressBar>(*m_pWindow, "m_pProgress"); }

private slots:
    void initTestCase()
    {
        frontendtest::isolateSettings();
        m_Tone20 = frontendtest::makeMp3(QStringLiteral("tone-20s.mp3"), QStringLiteral("20 sine 440"));
        m_Hour = frontendtest::makeRepeatedMp3(QStringLiteral("tone-60min.mp3"), 360);
        if (m_Tone20.isEmpty() || m_Hour.isEmpty())
            QSKIP("sox and lame are needed");
    }
    void init()
    {
        newFolderAndWindow();
    }
    void cleanup() { dropWindow(); }

    void questionsWaitWithoutBusyLooks_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<int>("asked");  // panels and messages, in order
        QTest::addColumn<int>("busyShown");  // times the indicator came up
        QTest::newRow("replace question") << "replace" << 2 << 2;
        QTest::newRow("audio file of a sheet") << "cue" << 2 << 2;
        QTest::newRow("failure message") << "failure" << 2 << 2;
    }
    void questionsWaitWithoutBusyLooks()
    {
        QFETCH(QString, road);
        QFETCH(int, asked);
        QFETCH(int, busyShown);
        const QString tone = QDir(folder()).filePath("tone.mp3");
        QVERIFY(QFile::copy(m_Tone20, tone));
        int shown = 0;
        EventSpy spy(progress(), [&shown](QEvent* event) {
            if (event->type() == QEvent::Show)
                ++shown;
        });
        if (road == "replace")
        {
            QVERIFY(app().openFile(tone, nullptr));
            typeSplitValue(*m_pWindow, "2");
            QVERIFY(QFile::copy(m_Tone20, QDir(folder()).filePath("tone-01.mp3")));
            m_pWindow->queuePanelAnswers({folder(), "Replace"});
            app().onSplit();
            QVERIFY(contentOf(QDir(folder()).filePath("tone-01.mp3")) != contentOf(m_Tone20));
        }
        else if (road == "cue")
        {
            QFile sheet(QDir(folder()).filePath("sheet.cue"));
            QVERIFY(sheet.open(QIODevice::WriteOnly));
            sheet.write("FILE \"gone.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
            sheet.close();
            m_pWindow->queuePanelAnswers({sheet.fileName(), tone});
            app().onOpenFiles();
            QVERIFY(app().currentAudioFile());
        }
        else
        {
            const QString junk = QDir(folder()).filePath("junk.mp3");
            QFile file(junk);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(2048, 'j'));
            file.close();
            m_pWindow->queuePanelAnswers({junk});
            app().onOpenFiles();
            QCOMPARE(m_pWindow->messages(), QStringList{"Unable to open file: junk.mp3"});
        }
        QCOMPARE(m_pWindow->busyWhileAsked(), QList<bool>(asked, false));
        // The work around the question was shown busy, before and after it.
        QCOMPARE(shown, busyShown);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(progress()->isHidden());
    }

    void keepsPaintingDuringLongWork()
    {
        const QString source = QDir(folder()).filePath("hour.mp3");
        const QString other = QDir(folder()).filePath("other.mp3");
        QVERIFY(QFile::copy(m_Hour, source));
        QVERIFY(QFile::copy(m_Tone20, other));
        QVERIFY(app().openFile(source, nullptr));
        typeSplitValue(*m_pWindow, "2");
        app().setKeepAliveDelay(0);  // the fixture's work is short: every report paints

        GraphView* view = m_pWindow->view();
        int indicatorPaints = 0;
        int viewPaints = 0;
        int keysWhileBusy = 0;
        int keys = 0;
        bool queuedRan = false;
        bool queuedRanWhileBusy = false;
        QList<QImage> indicatorFrames;
        EventSpy indicatorSpy(progress(), [&](QEvent* event) {
            if (event->type() != QEvent::Paint || !app().isBusy())
                return;
            if (indicatorPaints++ == 0)
            {
                // A queued open (as a drop defers it) and a key press, posted during the work.
                VantrelAppDelegate* delegate = &app();
                QMetaObject::invokeMethod(
                    view,
                    [&, delegate, other] {
                        queuedRan = true;
                        queuedRanWhileBusy = delegate->isBusy();
                        delegate->openFile(other, nullptr);
                    },
                    Qt::QueuedConnection);
                QCoreApplication::postEvent(view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
            }
            // Another window passed over a corner of the waveform.
            view->viewport()->update(QRect(0, 0, 40, 40));
        });
        EventSpy viewSpy(view->viewport(), [&](QEvent* event) {
            if (event->type() != QEvent::Paint || !app().isBusy())
                return;
            ++viewPaints;
            indicatorFrames << progress()->grab().toImage();
        });
        EventSpy keySpy(view, [&](QEvent* event) {
            if (event->type() != QEvent::KeyPress)
                return;
            ++keys;
            if (app().isBusy())
                ++keysWhileBusy;
        });

        m_pWindow->queuePanelAnswers({folder()});
        app().onSplit();
        QCOMPARE(m_pWindow->messages(), QStringList());
        QVERIFY(QFileInfo::exists(QDir(folder()).filePath("hour-02.mp3")));
        QVERIFY2(viewPaints >= 2, qPrintable(QString::number(viewPaints)));
        QVERIFY(indicatorPaints > viewPaints);
        bool moved = false;
        for (const QImage& frame : indicatorFrames)
            moved = moved || frame != indicatorFrames.front();
        QVERIFY(moved);
        QVERIFY(!queuedRan);
        QCOMPARE(keys, 0);

        QTRY_VERIFY(queuedRan);
        QVERIFY(!queuedRanWhileBusy);
        QCOMPARE(qstr(app().currentAudioFile()->GetFileInfo()->FilePath), other);
        // The key came while the window was busy: dropped, not replayed.
        QTRY_VERIFY(!app().isDiscardingInput());
        QCoreApplication::processEvents();
        QCOMPARE(keys, 0);
        QCOMPARE(keysWhileBusy, 0);
    }

    void aResizeDuringLongWorkIsPainted()
    {
        // A real window manager's resize while a long open runs: the window takes its new
        // size and paints the new area while it is still busy, within half a second. It needs
        // an X server: the function runs again in a child process on a virtual display.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
        {
            runOnVirtualDisplay("aResizeDuringLongWorkIsPainted");
            return;
        }
        const QString source = QDir(folder()).filePath("long.mp3");
        QVERIFY(QFile::copy(m_Hour, source));
        QMainWindow* main = app().window();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        const QSize wanted = main->size() + QSize(240, 120);
        const xcb_window_t window = static_cast<xcb_window_t>(main->winId());

        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        auto msSince = [start] {
            return static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        };
        std::atomic<long long> configuredAt{-1};  // the last resize asked of the X server
        std::atomic<bool> seen{false};
        long long askedAt = -1;  // the resize the window then followed
        long long resizeSeenAt = -1;
        long long paintedAt = -1;
        EventSpy windowSpy(main, [&](QEvent* event) {
            if (event->type() == QEvent::Resize && app().isBusy() && resizeSeenAt < 0 &&
                static_cast<QResizeEvent*>(event)->size() == wanted)
            {
                resizeSeenAt = msSince();
                askedAt = configuredAt;
                seen = true;
            }
        });
        EventSpy paintSpy(view()->viewport(), [&](QEvent* event) {
            if (event->type() == QEvent::Paint && app().isBusy() && resizeSeenAt >= 0 && paintedAt < 0 &&
                static_cast<QPaintEvent*>(event)->rect().right() >= view()->viewport()->width() - 1)
                paintedAt = msSince();
        });
        // The indicator's pictures after its first tell that the kernel works and reports.
        std::atomic<bool> working{false};
        int indicatorPaints = 0;
        long long lastReportAt = -1;
        EventSpy indicatorSpy(progress(), [&](QEvent* event) {
            if (event->type() != QEvent::Paint || !app().isBusy() || ++indicatorPaints < 2)
                return;
            working = true;
            lastReportAt = msSince();
        });
        // Another client resizes the window while the open runs, as a window manager's drag
        // does: again every 100 ms until the window has followed (or for 3 s).
        std::thread resizer([&] {
            for (int i = 0; i < 6000 && !working; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
            const uint32_t size[] = {uint32_t(wanted.width()), uint32_t(wanted.height())};
            for (int i = 0; i < 30 && !seen; ++i)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
                xcb_flush(connection);
                configuredAt = msSince();
            }
            xcb_disconnect(connection);
        });
        m_pWindow->queuePanelAnswers({source});
        app().onOpenFiles();
        const long long openEnded = msSince();
        seen = true;  // the resizer stops
        resizer.join();
        QVERIFY(app().currentAudioFile());
        if (resizeSeenAt < 0 && (configuredAt < 0 || lastReportAt < configuredAt + 300 || openEnded < configuredAt + 600))
            QSKIP("the open reported too little after the resize to tell");
        QVERIFY2(resizeSeenAt >= 0, "the resize waited for the end of the work");
        QVERIFY2(paintedAt >= 0, "the new area was not painted during the work");
        QVERIFY2(paintedAt - askedAt <= 500, qPrintable(QString::number(paintedAt - askedAt)));
    }

    void inputDuringTheWorkIsDropped_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("panels");  // the panels asked in all
        QTest::newRow("Split clicked during a split") << "split" << "click Split" << 1;
        QTest::newRow("Ctrl+O during an open") << "open" << "Ctrl+O" << 1;
        QTest::newRow("Space during an open") << "open" << "Space" << 1;
        QTest::newRow("window resized during a split") << "split" << "resize" << 1;
    }
    void inputDuringTheWorkIsDropped()
    {
        QFETCH(QString, work);
        QFETCH(QString, input);
        QFETCH(int, panels);
        const QString source = QDir(folder()).filePath("hour.mp3");
        QVERIFY(QFile::copy(m_Hour, source));
        app().window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(app().window()));
        if (work == "split")
        {
            QVERIFY(app().openFile(source, nullptr));
            typeSplitValue(*m_pWindow, "2");
        }
        app().setKeepAliveDelay(0);
        GraphView* view = m_pWindow->view();
        const int widthBefore = view->viewport()->width();
        bool sent = false;
        bool paintedWider = false;
        EventSpy indicatorSpy(progress(), [&](QEvent* event) {
            if (event->type() != QEvent::Paint || !app().isBusy() || sent)
                return;
            sent = true;
            if (input == "click Split")
            {
                auto* button = control<QPushButton>(*m_pWindow, "m_pSplitBtn");
                const QPointF centre = QRectF(button->rect()).center();
                for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                    QCoreApplication::postEvent(button, new QMouseEvent(type, centre, button->mapToGlobal(centre),
                                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
            }
            else if (input == "resize")
                app().window()->resize(app().window()->width() + 200, app().window()->height());
            else
            {
                const bool ctrlO = input == "Ctrl+O";
                for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
                    QCoreApplication::postEvent(view, new QKeyEvent(type, ctrlO ? Qt::Key_O : Qt::Key_Space,
                                                                    ctrlO ? Qt::ControlModifier : Qt::NoModifier,
                                                                    ctrlO ? QString() : QStringLiteral(" ")));
            }
        });
        EventSpy viewSpy(view->viewport(), [&](QEvent* event) {
            if (event->type() == QEvent::Paint && app().isBusy() && view->viewport()->width() > widthBefore)
                paintedWider = true;
        });
        m_pWindow->queuePanelAnswers({work == "split" ? folder() : source});
        if (work == "split")
            app().onSplit();
        else
            app().onOpenFiles();
        QVERIFY(sent);
        QTRY_VERIFY(!app().isDiscardingInput());
        QCoreApplication::processEvents();
        QCOMPARE(int(m_pWindow->panelRequests().size()), panels);
        QVERIFY(!app().audioPlayer().IsPlaying());
        QCOMPARE(m_pWindow->messages(), QStringList());
        if (input == "resize")
            QVERIFY(paintedWider);
    }
};

QTEST_MAIN(BusyStateTest)
#include "BusyStateTest.moc"
