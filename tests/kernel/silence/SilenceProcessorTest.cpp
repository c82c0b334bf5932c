// Silence detection: thresholds, the run detector's rules and the walk over fragments.
#include <gtest/gtest.h>

#include "kernel/silence/SilenceProcessor.h"

#include "base/IFormatController.h"

namespace
{
const GraphSample kQuiet = {128, 128, 0, 0, 0};
const GraphSample kLoud = {20, 230, 0, 0, 0};

// A source that has only predecoded data.
class DataSource : public IFormatController
{
public:
    DataSource(double msPerSample, GraphSampleVector data) : m_dMs(msPerSample), m_Data(std::move(data)) {}
    bool OpenFile(const std::wstring&, bool, IProgress*) override { return true; }
    void CloseFile() override {}
    bool Update() override { return false; }
    void SetTemp(bool) override {}
    bool Save() override { return true; }
    FileInfoStruct* GetFileInfo() override { return &m_Info; }
    bool GetDrawData(int, int, GraphSampleList&, int, double) override { return false; }
    bool SaveFilePart(int, int, std::ostream&, const FileInfoStruct&, IProgress*) override { return false; }
    const GraphSampleVector* GetSampleData() override { return &m_Data; }
    double GetSampleLength() override { return m_dMs; }
    double GetFrameLength() override { return m_dFrameMs; }
    double GetDecoderDelay() override { return m_dDelayMs; }

    /// Frames of `frameMs` with a start transient of `delayMs`, as compressed formats have.
    void SetFrames(double frameMs, double delayMs)
    {
        m_dFrameMs = frameMs;
        m_dDelayMs = delayMs;
    }

private:
    double m_dMs;
    GraphSampleVector m_Data;
    FileInfoStruct m_Info;
    double m_dFrameMs = 0.0;
    double m_dDelayMs = 0.0;
};

// Runs of samples: {count, loud}.
GraphSampleVector Runs(std::initializer_list<std::pair<int, bool>> runs)
{
    GraphSampleVector v;
    for (const auto& r : runs)
        v.insert(v.end(), static_cast<size_t>(r.first), r.second ? kLoud : kQuiet);
    return v;
}

SilenceProcessor::IntervalList Detect(DataSource& src, const SilenceSettings& settings, int length = -1)
{
    if (length < 0)
        length = static_cast<int>(src.GetSampleData()->size() * src.GetSampleLength() + 0.5);
    SilenceProcessor p;
    SilenceProcessor::IntervalList out;
    EXPECT_TRUE(p.GetSilenceIntervals(AudioFragmentList{{&src, 0, length}}, settings, out));
    return out;
}

typedef SilenceProcessor::IntervalList Intervals;
}  // namespace

TEST(SilenceProcessor, QuietThresholdIsCentredOnTheZeroLine)
{
    struct Case
    {
        double Db;
        uint8_t Min;
        uint8_t Max;
        bool Quiet;
    };
    const Case cases[] = {
        {-60, 128, 128, true},   // digital silence is quiet at every level
        {-90, 128, 128, true},
        {-60, 127, 128, false},
        {-40, 127, 129, true},   // r = 1, symmetric about 128
        {-40, 126, 128, false},
        {-40, 128, 130, false},
        {-48, 127, 129, true},   // r = 1 still: the quietest level that tells a step from zero
        {-49, 127, 129, false},  // r = 0: only digital silence is quiet
        {-49, 128, 128, true},
        {-20, 115, 141, true},   // r = 13
        {-20, 114, 128, false},
        {-20, 128, 142, false},
        {0, 0, 255, true},       // r = 128: everything is quiet
    };
    for (const Case& c : cases)
    {
        GraphSample g = {c.Min, c.Max, 0, 0, 0};
        DataSource src(10.0, GraphSampleVector(200, g));
        Intervals out = Detect(src, {c.Db, 1000, 100});
        Intervals expected;
        if (c.Quiet)
            expected.emplace_back(0, 2000);
        EXPECT_EQ(expected, out)
            << c.Db << " dB, " << int(c.Min) << ".." << int(c.Max);
    }
    EXPECT_EQ(1, SilenceProcessor::QuietRadius(-40));
    EXPECT_EQ(0, SilenceProcessor::QuietRadius(-60));
    // The panel's range ends where a quieter level would find digital silence only.
    EXPECT_EQ(1, SilenceProcessor::QuietRadius(kQuietestSilenceLevel));
    EXPECT_EQ(0, SilenceProcessor::QuietRadius(kQuietestSilenceLevel - 1));
}

TEST(SilenceProcessor, AllQuietDocumentEndsAtItsEnd)
{
    // 1000 ms of MPEG-1 frames at 44100 Hz: 38 whole samples of 26.12 ms.
    DataSource src(1152 * 1000.0 / 44100, GraphSampleVector(39, kQuiet));
    EXPECT_EQ((Intervals{{8, 992}}), Detect(src, {-40, 500, 200}, 1000));
}

struct RunCase
{
    const char* Name;
    GraphSampleVector Data;
    SilenceSettings Settings;
    Intervals Expected;
};

class SilenceRunTest : public ::testing::TestWithParam<RunCase>
{
};

TEST_P(SilenceRunTest, Reports)
{
    DataSource src(10.0, GetParam().Data);
    EXPECT_EQ(GetParam().Expected, Detect(src, GetParam().Settings));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SilenceRunTest,
    ::testing::Values(
        // Between two long sounds a pause needs (k - 1) x 10 ms > 500 ms.
        RunCase{"Pause51", Runs({{100, true}, {51, false}, {100, true}}), {-40, 500, 200}, {}},
        RunCase{"Pause52", Runs({{100, true}, {52, false}, {100, true}}), {-40, 500, 200}, {{1000, 520}}},
        // At the start no sound run is open: k x 10 ms > 500 ms suffices.
        RunCase{"Start51", Runs({{51, false}, {100, true}}), {-40, 500, 200}, {{0, 510}}},
        RunCase{"Start50", Runs({{50, false}, {100, true}}), {-40, 500, 200}, {}},
        // A burst splits a silence only when (k - 1) x 10 ms > 200 ms.
        RunCase{"Burst21", Runs({{100, false}, {21, true}, {100, false}}), {-40, 500, 200}, {{0, 2210}}},
        RunCase{"Burst22", Runs({{100, false}, {22, true}, {100, false}}), {-40, 500, 200}, {{0, 1000}, {1220, 1000}}},
        // A silence at the end excludes the sound run still open there.
        RunCase{"EndsInSilence", Runs({{100, true}, {80, false}}), {-40, 500, 200}, {{1000, 800}}},
        RunCase{"ShortSoundAtEnd", Runs({{100, true}, {80, false}, {5, true}}), {-40, 500, 200}, {{1000, 800}}},
        // Comparisons are strict: a silence exactly as long as the setting is not reported.
        RunCase{"ExactlyMinimal", Runs({{60, false}, {100, true}}), {-40, 600, 200}, {}}),
    [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.Name); });

// A sentence after a silence: 3 s of silence, a word, a pause, a sound, 1 s of silence, at
// 10 ms per sample and the panel's defaults (500 ms of silence, 200 ms of sound). A quiet
// stretch ends the sound run only when it itself lasts beyond the minimal silence, so after a
// shorter pause the word starts the sound; after a longer one a word shorter than the minimal
// sound stays inside the silence. Each row is also cut into two fragments inside its pause.
struct WordCase
{
    int Word;   // ms, loud
    int Pause;  // ms, quiet
    int Sound;  // ms, loud
    Intervals Expected;
};

TEST(SilenceProcessor, AShortWordBeforeAShortPauseStartsTheSound)
{
    const WordCase cases[] = {
        {150, 40, 1000, {{0, 3000}, {4190, 1000}}},
        {150, 200, 1000, {{0, 3000}, {4350, 1000}}},
        {150, 400, 1000, {{0, 3000}, {4550, 1000}}},
        {150, 500, 1000, {{0, 3000}, {4650, 1000}}},   // 50 quiet samples: not longer than 500 ms
        {150, 510, 1000, {{0, 3000}, {4660, 1000}}},   // 51: (k - 1) x 10 ms is still 500 ms
        {150, 520, 1000, {{0, 3670}, {4670, 1000}}},   // 52: the word is a noise inside the silence
        {150, 700, 1000, {{0, 3850}, {4850, 1000}}},
        {210, 40, 1000, {{0, 3000}, {4250, 1000}}},    // 21 loud samples, which alone end nothing
        {220, 600, 1000, {{0, 3000}, {3220, 600}, {4820, 1000}}},  // 22: the word ends the silence itself
        {100, 40, 70, {{0, 4210}}},                    // 200 ms from the word's first loud sample to
        {100, 40, 80, {{0, 3000}, {3220, 1000}}},      // the sound's last: one silence; 210 ms: two
    };
    const SilenceSettings settings = {-40, 500, 200};
    for (const WordCase& c : cases)
    {
        const GraphSampleVector data = Runs({{300, false}, {c.Word / 10, true}, {c.Pause / 10, false},
                                             {c.Sound / 10, true}, {100, false}});
        DataSource whole(10.0, data);
        EXPECT_EQ(c.Expected, Detect(whole, settings)) << c.Word << " / " << c.Pause << " / " << c.Sound;

        const size_t cut = size_t(300 + c.Word / 10 + c.Pause / 20);
        DataSource a(10.0, GraphSampleVector(data.begin(), data.begin() + long(cut)));
        DataSource b(10.0, GraphSampleVector(data.begin() + long(cut), data.end()));
        SilenceProcessor p;
        Intervals split;
        ASSERT_TRUE(p.GetSilenceIntervals(AudioFragmentList{{&a, 0, int(cut) * 10},
                                                            {&b, 0, int(data.size() - cut) * 10}},
                                          settings, split));
        EXPECT_EQ(c.Expected, split) << "in two fragments: " << c.Word << " / " << c.Pause << " / " << c.Sound;
    }
}

TEST(SilenceProcessor, SilenceAcrossFragmentsIsReportedOnce)
{
    DataSource a(10.0, Runs({{100, true}, {100, false}}));
    DataSource b(10.0, Runs({{100, false}, {100, true}}));
    DataSource whole(10.0, Runs({{100, true}, {200, false}, {100, true}}));
    SilenceSettings settings = {-40, 500, 200};
    SilenceProcessor p;
    Intervals split = {{-1, -1}};
    ASSERT_TRUE(p.GetSilenceIntervals(AudioFragmentList{{&a, 0, 2000}, {&b, 0, 2000}}, settings, split));
    EXPECT_EQ((Intervals{{-1, -1}, {1000, 2000}}), split);  // the caller's entries stay
    EXPECT_EQ((Intervals{{1000, 2000}}), Detect(whole, settings));

    // Fragments that start inside their sources: document time, not source time.
    Intervals inner;
    ASSERT_TRUE(p.GetSilenceIntervals(AudioFragmentList{{&a, 500, 1500}, {&b, 0, 1500}}, settings, inner));
    EXPECT_EQ((Intervals{{500, 2000}}), inner);
}

TEST(SilenceProcessor, FragmentBoundaryInsideABurstChangesNothing)
{
    // The boundary splits a short burst inside the silence: the silence keeps its start and
    // its length, as if the two fragments were one.
    DataSource a(10.0, Runs({{100, true}, {100, false}, {3, true}}));
    DataSource b(10.0, Runs({{3, true}, {100, false}, {100, true}}));
    DataSource whole(10.0, Runs({{100, true}, {100, false}, {6, true}, {100, false}, {100, true}}));
    SilenceSettings settings = {-40, 500, 200};
    SilenceProcessor p;
    Intervals split;
    ASSERT_TRUE(p.GetSilenceIntervals(AudioFragmentList{{&a, 0, 2030}, {&b, 0, 2030}}, settings, split));
    EXPECT_EQ((Intervals{{1000, 2060}}), Detect(whole, settings));
    EXPECT_EQ((Intervals{{1000, 2060}}), split);

    // A sound that begins in one fragment and goes on in the next ends the silence where it
    // began.
    DataSource c(10.0, Runs({{100, true}, {100, false}, {10, true}}));
    DataSource d(10.0, Runs({{100, true}}));
    Intervals ended;
    ASSERT_TRUE(p.GetSilenceIntervals(AudioFragmentList{{&c, 0, 2100}, {&d, 0, 1000}}, settings, ended));
    EXPECT_EQ((Intervals{{1000, 1000}}), ended);
}

TEST(SilenceProcessor, FragmentWithoutDataCountsAsSound)
{
    DataSource quiet(10.0, Runs({{200, false}}));
    DataSource empty(10.0, {});
    SilenceProcessor p;
    Intervals out;
    ASSERT_TRUE(p.GetSilenceIntervals(AudioFragmentList{{&quiet, 0, 2000}, {&empty, 0, 1000}, {&quiet, 0, 2000}},
                                      {-40, 500, 200}, out));
    EXPECT_EQ((Intervals{{0, 2000}, {3000, 2000}}), out);
}

TEST(SilenceProcessor, DataMissingAtAFragmentsEndCountsAsSilence)
{
    DataSource src(10.0, Runs({{100, true}, {60, false}}));
    EXPECT_EQ((Intervals{{1000, 1000}}), Detect(src, {-40, 500, 200}, 2000));
}

TEST(SilenceProcessor, NullAndEmptyDocuments)
{
    SilenceProcessor p;
    Intervals out = {{5, 5}};
    EXPECT_TRUE(p.GetSilenceIntervals(AudioFragmentList{}, {-40, 500, 200}, out));
    EXPECT_EQ((Intervals{{5, 5}}), out);
}

// A silence leaves room for the parts of compressed frames next to it: the part before ends
// one and a half frames (of 20 ms) after the sound, the part after starts the decoder's
// delay (30 ms) and half a frame before it; an end with no part beside it stays, and a
// silence too short for both keeps a frame and gives the end of the sound before it the
// first share.
TEST(SilenceProcessor, SilencesLeaveRoomForThePartsFrames)
{
    struct Case
    {
        const char* Name;
        GraphSampleVector Data;
        Intervals Expected;
    };
    const Case cases[] = {
        {"between sounds", Runs({{10, true}, {20, false}, {10, true}}), {{130, 130}}},
        {"at the start", Runs({{20, false}, {10, true}}), {{0, 160}}},
        {"at the end", Runs({{10, true}, {20, false}}), {{130, 170}}},
        {"everywhere", Runs({{20, false}}), {{0, 200}}},
        {"shorter than both", Runs({{10, true}, {6, false}, {10, true}}), {{130, 20}}},
        {"shorter than the end's", Runs({{10, true}, {3, false}, {10, true}}), {{110, 20}}},
    };
    for (const Case& c : cases)
    {
        DataSource src(10.0, c.Data);
        src.SetFrames(20.0, 30.0);
        EXPECT_EQ(c.Expected, Detect(src, {-40, 10, 20})) << c.Name;
    }

    // Each end takes the frames of the source it lies in.
    DataSource a(10.0, Runs({{10, true}, {10, false}}));
    DataSource b(10.0, Runs({{10, false}, {10, true}}));
    a.SetFrames(20.0, 30.0);
    b.SetFrames(40.0, 60.0);
    SilenceProcessor p;
    Intervals out;
    ASSERT_TRUE(p.GetSilenceIntervals(AudioFragmentList{{&a, 0, 200}, {&b, 0, 200}}, {-40, 50, 20}, out));
    EXPECT_EQ((Intervals{{130, 90}}), out);
}
