// Playback control through the real window with a scripted movie in the player: start at the
// cursor, the tick moving the cursor, the volume held at 0 until the cursor is reached and then
// following the envelope, the button's images and the menu item's title, and stopping.
#include <QtTest>

#include <QAction>
#include <QDialog>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>

#include <cmath>
#include <cstdio>
#include <memory>

#include <unistd.h>

#include "base/Multiplicator.h"
#include "frontend/GraphView.h"
#include "frontend/VantrelAppDelegate.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/GraphController.h"
#include "player/AudioPlayer.h"
#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

namespace
{
/// What the scripted movies were asked; the test moves `position` as playback would.
struct Script
{
    bool playing = false;
    // A seek is still appended to `seeks` when this is false, so a test can see that the player
    // asked again after a seek that did not take.
    bool seeksTake = true;  ///< false: a seek is recorded but the position stays
    // In milliseconds, as the cursor is; only the test moves it, since play() does not advance it.
    long long position = 0;
    // -1 until the player first calls setVolume, so a value of 0 always means the player chose
    // silence.
    float volume = -1;
    // Every setPosition call in order, including the ones that did not take.
    std::vector<long long> seeks;
    // One path per call of the movie factory, so its size counts how many movies the player
    // loaded.
    std::vector<std::wstring> loaded;
    // Movies alive right now; `cleanup` requires 0 once the delegate is gone, and several tests
    // read it to tell whether the player released its movie.
    int alive = 0;
};

// Keeps all of its state in the shared Script, so the test can still read what happened after the
// player has destroyed the movie.
struct ScriptedMovie : AudioPlayer::Movie
{
    explicit ScriptedMovie(std::shared_ptr<Script> s) : script(std::move(s)) { ++script->alive; }
    ~ScriptedMovie() override { --script->alive; }
    void play() override { script->playing = true; }
    void stop() override { script->playing = false; }
    bool isPlaying() const override { return script->playing; }
    long long position() const override { return script->position; }
    // Records the request before deciding whether it takes, so `seeks` holds both the seeks that
    // moved the position and the ones that did not.
    void setPosition(long long ms) override
    {
        script->seeks.push_back(ms);
        if (script->seeksTake)
            script->position = ms;
    }
    void setVolume(float v) override { script->volume = v; }
    std::shared_ptr<Script> script;
};

QString fixture(const char* name)
{
    return QString::fromStdString(testsupport::FixturePath(name));
}

/// What the process writes to its standard error (the media layer's own complaints) for the
/// life of the capture.
class StandardErrorCapture
{
public:
    // std::tmpfile may return null; the original descriptor is then still saved and restored, but
    // nothing is redirected and take() reports "(no capture)".
    StandardErrorCapture() : m_File(std::tmpfile())
    {
        // Flushes first, so text already buffered for the real stderr is written there and not
        // into the capture.
        std::fflush(stderr);
        // Keeps the real stderr descriptor so restore() can put it back on STDERR_FILENO.
        m_nSaved = ::dup(STDERR_FILENO);
        if (m_File)
            ::dup2(::fileno(m_File), STDERR_FILENO);
    }
    ~StandardErrorCapture() { restore(); }
    /// Ends the capture; the text written meanwhile.
    QString take()
    {
        // Restores first: this flushes the captured text into the file and stops later writes from
        // landing in it.
        restore();
        if (!m_File)
            return QStringLiteral("(no capture)");
        QByteArray text;
        // The file position is at the end after the writes, so it is rewound before reading.
        std::rewind(m_File);
        char buffer[4096];
        // Reads in 4 KiB blocks until fread returns 0 at end of file.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, m_File)) > 0;)
            text.append(buffer, qsizetype(n));
        std::fclose(m_File);
        m_File = nullptr;
        return QString::fromLocal8Bit(text);
    }

private:
    void restore()
    {
        // m_nSaved < 0 means the stream is already restored, which makes restore() idempotent: the
        // destructor does nothing after take().
        if (m_nSaved < 0)
            return;
        // Flushes stdio's buffer while stderr still points at the file, so no captured text
        // follows stderr back to the terminal.
        std::fflush(stderr);
        ::dup2(m_nSaved, STDERR_FILENO);
        ::close(m_nSaved);
        m_nSaved = -1;
    }
    std::FILE* m_File;
    int m_nSaved = -1;
};
}  // namespace

class PlaybackTest : public QObject
{
    Q_OBJECT
private:
    // Created once for the whole run and only cleared after each test.
    std::unique_ptr<testsupport::MessageRecorder> m_Messages;
    // Recreated for every test in `init` and destroyed in `cleanup`, so no playback state carries
    // over between tests.
    std::unique_ptr<VantrelAppDelegate> d;
    // Shared with the movie factory's lambda, so it outlives the delegate and `cleanup` can still
    // read `alive` after `d.reset()`.
    std::shared_ptr<Script> s;

    GraphView* view() const { return d->getGraphView(); }
    // Looks the widget up by object name; the result is null if the window has no such child, and
    // `images` dereferences `button()` without checking.
    QSlider* volume() const { return d->window()->findChild<QSlider*>("m_pVolume"); }
    QPushButton* button() const { return d->window()->findChild<QPushButton*>("m_pPlayButton"); }
    QString menuTitle() const
    {
        QAction* item = d->window()->findChild<QAction*>("actionPlay");
        // A placeholder instead of a crash, so a missing action shows up as a failed comparison.
        return item ? item->text() : QString("(no item)");
    }
    QString images() const
    {
        // Both properties joined by one space, e.g. "stop.png stop_pressed.png" while playing.
        return button()->property("image").toString() + " " + button()->property("alternateImage").toString();
    }
    void open(const char* name = "mp3-cbr128-44k-stereo.mp3")
    {
        // QVERIFY returns only from this helper on failure; the calling test keeps running and
        // fails at its next check.
        QVERIFY(d->openFile(fixture(name), nullptr));
        QVERIFY(d->currentAudioFile());
    }
    /// Starts playback with the cursor at `cursor` and lets the first tick reach it.
    void startAt(int cursor)
    {
        view()->setCursorPos(cursor);
        d->play();
        QVERIFY(d->audioPlayer().IsPlaying());
        QVERIFY(playbackTimerRuns());
        // Calls the tick directly instead of waiting the 100 ms, so each test decides exactly when
        // a tick happens.
        d->cursorTimerFire();
    }
    /// A 0.1 s timer of the controller is running.
    bool playbackTimerRuns() const
    {
        // The timer is recognised only by being active with a 100 ms interval; any other active
        // 100 ms child timer of the delegate would also count.
        for (QTimer* timer : d->findChildren<QTimer*>())
            if (timer->isActive() && timer->interval() == 100)
                return true;
        return false;
    }
    // The player's volume is a float, so expected doubles such as 0.3 × 0.501 are compared with a
    // 1e-6 tolerance.
    static bool same(float got, double expected) { return std::fabs(got - expected) < 1e-6; }

private slots:
    void initTestCase() { m_Messages = std::make_unique<testsupport::MessageRecorder>(); }
    void init()
    {
        d = std::make_unique<VantrelAppDelegate>();
        // The window must be built before applicationDidFinishLaunching runs.
        d->awakeFromNib();
        d->applicationDidFinishLaunching();
        s = std::make_shared<Script>();
        auto script = s;
        // Installed before any play(), so every movie in these tests is scripted. The lambda
        // captures the local copy `script`, not `s` through `this`.
        d->audioPlayer().setMovieFactory([script](const std::wstring& path) {
            script->loaded.push_back(path);
            return std::make_unique<ScriptedMovie>(script);
        });
        // A base volume of 0.5, which the envelope tests multiply by the fragment factor.
        volume()->setValue(50);
    }
    void cleanup()
    {
        d.reset();
        // Destroying the delegate must also destroy any movie it still holds.
        QCOMPARE(s->alive, 0);
        m_Messages->Clear();
    }

    void playWithoutFileDoesNothing()
    {
        d->window()->show();
        QVERIFY(QTest::qWaitForWindowActive(d->window()));
        auto* field = d->window()->findChild<QWidget*>("m_SplitField");
        QVERIFY(field);
        field->setEnabled(true);
        // The split field is given focus so the test can check that play() without a file leaves
        // the focus alone.
        field->setFocus();
        QVERIFY(field->hasFocus());
        d->play();
        QVERIFY(s->loaded.empty());
        QVERIFY(!d->audioPlayer().IsPlaying());
        QVERIFY(button()->property("image").isNull());
        QVERIFY(!playbackTimerRuns());
        QVERIFY(field->hasFocus());  // not even the focus moves
    }

    void startsAtTheCursor_data()
    {
        QTest::addColumn<int>("cursor");
        QTest::addColumn<long long>("seek");
        // A cursor of -1 means no cursor, and playback then seeks to 0.
        QTest::newRow("no cursor: from 0") << -1 << 0LL;
        QTest::newRow("cursor at 1.2 s") << 1200 << 1200LL;
    }
    void startsAtTheCursor()
    {
        QFETCH(int, cursor);
        QFETCH(long long, seek);
        open();
        QCOMPARE(menuTitle(), QString("Play"));
        view()->setCursorPos(cursor);
        d->play();
        QCOMPARE(s->loaded.size(), size_t(1));
        QCOMPARE(s->loaded.front(), d->currentAudioFile()->GetFileInfo()->FilePath);
        QVERIFY(s->playing);
        QCOMPARE(s->seeks, std::vector<long long>{seek});
        // Playback starts silent; the volume is only raised once a tick finds the cursor reached.
        QCOMPARE(s->volume, 0.0f);
        QVERIFY(!view()->cursorBlinks());
        QCOMPARE(images(), QString("stop.png stop_pressed.png"));
        QCOMPARE(menuTitle(), QString("Stop"));
        QCOMPARE(button()->accessibleName(), QString("Stop"));  // named as the menu item
        // Focus can only be checked while the window is active, so the check passes when it is
        // not.
        QVERIFY(view()->hasFocus() || !d->window()->isActiveWindow());

        // play() toggles, so a second call stops playback; `alive` becoming 0 shows that the movie
        // is released and not just paused.
        d->play();  // again: stops
        QVERIFY(!d->audioPlayer().IsPlaying());
        QCOMPARE(s->alive, 0);
        QVERIFY(view()->cursorBlinks());
        QCOMPARE(images(), QString("play.png play_pressed.png"));
        QCOMPARE(menuTitle(), QString("Play"));
        QCOMPARE(button()->accessibleName(), QString("Play"));
    }

    void theButtonLooksTheSameBeforeAndAfterPlayback()
    {
        // Its first image comes from the window's file, the later ones from style sheets.
        open();
        d->window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(d->window()));
        // Converts to one format so the comparisons test pixels, not image formats.
        auto grab = [this] { return button()->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        for (bool focused : {false, true})
        {
            if (focused)
                button()->setFocus(Qt::TabFocusReason);
            else
                view()->setFocus(Qt::TabFocusReason);
            // Lets the focus change repaint before the first grab.
            QCoreApplication::processEvents();
            const QImage before = grab();
            d->play();
            const QImage playing = grab();
            d->play();
            QCOMPARE(images(), QString("play.png play_pressed.png"));
            QVERIFY2(grab() == before, focused ? "focused" : "unfocused");
            QVERIFY(playing != before);
        }
    }

    void silentUntilTheCursorIsReached()
    {
        open();
        // With the seek not taking, the position stays below the 1200 ms cursor and the tick has
        // to seek again.
        s->seeksTake = false;  // the first seek does not take: playback starts at 0
        view()->setCursorPos(1200);
        d->play();
        // 100 < 1200: the tick seeks to 1200 again and leaves both the volume at 0 and the cursor
        // at 1200.
        s->position = 100;
        d->cursorTimerFire();
        QCOMPARE(s->seeks, (std::vector<long long>{1200, 1200}));  // asked again
        QCOMPARE(s->volume, 0.0f);
        QCOMPARE(view()->cursorPos(), 1200);
        volume()->setValue(80);  // the slider does not break the silence either
        QCOMPARE(s->volume, 0.0f);
        // 1250 ≥ 1200: the cursor follows the position and the volume becomes the slider's 80 →
        // 0.8, with factor 1 because no fragment is set.
        s->position = 1250;
        d->cursorTimerFire();
        QCOMPARE(view()->cursorPos(), 1250);
        QVERIFY(same(s->volume, 0.8));
    }

    void theTimerMovesTheCursor()
    {
        open();
        startAt(0);
        s->position = 1500;
        // Waits for real ticks of the controller's timer, up to 5 s.
        QTRY_COMPARE_WITH_TIMEOUT(view()->cursorPos(), 1500, 5000);
        s->position = 2100;
        QTRY_COMPARE_WITH_TIMEOUT(view()->cursorPos(), 2100, 5000);
    }

    void volumeFollowsTheEnvelope_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<double>("factor");
        // -6 dB as an amplitude factor: 10^(-6/20) ≈ 0.501.
        QTest::newRow("inside the -6 dB fragment") << 1500 << std::pow(10.0, -6.0 / 20);
        QTest::newRow("outside every fragment") << 500 << 1.0;
    }
    void volumeFollowsTheEnvelope()
    {
        QFETCH(int, position);
        QFETCH(double, factor);
        open();
        // By the data rows, 1500 ms lies inside this fragment and 500 ms outside it.
        d->currentAudioFile()->GetGraphCtrlr()->GetMultiplicator()->SetGainForFragment(1000, 1000, -6.0);
        QCOMPARE(d->multiplierForPosition(position), factor);
        startAt(0);
        s->position = position;
        d->cursorTimerFire();
        // Slider 50 gives 0.5, times the factor: ≈ 0.2506 inside the fragment and 0.5 outside.
        QVERIFY2(same(s->volume, 0.5 * factor), QByteArray::number(s->volume));
        // A slider move while playing uses the factor at the current position, e.g. 0.3 × 0.501
        // inside the fragment.
        volume()->setValue(30);  // the slider while playing: the factor at the position
        QVERIFY2(same(s->volume, 0.3 * factor), QByteArray::number(s->volume));
    }

    void multiplierWithoutDocumentOrPosition()
    {
        // 1.0 with no document, with a negative position and with no fragments, so the slider's
        // value is used as it is.
        QCOMPARE(d->multiplierForPosition(100), 1.0);
        open();
        QCOMPARE(d->multiplierForPosition(-5), 1.0);
        QCOMPARE(d->multiplierForPosition(100), 1.0);
    }

    void theEndStopsAtTheNextTick()
    {
        open();
        startAt(0);
        // The movie reports that it stopped, as at the end of the file, but the player holds it
        // until the next tick.
        s->playing = false;  // played to its end: still loaded until the tick
        volume()->setValue(30);
        // A stopped but still loaded movie takes the slider value times 1, not the envelope
        // factor.
        QVERIFY(same(s->volume, 0.3));  // stopped: the slider's value, factor 1
        QCOMPARE(s->alive, 1);
        // This tick sees that the movie is no longer playing, releases it and resets the button,
        // the menu and the blinking cursor.
        d->cursorTimerFire();
        QCOMPARE(s->alive, 0);
        QCOMPARE(images(), QString("play.png play_pressed.png"));
        QCOMPARE(menuTitle(), QString("Play"));
        QVERIFY(view()->cursorBlinks());
        // With no movie loaded the slider has nothing to set, so the last volume stays 0.3.
        volume()->setValue(60);  // nothing loaded: nothing happens
        QVERIFY(same(s->volume, 0.3));
    }

    void closingOrOpeningStops_data()
    {
        QTest::addColumn<bool>("reopen");
        QTest::newRow("close") << false;
        QTest::newRow("open another file") << true;
    }
    void closingOrOpeningStops()
    {
        QFETCH(bool, reopen);
        open();
        startAt(0);
        // Opening a second file must stop the first file's playback, just as closing does.
        if (reopen)
            open("mp3-vbr-44k-stereo.mp3");
        else
            d->closeFile();
        QVERIFY(!d->audioPlayer().IsPlaying());
        QCOMPARE(s->alive, 0);
        QCOMPARE(images(), QString("play.png play_pressed.png"));
        QVERIFY(!playbackTimerRuns());
    }

    void clickSeeksWhilePlaying()
    {
        open();
        startAt(0);
        // Document coordinates minus the scroll offset give a point in the viewport, here the
        // waveform's horizontal middle.
        const QPoint middle(view()->documentWidth() / 2 - view()->visibleX(), view()->viewport()->height() / 2);
        QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, middle);
        QVERIFY(view()->cursorPos() > 0);
        // A click while playing moves the cursor and seeks the movie to the same millisecond.
        QCOMPARE(s->seeks.back(), (long long)view()->cursorPos());
        d->stopPlay();
        const size_t seeks = s->seeks.size();
        // A cursor change after stopping must not seek, so the number of seeks stays the same.
        d->cursorPosChanged();  // stopped: no seek
        QCOMPARE(s->seeks.size(), seeks);
    }

    void noTickInsideAModalDialog()
    {
        open();
        startAt(0);
        QDialog dialog(d->window());
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        // Ticks check for an active modal widget, so the dialog has to be really showing.
        QVERIFY(QApplication::activeModalWidget());
        s->position = 1700;
        // The movie has both moved and ended, yet the tick inside the modal dialog applies
        // neither.
        s->playing = false;
        d->cursorTimerFire();
        QCOMPARE(s->alive, 1);  // neither stopped nor moved while the dialog runs
        QVERIFY(view()->cursorPos() != 1700);
        dialog.hide();
        // Once the dialog is hidden, the next tick sees the ended movie and releases it.
        d->cursorTimerFire();
        QCOMPARE(s->alive, 0);
    }

    void realPlaybackMovesOnlyTheCursor()
    {
        // An empty factory makes the player use the real media layer.
        d->audioPlayer().setMovieFactory({});  // the media layer itself
        open("gain-tone-16s.mp3");
        QWidget* area = view()->viewport();
        const int startPx = view()->documentWidth() / 4;
        // A quarter of the document width, turned from pixels into milliseconds by the zoom.
        const int start = int(startPx * view()->zoom());
        view()->setCursorPos(start);
        d->play();
        QVERIFY(d->audioPlayer().IsPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(view()->cursorPos() > start, 15000);  // from the cursor on
        // Playback must have started at the cursor: less than 10 s past it, not from 0.
        QVERIFY(view()->cursorPos() < start + 10000);
        const int firstPx = view()->cursorPosPix();
        const QImage first = area->grab().toImage();
        // Waits for more than 2 px of movement, so the two cursor columns, each allowed 2 px,
        // cannot overlap.
        QTRY_VERIFY_WITH_TIMEOUT(view()->cursorPosPix() > firstPx + 2, 15000);
        const int secondPx = view()->cursorPosPix();
        const QImage second = area->grab().toImage();
        d->stopPlay();
        // Only the columns about the two cursor positions differ.
        QCOMPARE(first.size(), second.size());
        // Image pixels are divided by the device pixel ratio to get logical columns, then shifted
        // by visibleX into document columns to match cursorPosPix.
        const int dpr = int(first.devicePixelRatio());
        for (int y = 0; y < first.height(); ++y)
            for (int x = 0; x < first.width(); ++x)
                if (first.pixel(x, y) != second.pixel(x, y))
                {
                    const int column = x / dpr + view()->visibleX();
                    QVERIFY2(std::abs(column - firstPx) <= 2 || std::abs(column - secondPx) <= 2,
                             qPrintable(QString("pixel %1,%2 changed").arg(x).arg(y)));
                }
    }

    void playbackPastTheEnd_data()
    {
        QTest::addColumn<bool>("playingFirst");
        QTest::newRow("Space after a click past the end") << false;
        QTest::newRow("a click past the end while playing") << true;
    }
    void playbackPastTheEnd()
    {
        // The view is wider than a short file's waveform: a click right of it puts the cursor
        // past the end. Playing from there leaves the player and the button agreeing, and the
        // media layer complains of nothing.
        QFETCH(bool, playingFirst);
        d->audioPlayer().setMovieFactory({});  // the media layer itself
        d->window()->show();
        QVERIFY(QTest::qWaitForWindowActive(d->window()));
        open("gain-tone-16s.mp3");
        QWidget* area = view()->viewport();
        // Needs more than 20 px of empty view right of the waveform, so the click 10 px from the
        // edge lands past the file's end.
        QVERIFY(view()->documentWidth() < area->width() - 20);
        // Starts before any playback, so anything the media layer writes to stderr is caught.
        StandardErrorCapture capture;
        if (playingFirst)
        {
            QTest::keyClick(view(), Qt::Key_Space);
            QTRY_VERIFY_WITH_TIMEOUT(view()->cursorPos() > 0, 15000);
        }
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(area->width() - 10, area->height() / 2));
        // Length is compared in the cursor's units; the click must put the cursor at or past the
        // end.
        QVERIFY(view()->cursorPos() >= int(d->currentAudioFile()->GetFileInfo()->Length));
        const int cursor = view()->cursorPos();
        if (!playingFirst)
            QTest::keyClick(view(), Qt::Key_Space);
        // About eight ticks of the 100 ms timer, enough for the player to notice that there is
        // nothing to play.
        QTest::qWait(800);  // several ticks
        // Recorded before stopPlay(), which would reset them whatever they were.
        const bool playing = d->audioPlayer().IsPlaying();
        const QString shown = images();
        const QString title = menuTitle();
        d->stopPlay();
        // Ends the capture before the checks, so their output goes to the real stderr.
        const QString logged = capture.take();
        QVERIFY(!playing);
        QVERIFY2(!shown.contains("stop"), qPrintable(shown));
        QCOMPARE(title, QString("Play"));
        QCOMPARE(logged, QString());
        // Playing from past the end must not move the cursor.
        QCOMPARE(view()->cursorPos(), cursor);
    }

    void menuItemToggles()
    {
        open();
        QAction* item = d->window()->findChild<QAction*>("actionPlay");
        QVERIFY(item);
        // trigger() goes through the action's connection, the same path as the menu item.
        item->trigger();
        QVERIFY(d->audioPlayer().IsPlaying());
        item->trigger();
        QVERIFY(!d->audioPlayer().IsPlaying());
    }
};

QTEST_MAIN(PlaybackTest)
#include "PlaybackTest.moc"
