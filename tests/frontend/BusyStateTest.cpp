// The busy state of long work: the kernel works on the worker while the window answers the
// desktop, keeps painting and its indicator moves, without input reaching the window or the
// main thread calling the kernel; questions and messages wait for the user without the busy
// looks.
#include <QtTest>

#include <QAbstractNativeEventFilter>
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QProgressBar>

#include <QProcess>
#include <QResizeEvent>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <malloc.h>
#include <xcb/xcb.h>

#include "SplitTestSupport.h"
#include "base/KVMessageBox.h"
#include "decoderstate/Mpg123Decoder.h"
#include "frontend/BusyState.h"
#include "frontend/QtText.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/mp3/PreDecoderMP3.h"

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
    for (const QString& line : output.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("QINFO")))
            qInfo("on the virtual display: %s", qPrintable(line));
    if (output.contains(QStringLiteral("SKIP   :")))
        QSKIP(qPrintable(QStringLiteral("on the virtual display: ") + output));
}


xcb_atom_t atomOf(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

/// The key that gives `keysym` without modifiers.
xcb_keycode_t keycodeOf(xcb_connection_t* connection, xcb_keysym_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(
            connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)), nullptr),
        &std::free);
    if (!reply)
        return 0;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
    for (int key = 0; key < count; ++key)
        if (keysyms[key * reply->keysyms_per_keycode] == keysym)
            return xcb_keycode_t(setup->min_keycode + key);
    return 0;
}

void sendKey(xcb_connection_t* connection, xcb_window_t window, xcb_keycode_t key, uint16_t state)
{
    for (uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)})
    {
        xcb_key_press_event_t event = {};
        event.response_type = type;
        event.detail = key;
        event.root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        event.event = window;
        event.same_screen = 1;
        event.state = state;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    }
}

void sendClick(xcb_connection_t* connection, xcb_window_t window, const QPoint& at)
{
    for (uint8_t type : {uint8_t(XCB_BUTTON_PRESS), uint8_t(XCB_BUTTON_RELEASE)})
    {
        xcb_button_press_event_t event = {};
        event.response_type = type;
        event.detail = 1;
        event.root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        event.event = window;
        event.event_x = int16_t(at.x());
        event.event_y = int16_t(at.y());
        event.same_screen = 1;
        event.state = type == XCB_BUTTON_RELEASE ? uint16_t(XCB_BUTTON_MASK_1) : uint16_t(0);
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    }
}

/// Counts the keys and mouse buttons the X server delivers to the application while `now`
/// says so.
class NativeInputCounter : public QAbstractNativeEventFilter
{
public:
    explicit NativeInputCounter(std::function<bool()> now) : m_Now(std::move(now))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~NativeInputCounter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    int count() const { return m_nCount; }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || !m_Now())
            return false;
        switch (static_cast<xcb_generic_event_t*>(message)->response_type & 0x7f)
        {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
            ++m_nCount;
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<bool()> m_Now;
    int m_nCount = 0;
};

/// What the user sees of the window and could act on, one line each: the document, the
/// waveform's marks and zoom, playback, the keyboard focus, every action (text, enabled,
/// checked) and every control (enabled, shown, value), in a stable order.
QStringList windowState(VantrelAppDelegate& app)
{
    QStringList lines;
    GraphView* view = app.getGraphView();
    lines << QStringLiteral("title %1").arg(app.window()->windowTitle())
          << QStringLiteral("document %1").arg(app.currentAudioFile() != nullptr)
          << QStringLiteral("cursor %1 selection %2,%3").arg(view->cursorPos()).arg(view->selection().x()).arg(view->selection().y())
          << QStringLiteral("cut lines %1 silences %2").arg(view->splitList().size()).arg(view->silenceIntervals().size())
          << QStringLiteral("width %1 scrolled %2").arg(view->documentWidth()).arg(view->visibleX())
          << QStringLiteral("playing %1").arg(app.audioPlayer().IsPlaying());
    QWidget* focus = app.window()->focusWidget();
    lines << QStringLiteral("focus %1").arg(focus ? focus->objectName() : QStringLiteral("(none)"));
    QStringList items;
    for (QAction* action : app.window()->findChildren<QAction*>())
        if (!action->menu() && !action->text().isEmpty())
            items << QStringLiteral("action %1 on %2 checked %3").arg(action->text()).arg(action->isEnabled()).arg(action->isChecked());
    for (QWidget* widget : app.window()->findChildren<QWidget*>())
    {
        QString value;
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            value = button->text() + button->property("image").toString();
        else if (auto* popUp = qobject_cast<QComboBox*>(widget))
            value = QString::number(popUp->currentIndex());
        else if (auto* slider = qobject_cast<QAbstractSlider*>(widget); slider && !qobject_cast<QScrollBar*>(widget))
            value = QString::number(slider->value());
        else if (auto* field = qobject_cast<QLineEdit*>(widget))
            value = field->text();
        else
            continue;
        items << QStringLiteral("%1 %2 on %3 shown %4 %5")
                     .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName())
                     .arg(widget->isEnabled())
                     .arg(widget->isVisible())
                     .arg(value);
    }
    items.sort();
    return lines + items;
}

/// The action named `name`: an object name of the window, or the text of an item of the
/// waveform's context menu.
QAction* actionNamed(VantrelAppDelegate& app, const QString& name)
{
    for (QAction* action : app.window()->findChildren<QAction*>())
        if (action->objectName() == name || action->text() == name)
            return action;
    return nullptr;
}

}  // namespace

class BusyStateTest : public frontendtest::WindowTestCase
{
    Q_OBJECT
private:
    QString m_Tone20;
    QString m_Hour;
    QString m_SixHours;

    QProgressBar* progress() { return control<QProgressBar>(*m_pWindow, "m_pProgress"); }

private slots:
    void initTestCase()
    {
        frontendtest::isolateSettings();
        m_Tone20 = frontendtest::makeMp3(QStringLiteral("tone-20s.mp3"), QStringLiteral("20 sine 440"));
        m_Hour = frontendtest::makeRepeatedMp3(QStringLiteral("tone-60min.mp3"), 360);
        // An audiobook's length: its open and its split last long enough to watch the window.
        m_SixHours = frontendtest::makeRepeatedMp3(QStringLiteral("tone-6h.mp3"), 2160);
        if (m_Tone20.isEmpty() || m_Hour.isEmpty() || m_SixHours.isEmpty())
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
        QVERIFY(QFile::copy(m_SixHours, source));  // a split long enough for the indicator to move
        QVERIFY(QFile::copy(m_Tone20, other));
        QVERIFY(app().openFile(source, nullptr));
        typeSplitValue(*m_pWindow, "2");

        GraphView* view = m_pWindow->view();
        int indicatorPaints = 0;
        int viewPaints = 0;
        int keysWhileBusy = 0;
        int keys = 0;
        bool queuedRan = false;
        AudioFile* documentAfterQueuedOpen = nullptr;
        QList<QImage> indicatorFrames;
        EventSpy indicatorSpy(progress(), [&](QEvent* event) {
            if (event->type() != QEvent::Paint || !app().isBusy())
                return;
            if (indicatorPaints++ == 0)
            {
                // A queued open (as a drop defers it) and a key press, posted during the work:
                // the event loop runs the call, but the open waits for the work's end.
                VantrelAppDelegate* delegate = &app();
                QMetaObject::invokeMethod(
                    view,
                    [&, delegate, other] {
                        queuedRan = true;
                        delegate->openFile(other, nullptr);
                        documentAfterQueuedOpen = delegate->currentAudioFile();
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
        QVERIFY(queuedRan);
        QCOMPARE(documentAfterQueuedOpen, document());
        QCOMPARE(qstr(document()->GetFileInfo()->FilePath), source);
        QCOMPARE(keys, 0);

        QTRY_COMPARE(qstr(app().currentAudioFile()->GetFileInfo()->FilePath), other);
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
        QTest::newRow("wheel during a split") << "split" << "wheel" << 1;
        QTest::newRow("context menu key during a split") << "split" << "context menu" << 1;
        QTest::newRow("file dropped during a split") << "split" << "drop" << 1;
        // What reaches a road without an input event (an assistive tool triggers the action):
        // dropped too, not kept for the work's end.
        QTest::newRow("Open triggered during an open") << "open" << "actionOpen" << 1;
        QTest::newRow("Close triggered during a split") << "split" << "actionClose" << 1;
        QTest::newRow("Split triggered during a split") << "split" << "actionSplit" << 1;
        QTest::newRow("Split button clicked during a split") << "split" << "m_pSplitBtn" << 1;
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
        GraphView* view = m_pWindow->view();
        const int widthBefore = view->viewport()->width();
        const int scrolledBefore = view->visibleX();
        const QString other = QDir(folder()).filePath("other.mp3");
        QVERIFY(QFile::copy(m_Tone20, other));
        QMimeData dropped;
        dropped.setUrls({QUrl::fromLocalFile(other)});
        bool sent = false;
        bool paintedWider = false;
        // An action runs at once: it is triggered while the work runs, posted input while busy.
        const bool action = input.startsWith(QStringLiteral("action")) || input == "m_pSplitBtn";
        EventSpy indicatorSpy(progress(), [&](QEvent* event) {
            if (event->type() != QEvent::Paint || !(action ? app().isWorking() : app().isBusy()) || sent)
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
            else if (input == "wheel")
                QCoreApplication::postEvent(view->viewport(),
                                            new QWheelEvent(QPointF(100, 50), view->viewport()->mapToGlobal(QPointF(100, 50)),
                                                            QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                                            Qt::NoScrollPhase, false));
            else if (input == "context menu")
                QCoreApplication::postEvent(view->viewport(),
                                            new QContextMenuEvent(QContextMenuEvent::Keyboard, QPoint(100, 50),
                                                                  view->viewport()->mapToGlobal(QPoint(100, 50))));
            else if (input == "drop")
            {
                QWidget* back = control<QWidget>(*m_pWindow, "backView");
                QCoreApplication::postEvent(back, new QDragEnterEvent(QPoint(20, 20), Qt::CopyAction, &dropped,
                                                                      Qt::LeftButton, Qt::NoModifier));
                QCoreApplication::postEvent(back, new QDropEvent(QPointF(20, 20), Qt::CopyAction, &dropped,
                                                                 Qt::LeftButton, Qt::NoModifier));
            }
            else if (input.startsWith(QStringLiteral("action")))
                control<QAction>(*m_pWindow, qPrintable(input))->trigger();
            else if (input == "m_pSplitBtn")
                control<QPushButton>(*m_pWindow, "m_pSplitBtn")->click();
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
        QVERIFY(app().currentAudioFile());
        QCOMPARE(qstr(app().currentAudioFile()->GetFileInfo()->FilePath), source);
        QCOMPARE(view->visibleX(), scrolledBefore);
        QVERIFY(!QApplication::activePopupWidget());
        if (input == "resize")
            QVERIFY(paintedWider);
    }

    void nothingActsWhileTheWorkRuns_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("trigger");  // an action's name, or a button's to click
        // What an assistive tool or a desktop's global menu does: no input event.
        const QStringList actions = {"actionOpen", "actionClose", "actionQuit", "actionSplit", "actionCrop",
                                     "actionRemove", "actionRemoveAllCutLines", "actionSplitByCount",
                                     "actionSplitBySize", "actionSplitByTime", "actionSplitBySilence",
                                     "actionZoomIn", "actionZoomOut", "actionPlay", "Add Cut Line",
                                     "Remove All Cut Lines"};
        const QStringList buttons = {"m_pSplitBtn", "m_pRemoveBtn", "m_pZoomIn", "m_pZoomOut", "m_pPlayButton"};
        for (const char* work : {"open", "split"})
            for (const QString& trigger : actions + buttons)
                QTest::addRow("%s during a%s %s", qPrintable(trigger), *work == 'o' ? "n" : "", work)
                    << QString::fromLatin1(work) << trigger;
    }
    void nothingActsWhileTheWorkRuns()
    {
        // During an hour-long open or split every action and button does nothing: no kernel
        // call beside the work, no panel, no playback, and afterwards the window is as a work
        // without them leaves it.
        QFETCH(QString, work);
        QFETCH(QString, trigger);
        QString source = QDir(folder()).filePath("book.mp3");
        QVERIFY(QFile::copy(m_Hour, source));
        auto runTheWork = [&] {
            m_pWindow->queuePanelAnswers({work == "split" ? folder() : source});
            if (work == "split")
                app().onSplit();
            else
                app().onOpenFiles();
        };
        auto prepare = [&] {
            if (work == "split")
            {
                QVERIFY(app().openFile(source, nullptr));
                typeSplitValue(*m_pWindow, "3");
                view()->setCursorPos(60000);
            }
        };
        // The window as the work alone leaves it (the open's, made once in a window of its own).
        static QMap<QString, QStringList> plain;
        if (!plain.contains(work))
        {
            prepare();
            if (work == "split")
                plain[work] = windowState(app());
            else
            {
                runTheWork();
                plain[work] = windowState(app());
                dropWindow();
                newFolderAndWindow();
                source = QDir(folder()).filePath("book.mp3");
                QVERIFY(QFile::copy(m_Hour, source));
            }
        }
        if (work == "open" || !app().currentAudioFile())
            prepare();
        QAction* action = actionNamed(app(), trigger);
        auto* button = action ? nullptr : control<QAbstractButton>(*m_pWindow, qPrintable(trigger));
        QVERIFY(action || button);
        QSignalSpy quit(control<QAction>(*m_pWindow, "actionQuit"), &QAction::triggered);
        bool asked = false;
        bool duringTheWork = false;
        QStringList enabledDuringTheWork;
        EventSpy indicatorSpy(progress(), [&](QEvent* event) {
            if (event->type() != QEvent::Paint || !app().isWorking() || asked)
                return;
            asked = true;
            // Served by the waiting loop, as the desktop's calls are.
            QMetaObject::invokeMethod(
                this,
                [&] {
                    duringTheWork = app().isWorking();
                    for (const QString& line : windowState(app()))
                        if (line.contains(QStringLiteral(" on 1")))
                            enabledDuringTheWork << line;
                    if (action)
                        action->trigger();
                    else
                        button->click();
                },
                Qt::QueuedConnection);
        });
        runTheWork();
        QTRY_VERIFY(!app().isDiscardingInput());
        QCoreApplication::processEvents();
        QVERIFY(duringTheWork);
        QCOMPARE(enabledDuringTheWork, QStringList());
        QCOMPARE(m_pWindow->kernelFaults(), QStringList());
        QCOMPARE(int(m_pWindow->panelRequests().size()), 1);
        QCOMPARE(m_pWindow->messages(), QStringList());
        QCOMPARE(quit.count(), 0);
        QVERIFY(app().window()->isVisible());
        QCOMPARE(windowState(app()), plain[work]);
    }

    void workMessagesAreShownByTheMainThreadWhileTheWorkWaits()
    {
        // A message of the work (as the kernel's are) reaches the user through the main thread;
        // the work goes on only after the answer.
        QThread* mainThread = QThread::currentThread();
        bool shownByTheMainThread = false;
        bool workingWhileShown = false;
        bool waitedForTheAnswer = false;
        std::atomic<bool> wentOn{false};
        m_pWindow->setMessageHook([&](const QString&) {
            shownByTheMainThread = QThread::currentThread() == mainThread;
            workingWhileShown = app().isWorking();
            QTest::qWait(300);  // the user reads it
            waitedForTheAnswer = !wentOn;
        });
        {
            BusyState::Scope busy(app().busyState());
            app().busyState().runWork([&] {
                KVMessageBox(L"Unable to create a predecode thread.");
                wentOn = true;
            });
        }
        QVERIFY(shownByTheMainThread);
        QVERIFY(workingWhileShown);
        QVERIFY(waitedForTheAnswer);
        QVERIFY(wentOn);
        QCOMPARE(m_pWindow->messages(), QStringList{"Unable to create a predecode thread."});
        QCOMPARE(m_pWindow->busyWhileAsked(), QList<bool>{false});
        QVERIFY(progress()->isHidden());
    }

    void theKernelsMessagesDuringAnOpenAreShownByTheMainThread_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("no decoder") << "decoder" << "Unable to initialize the decoder.";
        QTest::newRow("no predecode thread") << "thread" << "Unable to create a predecode thread.";
    }
    void theKernelsMessagesDuringAnOpenAreShownByTheMainThread()
    {
        // The MP3 controller's own messages come from the worker as it opens the file: the main
        // thread shows them while the work waits for the answer, and the open goes on after it.
        QFETCH(QString, failure);
        QFETCH(QString, message);
        const QString tone = QDir(folder()).filePath("tone.mp3");
        QVERIFY(QFile::copy(m_Tone20, tone));
        QThread* mainThread = QThread::currentThread();
        QList<bool> byTheMainThreadWhileWorking;
        bool waitedForTheAnswer = false;
        m_pWindow->setMessageHook([&](const QString&) {
            byTheMainThreadWhileWorking << (QThread::currentThread() == mainThread && app().isWorking());
            QTest::qWait(200);  // the user reads it
            waitedForTheAnswer = app().isWorking();
        });
        if (failure == "decoder")
            decoderstate::SetInitFailureForTesting(true);
        else
            PreDecoderMP3::FailThreadStartForTesting(2);
        const bool opened = app().openFile(tone, nullptr);
        decoderstate::SetInitFailureForTesting(false);
        PreDecoderMP3::FailThreadStartForTesting(0);
        QVERIFY(opened);
        QCOMPARE(m_pWindow->messages(), QStringList{message});
        QCOMPARE(byTheMainThreadWhileWorking, QList<bool>{true});
        QVERIFY(waitedForTheAnswer);
        QCOMPARE(m_pWindow->busyWhileAsked(), QList<bool>{false});
        QCOMPARE(qstr(app().currentAudioFile()->GetFileInfo()->FilePath), tone);
    }

    void aFailureDuringASplitIsToldByTheMainThread()
    {
        // The split's own failure message comes from its worker, while the work still runs.
        const QString tone = QDir(folder()).filePath("tone.mp3");
        QVERIFY(QFile::copy(m_Tone20, tone));
        QVERIFY(app().openFile(tone, nullptr));
        typeSplitValue(*m_pWindow, "2");
        QVERIFY(QDir(folder()).mkdir("tone-02.mp3"));  // the second part cannot take its name
        QThread* mainThread = QThread::currentThread();
        QList<bool> byTheMainThreadWhileWorking;
        m_pWindow->setMessageHook([&](const QString&) {
            byTheMainThreadWhileWorking << (QThread::currentThread() == mainThread && app().isWorking());
        });
        m_pWindow->queuePanelAnswers({folder(), "Replace"});
        app().onSplit();
        QVERIFY(!m_pWindow->messages().isEmpty());
        QCOMPARE(byTheMainThreadWhileWorking, QList<bool>(m_pWindow->messages().size(), true));
        QVERIFY(QFileInfo(QDir(folder()).filePath("tone-01.mp3")).isFile());
        QVERIFY(QFileInfo(QDir(folder()).filePath("tone-02.mp3")).isDir());
        QVERIFY(!app().isWorking());
    }

    void anExitAskedDuringTheWorkLeavesTheWindowServed()
    {
        // The application's end asked while work runs (SIGTERM asks it so) tells every event
        // loop to exit: the window's timers and the desktop are served on until the work ends.
        // The exit stays asked for the process's life: the function runs again in a child
        // process on a virtual display.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
        {
            runOnVirtualDisplay("anExitAskedDuringTheWorkLeavesTheWindowServed");
            return;
        }
        std::atomic<int> ticks{0};
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        {
            BusyState::Scope busy(app().busyState());
            QTimer::singleShot(0, this, [&ticker] {
                QCoreApplication::exit(0);
                ticker.start();
            });
            app().busyState().runWork([&ticks] {
                for (int i = 0; i < 500 && ticks < 3; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            });
        }
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
    }

    void aSecondWorkAskedDuringAWorkIsRefused()
    {
        // A timer served by the waiting loop asks for work while work runs: the second work
        // never runs, beside the first or after it.
        std::atomic<bool> firstRuns{false};
        std::atomic<bool> asked{false};
        bool secondRan = false;
        bool besideTheFirst = false;
        bool refused = false;
        {
            BusyState::Scope busy(app().busyState());
            QTimer::singleShot(20, this, [&] {
                refused = !app().busyState().runWork([&] {
                    secondRan = true;
                    besideTheFirst = firstRuns;
                });
                asked = true;
            });
            app().busyState().runWork([&] {
                firstRuns = true;
                for (int i = 0; i < 500 && !asked; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                firstRuns = false;
            });
        }
        QVERIFY(asked);
        QVERIFY(!besideTheFirst);
        QVERIFY(!secondRan);
        QVERIFY(refused);
        QVERIFY(!app().isWorking());
    }

    void aWorksBuffersOfMegabytesAreGivenBack()
    {
        // An open's read buffer of megabytes, freed after its work: malloc does not keep it
        // for the process, neither the first time nor after (when its own threshold has risen).
        void* (*volatile allocate)(size_t) = std::malloc;
        void (*volatile release)(void*) = std::free;
        constexpr size_t kBlock = 10u << 20;
        for (int i = 0; i < 3; ++i)
        {
            const size_t before = mallinfo2().fordblks;
            {
                BusyState::Scope busy(app().busyState());
                app().busyState().runWork([&] {
                    void* block = allocate(kBlock);
                    std::memset(block, 1, kBlock);
                    release(block);
                });
            }
            const size_t kept = mallinfo2().fordblks;
            QVERIFY2(kept < before + kBlock / 2, qPrintable(QStringLiteral("round %1: %2 bytes more kept free")
                                                                .arg(i)
                                                                .arg(qint64(kept) - qint64(before))));
        }
    }

    void theGuardTellsAKernelCallOfTheMainThreadDuringTheWork()
    {
        // The guard the window tests rely on: a kernel call of the main thread while an open
        // runs is told; the same call after the work is not.
        const QString source = QDir(folder()).filePath("hour.mp3");
        QVERIFY(QFile::copy(m_Hour, source));
        bool called = false;
        EventSpy spy(progress(), [&](QEvent* event) {
            if (event->type() == QEvent::Paint && app().isWorking() && !called)
            {
                called = true;
                (void)wxGetApp();
            }
        });
        m_pWindow->queuePanelAnswers({source});
        app().onOpenFiles();
        QVERIFY(called);
        QVERIFY(app().currentAudioFile());
        (void)wxGetApp()->HasChangedSource(app().currentAudioFile());
        QCOMPARE(m_pWindow->kernelFaults(), QStringList{"wxGetApp"});
        m_pWindow->clearKernelFaults();
    }

    void answersTheDesktopDuringLongWork()
    {
        // A long open under a stand-in window manager: every _NET_WM_PING (one each 250 ms, up
        // to the open's end) is answered within a second, a resize is painted within half a
        // second, and keys, clicks, Ctrl+Q and the close button sent meanwhile change nothing
        // afterwards. It needs an X server: the function runs again in a child process on a
        // virtual display.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
        {
            runOnVirtualDisplay("answersTheDesktopDuringLongWork");
            return;
        }
        const QString source = QDir(folder()).filePath("long.mp3");
        QVERIFY(QFile::copy(m_SixHours, source));
        QMainWindow* main = app().window();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        const QSize wanted = main->size() + QSize(240, 120);
        const xcb_window_t window = static_cast<xcb_window_t>(main->winId());
        const QPoint click = view()->viewport()->mapTo(main, QPoint(120, 60));

        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        auto msSince = [start] {
            return static_cast<long long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        };
        std::atomic<bool> working{false};
        std::atomic<bool> ended{false};
        std::atomic<long long> configuredAt{-1};
        long long resizeSeenAt = -1;
        long long paintedAt = -1;
        EventSpy windowSpy(main, [&](QEvent* event) {
            if (event->type() == QEvent::Resize && app().isWorking() && resizeSeenAt < 0 &&
                static_cast<QResizeEvent*>(event)->size() == wanted)
                resizeSeenAt = msSince();
        });
        EventSpy paintSpy(view()->viewport(), [&](QEvent* event) {
            if (event->type() == QEvent::Paint && app().isWorking() && resizeSeenAt >= 0 && paintedAt < 0 &&
                static_cast<QPaintEvent*>(event)->rect().right() >= view()->viewport()->width() - 1)
                paintedAt = msSince();
        });
        // The indicator's first paint while the work runs starts the stand-in window manager.
        EventSpy indicatorSpy(progress(), [&](QEvent* event) {
            if (event->type() == QEvent::Paint && app().isWorking())
                working = true;
        });
        NativeInputCounter input([this] { return app().isWorking(); });
        QSignalSpy quit(control<QAction>(*m_pWindow, "actionQuit"), &QAction::triggered);

        struct Ping
        {
            long long sentAt = -1;
            long long answeredAt = -1;
        };
        std::vector<Ping> pings;
        std::atomic<bool> managerDone{false};
        std::thread windowManager([&] {
            xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            // The answers go to the root window, to the client that manages its children.
            const uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT};
            xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, mask);
            const xcb_atom_t protocols = atomOf(connection, "WM_PROTOCOLS");
            const xcb_atom_t ping = atomOf(connection, "_NET_WM_PING");
            const xcb_atom_t deleteWindow = atomOf(connection, "WM_DELETE_WINDOW");
            const xcb_keycode_t space = keycodeOf(connection, 0x20);
            const xcb_keycode_t letterO = keycodeOf(connection, 0x6f);
            const xcb_keycode_t letterQ = keycodeOf(connection, 0x71);
            for (int i = 0; i < 6000 && !working; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            auto readAnswers = [&] {
                while (xcb_generic_event_t* event = xcb_poll_for_event(connection))
                {
                    const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                    const auto* configure = reinterpret_cast<xcb_configure_request_event_t*>(event);
                    const uint8_t type = event->response_type & 0x7f;
                    if (type == XCB_CLIENT_MESSAGE && message->type == protocols && message->data.data32[0] == ping &&
                        message->data.data32[1] < pings.size() && pings[message->data.data32[1]].answeredAt < 0)
                        pings[message->data.data32[1]].answeredAt = msSince();
                    else if (type == XCB_MAP_REQUEST)  // as a window manager lets it
                        xcb_map_window(connection, reinterpret_cast<xcb_map_request_event_t*>(event)->window);
                    else if (type == XCB_CONFIGURE_REQUEST)
                    {
                        // The values of the asked fields, in the order of their bits.
                        std::vector<uint32_t> values;
                        const std::pair<uint16_t, uint32_t> fields[] = {
                            {XCB_CONFIG_WINDOW_X, uint32_t(configure->x)},
                            {XCB_CONFIG_WINDOW_Y, uint32_t(configure->y)},
                            {XCB_CONFIG_WINDOW_WIDTH, configure->width},
                            {XCB_CONFIG_WINDOW_HEIGHT, configure->height}};
                        uint16_t asked = 0;
                        for (const auto& field : fields)
                            if (configure->value_mask & field.first)
                            {
                                asked |= field.first;
                                values.push_back(field.second);
                            }
                        xcb_configure_window(connection, configure->window, asked, values.data());
                    }
                    std::free(event);
                }
                xcb_flush(connection);
            };
            for (uint32_t n = 0; !ended; ++n)
            {
                xcb_client_message_event_t message = {};
                message.response_type = XCB_CLIENT_MESSAGE;
                message.format = 32;
                message.window = window;
                message.type = protocols;
                message.data.data32[0] = ping;
                message.data.data32[1] = n;  // the "timestamp" names the ping
                message.data.data32[2] = window;
                Ping sent;
                sent.sentAt = msSince();
                pings.push_back(sent);
                xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
                if (n == 2)
                {
                    const uint32_t size[] = {uint32_t(wanted.width()), uint32_t(wanted.height())};
                    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                                         size);
                    configuredAt = msSince();
                }
                if (n == 3)
                {
                    // Space (play), Ctrl+O (the open panel) and a click on the waveform.
                    sendKey(connection, window, space, 0);
                    sendKey(connection, window, letterO, XCB_MOD_MASK_CONTROL);
                    sendClick(connection, window, click);
                }
                if (n == 4)
                {
                    // Ctrl+Q (quit) and the close button, as the window manager tells it.
                    sendKey(connection, window, letterQ, XCB_MOD_MASK_CONTROL);
                    xcb_client_message_event_t close = message;
                    close.data.data32[0] = deleteWindow;
                    close.data.data32[1] = XCB_CURRENT_TIME;
                    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
                }
                xcb_flush(connection);
                for (int i = 0; i < 125; ++i)
                {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    readAnswers();
                }
            }
            // The answers to the last pings, which the window gives from its event loop below.
            for (int i = 0; i < 150; ++i)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                readAnswers();
            }
            xcb_disconnect(connection);
            managerDone = true;
        });
        m_pWindow->queuePanelAnswers({source});
        app().onOpenFiles();
        const long long openEnded = msSince();
        const int cursor = view()->cursorPos();
        const QPointF selection = view()->selection();
        ended = true;
        while (!managerDone)
            QTest::qWait(10);
        windowManager.join();
        QVERIFY(app().currentAudioFile());

        // Every ping up to the open's end counts: also those that came as the main thread laid
        // out the opened file after the work.
        std::vector<long long> answers;
        for (const Ping& sent : pings)
        {
            QVERIFY2(sent.answeredAt >= 0, qPrintable(QStringLiteral("a ping sent at %1 ms was not answered").arg(sent.sentAt)));
            answers.push_back(sent.answeredAt - sent.sentAt);
        }
        QVERIFY2(answers.size() >= 5, qPrintable(QStringLiteral("the open took %1 ms").arg(openEnded)));
        std::sort(answers.begin(), answers.end());
        qInfo("%d pings during the open, answered in %lld ms (median) and %lld ms at most", int(answers.size()),
              answers[answers.size() / 2], answers.back());
        QVERIFY2(answers.back() <= 1000, qPrintable(QString::number(answers.back())));
        QVERIFY2(resizeSeenAt >= 0, "the resize waited for the end of the work");
        QVERIFY2(paintedAt >= 0, "the new area was not painted during the work");
        QVERIFY2(paintedAt - configuredAt <= 500, qPrintable(QString::number(paintedAt - configuredAt)));

        // The input came while the work ran, and nothing of it is replayed.
        QVERIFY2(input.count() >= 5, qPrintable(QString::number(input.count())));
        QTRY_VERIFY(!app().isDiscardingInput());
        QTest::qWait(100);
        QCOMPARE(int(m_pWindow->panelRequests().size()), 1);
        QVERIFY(!app().audioPlayer().IsPlaying());
        QCOMPARE(view()->cursorPos(), cursor);
        QCOMPARE(view()->selection(), selection);
        QCOMPARE(m_pWindow->messages(), QStringList());
        QCOMPARE(quit.count(), 0);
        QVERIFY(main->isVisible());
        QCOMPARE(qstr(app().currentAudioFile()->GetFileInfo()->FilePath), source);
    }
};

QTEST_MAIN(BusyStateTest)
#include "BusyStateTest.moc"
