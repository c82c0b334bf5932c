// The player over the real media layer (MP3, AAC, WAV made here with sox, lame and ffmpeg),
// and its own rules over a scripted movie.
#include <QtTest>

#include <memory>

#include "base/StringConversions.h"
#include "player/AudioPlayer.h"
#include "support/TestSupport.h"

using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace
{
// Every QTRY wait below polls for up to this long, so a slow media layer fails a test only after
// 15 s.
const int kWait = 15000;  // bound of every wait on the media layer, ms

/// A movie whose state the test sets; it records what the player asks of it.
struct ScriptedMovie : AudioPlayer::Movie
{
    // Shared through a shared_ptr between the test and each movie the factory makes, so the counts
    // outlive any movie and can be checked after the player has destroyed it.
    struct State
    {
        bool playing = false;
        long long position = 0;
        // Starts outside the 0 to 1 range the clamping test expects, so a missing setVolume call
        // shows up as a mismatch.
        float volume = -1;
        int plays = 0;
        int stops = 0;
        // Raised by the constructor and lowered by the destructor: the number of movies not yet
        // destroyed.
        int alive = 0;
    };
    explicit ScriptedMovie(std::shared_ptr<State> s) : state(std::move(s)) { ++state->alive; }
    ~ScriptedMovie() override { --state->alive; }
    void play() override { ++state->plays; state->playing = true; }
    void stop() override { ++state->stops; state->playing = false; }
    bool isPlaying() const override { return state->playing; }
    long long position() const override { return state->position; }
    void setPosition(long long ms) override { state->position = ms; }
    void setVolume(float v) override { state->volume = v; }
    std::shared_ptr<State> state;
};
}  // namespace

class AudioPlayerTest : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<testsupport::ScopedTempDir> m_Dir;
    std::wstring path(const char* name) const { return UTF82WSTR(m_Dir->File(name)); }

private slots:
    void initTestCase()
    {
        m_Dir = std::make_unique<testsupport::ScopedTempDir>();
        const std::string wav = m_Dir->File("tone.wav");
        // The order matters: lame and ffmpeg read tone.wav, and the cp reads tone.mp3, so each
        // file exists before a later command uses it.
        const std::string cmds[] = {
            "sox -n -r 44100 -c 2 -b 16 " + ShellQuote(wav) + " synth 4 sine 440 gain -12",
            "sox -n -r 44100 -c 2 -b 16 " + ShellQuote(m_Dir->File("short.wav")) + " synth 0.6 sine 440 gain -12",
            "lame --quiet -b 128 " + ShellQuote(wav) + " " + ShellQuote(m_Dir->File("tone.mp3")),
            "ffmpeg -nostdin -loglevel error -y -i " + ShellQuote(wav) + " -c:a aac -b:a 128k "
                + ShellQuote(m_Dir->File("tone.m4a")),
            "cp " + ShellQuote(m_Dir->File("tone.mp3")) + " " + ShellQuote(m_Dir->File("track #1?.mp3")),
            "printf 'this is no audio' > " + ShellQuote(m_Dir->File("text.mp3")),
        };
        for (const std::string& c : cmds)
        {
            std::string out;
            // A failing tool fails the whole case, with the command and its output as the message.
            QVERIFY2(RunCommand(c, &out) == 0, (c + "\n" + out).c_str());
        }
    }
    void cleanupTestCase() { m_Dir.reset(); }

    void playsFromSetPosition_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("mp3") << "tone.mp3";
        QTest::newRow("aac") << "tone.m4a";
        QTest::newRow("wav") << "tone.wav";
        // The same MP3 under a name with '#' and '?' checks that such characters in a path do not
        // stop loading.
        QTest::newRow("'#' and '?' in the name") << "track #1?.mp3";
    }
    void playsFromSetPosition()
    {
        QFETCH(QString, name);
        AudioPlayer player;
        QVERIFY(player.Load(path(name.toUtf8().constData())));
        QVERIFY(!player.IsPlaying());
        // Loaded but not yet playing reports -1, not 0.
        QCOMPARE(player.Tell(), -1);

        player.Play();
        QVERIFY(player.IsPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(player.Tell() > 100, kWait);

        // Play() while playing neither restarts nor rewinds.
        const int before = player.Tell();
        QVERIFY(player.Play() >= before);
        QVERIFY(player.Tell() >= before);

        // 2500 ms lies inside the 4-second tone, so Seek returns exactly the position asked.
        QCOMPARE(player.Seek(2500), 2500);
        QTRY_VERIFY_WITH_TIMEOUT(player.Tell() >= 2500, kWait);
        player.SetVolume(0.3);

        // Stop also unloads, which is why the Seek after it returns -1.
        QCOMPARE(player.Stop(), -1);
        QVERIFY(!player.IsPlaying());
        QCOMPARE(player.Tell(), -1);
        QCOMPARE(player.Seek(100), -1);  // nothing loaded any more
    }

    void stopsAtTheEnd()
    {
        AudioPlayer player;
        QVERIFY(player.Load(path("short.wav")));
        player.Play();
        // Waiting for playback to start first keeps a player that never starts from passing the
        // wait for the end.
        QTRY_VERIFY_WITH_TIMEOUT(player.Tell() > 0, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!player.IsPlaying(), kWait);
        QCOMPARE(player.Tell(), -1);
        // Still loaded: it plays again from a set position.
        player.Seek(0);
        player.Play();
        QTRY_VERIFY_WITH_TIMEOUT(player.IsPlaying(), kWait);
        player.Stop();
    }

    void undecodableFileStopsByItself()
    {
        // The media layer finds the fault after loading: the file is taken, then stops.
        AudioPlayer player;
        // Load accepts the text file because the fault only shows once decoding begins.
        QVERIFY(player.Load(path("text.mp3")));
        player.Play();
        QTRY_VERIFY_WITH_TIMEOUT(!player.IsPlaying(), kWait);
        QCOMPARE(player.Tell(), -1);
    }

    void loadRefusalsKeepTheLoadedFile()
    {
        AudioPlayer player;
        QVERIFY(player.Load(path("tone.mp3")));
        // Both refusals must leave tone.mp3 loaded, which the Play that follows checks.
        QVERIFY(!player.Load(L""));
        QVERIFY(!player.Load(path("missing.mp3")));
        player.Play();
        QTRY_VERIFY_WITH_TIMEOUT(player.Tell() > 0, kWait);
        player.Stop();
    }

    void emptyPlayer()
    {
        AudioPlayer player;
        QVERIFY(!player.IsPlaying());
        QCOMPARE(player.Tell(), -1);
        QCOMPARE(player.Play(), -1);
        QCOMPARE(player.Seek(1000), -1);
        player.SetVolume(0.5);
        QCOMPARE(player.Stop(), -1);
        // With nothing loaded, an empty fragment list still counts as playable.
        QVERIFY(player.HasPlayableFragments(nullptr, 0));
    }

    void volumeIsClamped_data()
    {
        QTest::addColumn<double>("asked");
        QTest::addColumn<float>("given");
        QTest::newRow("above 1") << 1.7 << 1.0f;
        QTest::newRow("below 0") << -0.2 << 0.0f;
        QTest::newRow("inside") << 0.25 << 0.25f;
    }
    void volumeIsClamped()
    {
        QFETCH(double, asked);
        QFETCH(float, given);
        auto state = std::make_shared<ScriptedMovie::State>();
        AudioPlayer player;
        // The factory replaces the real media layer. Load still needs a path, but each movie it
        // makes shares one State.
        player.setMovieFactory([state](const std::wstring&) { return std::make_unique<ScriptedMovie>(state); });
        QVERIFY(player.Load(path("tone.wav")));
        player.SetVolume(asked);
        // 1.7 becomes 1.0 and -0.2 becomes 0.0, while 0.25 passes unchanged.
        QCOMPARE(state->volume, given);
    }

    void movieRules()
    {
        auto state = std::make_shared<ScriptedMovie::State>();
        {
            AudioPlayer player;
            player.setMovieFactory([state](const std::wstring&) { return std::make_unique<ScriptedMovie>(state); });
            QVERIFY(player.Load(path("tone.wav")));
            QCOMPARE(player.Tell(), -1);  // loaded, not playing
            state->position = 1234;
            // Play returns the movie's own position, which the test set to 1234 beforehand.
            QCOMPARE(player.Play(), 1234);
            QCOMPARE(player.Play(), 1234);
            // The second Play found the movie playing and did not call play() again.
            QCOMPARE(state->plays, 1);  // not sent again while playing
            QVERIFY(player.Load(path("tone.wav")));  // replaces: the old one stopped and freed
            QCOMPARE(state->stops, 1);
            // One stop and one live movie mean the old movie was stopped and destroyed before the
            // new one was kept.
            QCOMPARE(state->alive, 1);
            player.Play();
        }
        // Leaving the block destroys the player: the second movie is stopped, making 2 stops, and
        // freed, leaving 0 alive.
        QCOMPARE(state->alive, 0);  // the destructor stops and frees
        QCOMPARE(state->stops, 2);
    }
};

QTEST_GUILESS_MAIN(AudioPlayerTest)
#include "AudioPlayerTest.moc"
