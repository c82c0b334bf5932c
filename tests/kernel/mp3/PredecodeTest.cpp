// Four-thread predecode: agreement with a one-thread run, levels that follow the audio,
// frame ranges and block lists, quarters that fail, threads that cannot start, cancellation,
// small and damaged files. (Suites are named Predecode* so that the ThreadSanitizer run
// picks them up.)
#include "kernel/mp3/PreDecoderMP3.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <sstream>
#include <thread>

#include "base/StringConversions.h"
#include "decoderstate/Mpg123Decoder.h"
#include "kernel/mp3/CMP3Info.h"
#include "kernel/mp3/Mp3Controller.h"
#include "kernel/silence/SilenceProcessor.h"
#include "support/MessageRecorder.h"
#include "support/Mp3Bytes.h"
#include "support/TestSupport.h"

namespace
{
using testsupport::FixturePath;

const char kFixture[] = "dec-right-silence-both.mp3";

struct DecoderDeleter
{
    void operator()(Mpg123Decoder* d) const { Mp3Controller::RemoveMP3Decoder(d); }
};

class RecordingProgress : public IProgress
{
public:
    int GetPos() override { return m_pos; }
    void SetPos(int pos, bool) override
    {
        if (pos < m_pos)
            m_wentBack = true;
        m_pos = pos;
    }
    int m_pos = 0;
    bool m_wentBack = false;
};

// The four ranges of a table of n frames.
std::vector<int> Bounds(int n) { return {0, n / 4, n / 2, 3 * n / 4, n}; }

// The same algorithm on the calling thread: each range with a fresh decoder of its own,
// appended in order.
GraphSampleVector OneThreadRun(Mp3Controller& controller)
{
    const std::vector<int> b = Bounds(controller.GetInformer()->GetFramesCount());
    GraphSampleVector all;
    for (int i = 0; i < 4; ++i)
    {
        std::unique_ptr<Mpg123Decoder, DecoderDeleter> decoder(Mp3Controller::CreateMP3Decoder(i));
        PreDecoderMP3 p(&controller, controller.GetInformer(), decoder.get());
        decoder->SetOptimizationState(decoder->Handle, 1);
        p.CreatePreDecodedData(b[size_t(i)], b[size_t(i) + 1], decoder.get());
        all.insert(all.end(), p.GetPredecodedData().begin(), p.GetPredecodedData().end());
    }
    return all;
}

TEST(Predecode, FourThreadRunEqualsOneThreadRunAndReportsProgress)
{
    Mp3Controller controller;
    RecordingProgress progress;
    ASSERT_TRUE(controller.OpenFile(UTF82WSTR(FixturePath(kFixture)), true, &progress));
    const int n = controller.GetInformer()->GetFramesCount();
    ASSERT_GT(n, 400);
    const GraphSampleVector& data = *controller.GetSampleData();
    ASSERT_EQ(data.size(), size_t(n - 1));
    EXPECT_EQ(data, OneThreadRun(controller));
    // A worker's feed goes on across its blocks and its first block is fed with the frames
    // before it, so the blocks and the quarters join seamlessly: the data equals one pass over
    // the whole table on one thread.
    std::unique_ptr<Mpg123Decoder, DecoderDeleter> decoder(Mp3Controller::CreateMP3Decoder(1));
    decoder->SetOptimizationState(decoder->Handle, 1);
    PreDecoderMP3 whole(&controller, controller.GetInformer(), decoder.get());
    ASSERT_TRUE(whole.CreatePreDecodedData(0, n, decoder.get()));
    EXPECT_EQ(data, whole.GetPredecodedData());
    EXPECT_EQ(controller.GetSampleLength(), controller.GetFileInfo()->FrameDuration);
    // The scan's stage, then the predecode's.
    EXPECT_EQ(progress.m_pos, 200);
    EXPECT_FALSE(progress.m_wentBack);

    // Opened again, the controller keeps its data and does not predecode again.
    controller.CloseFile();
    ASSERT_TRUE(controller.OpenFile(UTF82WSTR(FixturePath(kFixture)), true, nullptr));
    EXPECT_EQ(controller.GetSampleData()->size(), size_t(n - 1));
}

// Counts the reports that the opening thread makes inside the predecode's stage (between the
// scan's end at 100 and the predecode's end at 200), and any other thread's.
class OpeningThreadProgress : public IProgress
{
public:
    int GetPos() override { return m_pos.load(); }
    void SetPos(int pos, bool) override
    {
        if (std::this_thread::get_id() != m_owner)
        {
            ++m_otherThreads;
            m_pos.store(pos);
            return;
        }
        if (pos < m_pos.load())
            m_wentBack = true;
        if (pos > 100 && pos < 200)
            ++m_duringPredecode;
        m_pos.store(pos);
    }
    const std::thread::id m_owner = std::this_thread::get_id();
    std::atomic<int> m_pos{0};
    std::atomic<int> m_otherThreads{0};
    int m_duringPredecode = 0;
    bool m_wentBack = false;
};

// While the four threads decode a long file, the thread that opens it reports to its sink at
// every poll of the joins (a window repaints on these reports); the workers report nothing.
TEST(Predecode, OpeningThreadReportsWhileTheWorkersRun)
{
    const int frames = 4 * 3600 * 16000 / 576;  // four hours of the small frames
    const std::vector<uint8_t> bytes = mp3bytes::LongSmallFrames(4 * 3600);
    testsupport::ScopedTempDir dir;
    const std::string path = dir.File("long.mp3");
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));

    Mp3Controller controller;
    OpeningThreadProgress progress;
    ASSERT_TRUE(controller.OpenFile(UTF82WSTR(path), true, &progress));
    EXPECT_EQ(controller.GetSampleData()->size(), size_t(frames - 1));
    EXPECT_GT(progress.m_duringPredecode, 0);
    EXPECT_EQ(progress.m_otherThreads.load(), 0);
    EXPECT_FALSE(progress.m_wentBack);
    EXPECT_EQ(progress.m_pos.load(), 200);
}

// Tone 0-4 s in the right channel only, silence 4-8 s, tone 8-12 s in both channels: the
// levels hear every channel. Frames are 26.12 ms: the silence covers frames 154 to 305.
TEST(Predecode, LevelsHearEveryChannel)
{
    Mp3Controller controller;
    ASSERT_TRUE(controller.OpenFile(UTF82WSTR(FixturePath(kFixture)), true, nullptr));
    const GraphSampleVector& data = *controller.GetSampleData();
    ASSERT_GT(data.size(), 440u);
    for (size_t i = 0; i < data.size(); ++i)
    {
        const GraphSample& s = data[i];
        EXPECT_EQ(s.Reserved1 | s.Reserved2 | s.Reserved3, 0);
        if (i >= 160 && i < 300)
        {
            EXPECT_GE(s.Min, 126) << "frame " << i;
            EXPECT_LE(s.Max, 130) << "frame " << i;
        }
        else if (i >= 5 && i < 150)
        {
            // The right channel's tone at -3 dB at its own level (a mix would halve it).
            EXPECT_LT(s.Min, 45) << "frame " << i;
            EXPECT_GT(s.Max, 210) << "frame " << i;
        }
        else if (i >= 310 && i < 440)
        {
            EXPECT_LT(s.Min, 45) << "frame " << i;
            EXPECT_GT(s.Max, 210) << "frame " << i;
        }
    }
}

// 0-2 s a tone whose right channel is its left one inverted, 2-4 s the tone in the left
// channel only, 4-6 s silence, 6-8 s the tone in both channels alike (-12 dBFS, about 32
// steps from the zero line). The levels are those of the louder channel: the same for the
// three sounding stretches, where a mix of the channels gives the zero line for the first and
// half the level for the second; the waveform decoded at fine zoom shows the same.
class PredecodeChannels : public ::testing::TestWithParam<const char*> {};

TEST_P(PredecodeChannels, OppositePhaseAndOneChannelKeepTheirLevel)
{
    Mp3Controller controller;
    ASSERT_TRUE(controller.OpenFile(UTF82WSTR(FixturePath(GetParam())), true, nullptr));
    const GraphSampleVector& data = *controller.GetSampleData();
    ASSERT_GT(data.size(), 300u);
    // Frames of 26.12 ms, a few frames off each edge: [first, end) of each stretch.
    struct Stretch
    {
        const char* name;
        size_t first;
        size_t end;
    };
    const Stretch sounds[] = {{"opposite phase", 5, 72}, {"left only", 82, 148}, {"both alike", 236, 300}};
    auto mean = [&](const Stretch& s, bool max) {
        double sum = 0;
        for (size_t i = s.first; i < s.end; ++i)
            sum += max ? data[i].Max : data[i].Min;
        return sum / double(s.end - s.first);
    };
    const double bothMax = mean(sounds[2], true);
    const double bothMin = mean(sounds[2], false);
    EXPECT_NEAR(bothMax, 158, 3);
    EXPECT_NEAR(bothMin, 97, 3);
    for (const Stretch& s : sounds)
    {
        for (size_t i = s.first; i < s.end; ++i)
        {
            EXPECT_GE(data[i].Max, 150) << s.name << ", frame " << i;
            EXPECT_LE(data[i].Min, 106) << s.name << ", frame " << i;
        }
        EXPECT_NEAR(mean(s, true), bothMax, 1.0) << s.name;
        EXPECT_NEAR(mean(s, false), bothMin, 1.0) << s.name;
    }
    for (size_t i = 158; i < 225; ++i)
    {
        EXPECT_GE(data[i].Min, 127) << "silence, frame " << i;
        EXPECT_LE(data[i].Max, 129) << "silence, frame " << i;
    }

    GraphSampleList fine;
    ASSERT_TRUE(controller.GetDrawData(500, 1500, fine, 100, 10.0));
    ASSERT_EQ(fine.size(), 100u);
    for (const GraphSample& g : fine)
    {
        EXPECT_GE(g.Max, 150);
        EXPECT_LE(g.Min, 106);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, PredecodeChannels,
                         ::testing::Values("levels-opposite-left-both-8s-joint.mp3",
                                           "levels-opposite-left-both-8s-stereo.mp3"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             return std::string(std::strstr(i.param, "joint") ? "Joint" : "Stereo");
                         });

// ---- Frame lists ------------------------------------------------------------------------

struct ListCase
{
    int frames;  // in the table
    int first;
    int last;
    int block;
    int start;   // first listed frame
    int count;   // listed frames
    bool more;
};

class PredecodeFrameLists : public ::testing::TestWithParam<ListCase> {};

TEST_P(PredecodeFrameLists, ListBlocksOfAHundredFramesAndNeverTheLastFrame)
{
    const ListCase& c = GetParam();
    CMP3Info info;
    info.m_FrameOffsets.resize(size_t(c.frames));
    std::iota(info.m_FrameOffsets.begin(), info.m_FrameOffsets.end(), 0);
    PreDecoderMP3 p(nullptr, &info, nullptr);
    std::list<int> frames = {-7};
    EXPECT_EQ(p.CreatePreDecodeFramesList(frames, c.block, c.first, c.last), c.more);
    ASSERT_EQ(frames.front(), -7);
    frames.pop_front();
    std::list<int> expected(size_t(c.count));
    std::iota(expected.begin(), expected.end(), c.start);
    EXPECT_EQ(frames, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, PredecodeFrameLists,
    ::testing::Values(ListCase{1000, 0, 250, 0, 0, 100, true}, ListCase{1000, 0, 250, 1, 100, 100, true},
                      ListCase{1000, 0, 250, 2, 200, 50, false}, ListCase{1000, 0, 250, 3, 300, 0, false},
                      ListCase{1000, 500, 750, 2, 700, 50, false},
                      ListCase{1000, 750, 1000, 1, 850, 100, true},
                      ListCase{1000, 750, 1000, 2, 950, 49, false},  // 998 is the last listed
                      ListCase{3, 0, 1, 0, 0, 1, false}, ListCase{3, 1, 2, 0, 1, 1, false},
                      ListCase{3, 2, 3, 0, 2, 0, false},             // frame 2 is the last
                      ListCase{3, 0, 0, 0, 0, 0, false}, ListCase{1000, -1, 5, 0, 0, 0, false}));

// ---- Files of a few frames --------------------------------------------------------------

class PredecodeSmallFiles : public ::testing::TestWithParam<int> {};

// The first k frames of the fixture, cut at a frame boundary: k - 1 samples.
TEST_P(PredecodeSmallFiles, HoldOneSampleLessThanFrames)
{
    const int k = GetParam();
    CMP3Info info;
    ASSERT_TRUE(info.Open(UTF82WSTR(FixturePath(kFixture)), 0, true, nullptr));
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(FixturePath(kFixture));
    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(
        dir.File("small.mp3"), std::vector<uint8_t>(bytes.begin() + info.GetFramePointer(100),
                                                    bytes.begin() + info.GetFramePointer(100 + k))));
    Mp3Controller controller;
    ASSERT_TRUE(controller.OpenFile(dir.FileW("small.mp3"), true, nullptr));
    ASSERT_EQ(controller.GetInformer()->GetFramesCount(), k);
    EXPECT_EQ(controller.GetSampleData()->size(), size_t(k - 1));
}

INSTANTIATE_TEST_SUITE_P(Frames, PredecodeSmallFiles, ::testing::Values(1, 2, 3, 4, 5, 11));

// ---- Failures -----------------------------------------------------------------------------

class PredecodeFailedQuarter : public ::testing::TestWithParam<int> {};

// One worker's file does not open: its quarter holds the zero line, every other sample stays
// where it belongs.
TEST_P(PredecodeFailedQuarter, IsFilledWithTheZeroLine)
{
    Mp3Controller reference;
    ASSERT_TRUE(reference.OpenFile(UTF82WSTR(FixturePath(kFixture)), true, nullptr));
    const GraphSampleVector expected = *reference.GetSampleData();

    PreDecoderMP3::FailFileOpenForTesting(GetParam());
    Mp3Controller controller;
    const bool opened = controller.OpenFile(UTF82WSTR(FixturePath(kFixture)), true, nullptr);
    PreDecoderMP3::FailFileOpenForTesting(0);
    ASSERT_TRUE(opened);
    const GraphSampleVector& data = *controller.GetSampleData();
    ASSERT_EQ(data.size(), expected.size());
    const std::vector<int> b = Bounds(controller.GetInformer()->GetFramesCount());
    int filled = 0;
    for (size_t q = 0; q < 4; ++q)
    {
        const size_t end = std::min(size_t(b[q + 1]), data.size());
        bool same = true;
        bool filler = true;
        for (size_t i = size_t(b[q]); i < end; ++i)
        {
            same = same && data[i] == expected[i];
            filler = filler && data[i] == kFillerSample;
        }
        EXPECT_TRUE(same || filler) << "quarter " << q;
        filled += !same && filler;
    }
    EXPECT_EQ(filled, 1);
}

INSTANTIATE_TEST_SUITE_P(Worker, PredecodeFailedQuarter, ::testing::Values(1, 2, 3, 4));

class PredecodeThreadStart : public ::testing::TestWithParam<int> {};

// The nth of the four threads cannot start: the message, the workers already started are
// waited for, no data, and the open still succeeds; coarse draw data shows the zero line.
TEST_P(PredecodeThreadStart, FailureShowsTheMessageAndLeavesNoData)
{
    testsupport::MessageRecorder messages;
    PreDecoderMP3::FailThreadStartForTesting(GetParam());
    Mp3Controller controller;
    const bool opened = controller.OpenFile(UTF82WSTR(FixturePath(kFixture)), true, nullptr);
    PreDecoderMP3::FailThreadStartForTesting(0);
    EXPECT_TRUE(opened);
    EXPECT_EQ(messages.Messages(), std::vector<std::wstring>{L"Unable to create a predecode thread."});
    EXPECT_TRUE(controller.GetSampleData()->empty());
    GraphSampleList columns;
    EXPECT_TRUE(controller.GetDrawData(0, 12000, columns, 40, 300.0));
    EXPECT_EQ(columns, GraphSampleList(40, kFillerSample));
}

INSTANTIATE_TEST_SUITE_P(Thread, PredecodeThreadStart, ::testing::Values(1, 2, 3, 4));

class CancellablePredecoder : public PreDecoderMP3
{
public:
    using PreDecoderMP3::PreDecoderMP3;
    boost::mutex& TerminateMutex() { return m_TerminateMutex; }
    bool StateLockFree()
    {
        if (!m_StateMutex.try_lock())
            return false;
        m_StateMutex.unlock();
        return true;
    }
};

// A cancellation seen at the first block ends the worker through the exception path; the
// state lock is free again and the predecoder does not run twice.
TEST(Predecode, CancelledWorkerReleasesItsStateLock)
{
    Mp3Controller controller;
    ASSERT_TRUE(controller.OpenFile(UTF82WSTR(FixturePath(kFixture)), false, nullptr));
    std::unique_ptr<Mpg123Decoder, DecoderDeleter> decoder(Mp3Controller::CreateMP3Decoder(1));
    CancellablePredecoder p(&controller, controller.GetInformer(), decoder.get());
    p.SetFramesRange(0, controller.GetInformer()->GetFramesCount());
    EXPECT_TRUE(p.TimedJoin(100));  // no thread yet
    EXPECT_TRUE(p.StateLockFree());
    {
        boost::lock_guard<boost::mutex> cancel(p.TerminateMutex());
        ASSERT_TRUE(p.Run());
        p.Wait();
    }
    EXPECT_TRUE(p.StateLockFree());
    EXPECT_EQ(p.GetSampleCount(), 0);
    EXPECT_FALSE(p.Run());
    EXPECT_TRUE(p.TimedJoin(100));
}

TEST(Predecode, MinMaxIsClippedToTheDataAndKeepsItsValuePastIt)
{
    PreDecoderMP3 p(nullptr, nullptr, nullptr);
    EXPECT_EQ(p.GetMinMax(0, 1), std::make_pair(-1, -1));
    GraphSampleVector samples;
    for (uint8_t i = 0; i < 8; ++i)
        samples.push_back(GraphSample{uint8_t(100 - i * 10), uint8_t(130 + i), 0, 0, 0});
    p.AddSamples(samples);
    p.AddSamples(GraphSampleVector());
    ASSERT_EQ(p.GetSampleCount(), 8);
    EXPECT_EQ(p.GetMinMax(5, 10), std::make_pair(30, 137));
    EXPECT_EQ(p.GetMinMax(8, 1), std::make_pair(30, 137));
    EXPECT_EQ(p.GetMinMax(1, 2), std::make_pair(80, 132));
    EXPECT_EQ(p.GetMinMax(-1, 3), std::make_pair(80, 132));  // a negative index is past the data
    EXPECT_EQ(p.GetMinMax(0, 0x7FFFFFFF), std::make_pair(30, 137));
    EXPECT_EQ(p.GetMinMax(0, p.GetSampleCount()), std::make_pair(30, 137));
}

// ---- Damaged files ----------------------------------------------------------------------

enum class Damage
{
    RandomMainData,
    TruncatedLastFrame
};

class PredecodeDamagedFile : public ::testing::TestWithParam<Damage> {};

// Random bytes after every frame's side information, or a last frame cut short: whatever the
// decoder makes of it, one sample per frame but the last, and draw data at both zooms.
TEST_P(PredecodeDamagedFile, StillGivesOneSamplePerFrame)
{
    CMP3Info info;
    ASSERT_TRUE(info.Open(UTF82WSTR(FixturePath(kFixture)), 0, true, nullptr));
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(FixturePath(kFixture));
    const int n = info.GetFramesCount();
    if (GetParam() == Damage::RandomMainData)
    {
        std::mt19937 random(1234);
        for (int f = 0; f < n; ++f)
        {
            const size_t begin = size_t(info.GetFramePointer(f)) + 36;
            const size_t end = f + 1 < n ? size_t(info.GetFramePointer(f + 1)) : bytes.size();
            for (size_t i = begin; i < end; ++i)
                bytes[i] = static_cast<uint8_t>(random());
        }
    }
    else
    {
        bytes.resize(size_t(info.GetFramePointer(n - 1)) + 200);
    }
    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("damaged.mp3"), bytes));
    Mp3Controller controller;
    ASSERT_TRUE(controller.OpenFile(dir.FileW("damaged.mp3"), true, nullptr));
    ASSERT_EQ(controller.GetInformer()->GetFramesCount(), n);
    EXPECT_EQ(controller.GetSampleData()->size(), size_t(n - 1));
    GraphSampleList coarse;
    EXPECT_TRUE(controller.GetDrawData(0, 12000, coarse, 100, 120.0));
    EXPECT_EQ(coarse.size(), 100u);
    GraphSampleList fine;
    controller.GetDrawData(11000, 12500, fine, 100, 15.0);
    EXPECT_LE(fine.size(), 100u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PredecodeDamagedFile,
                         ::testing::Values(Damage::RandomMainData, Damage::TruncatedLastFrame));

// The silences ffmpeg's silencedetect finds at -40 dB lasting 0.3 s, as (start, end) in ms.
std::vector<std::pair<int, int>> FfmpegSilences(const std::string& path)
{
    std::string out;
    testsupport::RunCommand("ffmpeg -nostdin -hide_banner -i " + testsupport::ShellQuote(path) +
                                " -af silencedetect=n=-40dB:d=0.3 -f null -",
                            &out);
    std::vector<std::pair<int, int>> silences;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
    {
        const size_t start = line.find("silence_start: ");
        const size_t end = line.find("silence_end: ");
        if (start != std::string::npos)
            silences.emplace_back(static_cast<int>(std::stod(line.substr(start + 15)) * 1000), -1);
        else if (end != std::string::npos && !silences.empty())
            silences.back().second = static_cast<int>(std::stod(line.substr(end + 13)) * 1000);
    }
    return silences;
}

// After a stretch of zeroed bytes (an unfinished download) the levels follow the sound
// again within a few frames, as decoders do: silence detection agrees with ffmpeg's.
TEST(PredecodeDamaged, LevelsResumeRightAfterZeroedHoles)
{
    const std::string path = FixturePath("mp3-zeroed-holes.mp3");
    Mp3Controller controller;
    ASSERT_TRUE(controller.OpenFile(UTF82WSTR(path), true, nullptr));
    const GraphSampleVector& data = *controller.GetSampleData();
    ASSERT_GT(data.size(), 300u);
    SilenceProcessor silence;
    SilenceProcessor::IntervalList ours;
    silence.GetSilenceIntervals(data.data(), data.data() + data.size(),
                                controller.GetFileInfo()->FrameDuration, {-40, 300, 50}, ours);
    const std::vector<std::pair<int, int>> theirs = FfmpegSilences(path);
    ASSERT_EQ(theirs.size(), 2u);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i)
    {
        EXPECT_NEAR(ours[i].first, theirs[i].first, 100) << i;
        EXPECT_NEAR(ours[i].first + ours[i].second, theirs[i].second, 100) << i;
    }
}
}  // namespace
