// MP3 draw data: coarse columns from the predecoded data, fine columns decoded under the
// view with the lead-in and fractions cut off, the optimization state per request, and the
// requests that give nothing.
#include "kernel/mp3/Mp3Controller.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>
#include <vector>

#include "base/StringConversions.h"
#include "decoderstate/Mpg123Decoder.h"
#include "kernel/mp3/PreDecoderMP3.h"
#include "support/TestSupport.h"

namespace
{
using testsupport::FixturePath;

// Tone 0-4 s in the right channel only, silence 4-8 s, tone 8-12 s in both.
const char kFixture[] = "dec-right-silence-both.mp3";
// Decoded bytes of ten of its frames (both channels), in full and with the state on.
constexpr int kTenFrames = 10 * 1152 * decoderstate::kLevelChannels;
constexpr int kTenFramesReduced = kTenFrames / 4;

class DrawProbe : public Mp3Controller
{
public:
    using Mp3Controller::CreateDecodeFramesList;
    using Mp3Controller::RemoveExtraData;

    // Bytes that decoder instance 0 gives for ten frames of the tone in its present state.
    int InstanceZeroOutputOfTenFrames()
    {
        std::list<int> frames(10);
        std::iota(frames.begin(), frames.end(), 50);
        std::vector<unsigned char> out(50000);
        std::ifstream in(FixturePath(kFixture), std::ios::binary);
        return DecodeFrames(out.data(), int(out.size()), frames, true, *GetInformer(), in,
                            m_pMpg123Decoder);
    }
};

bool Silent(const GraphSample& s) { return s.Max - s.Min < 20; }

// ---- Fine way ---------------------------------------------------------------------------

struct FineCase
{
    int from;
    int columns;
    double msPerColumn;
    int silenceStartsMs;  // -1: the whole range is tone
    bool reduced;         // optimization state on
};

class FineDrawData : public ::testing::TestWithParam<FineCase> {};

// The columns show the audio where it is: the first silent column lies where the silence
// begins (within the codec's delay), so neither the lead-in nor the head fraction is left in.
TEST_P(FineDrawData, ColumnsFollowTheAudioUnderThem)
{
    const FineCase& c = GetParam();
    DrawProbe controller;
    ASSERT_TRUE(controller.OpenFile(UTF82WSTR(FixturePath(kFixture)), true, nullptr));
    GraphSampleList out;
    const int to = c.from + int(c.columns * c.msPerColumn);
    ASSERT_TRUE(controller.GetDrawData(c.from, to, out, c.columns, c.msPerColumn));
    ASSERT_EQ(out.size(), size_t(c.columns));
    const std::vector<GraphSample> columns(out.begin(), out.end());
    // Nothing before 60 ms: the encoder's and decoder's delay is silence.
    const int firstChecked = std::max(0, int((60 - c.from) / c.msPerColumn) + 1);
    const int edge = c.silenceStartsMs < 0 ? c.columns : int((c.silenceStartsMs - c.from) / c.msPerColumn);
    const int slack = int(50 / c.msPerColumn) + 1;
    for (int i = firstChecked; i < c.columns; ++i)
    {
        if (i < edge - slack)
        {
            EXPECT_FALSE(Silent(columns[size_t(i)])) << "column " << i;
        }
        else if (i > edge + slack)
        {
            EXPECT_TRUE(Silent(columns[size_t(i)])) << "column " << i;
        }
    }
    EXPECT_EQ(controller.InstanceZeroOutputOfTenFrames(), c.reduced ? kTenFramesReduced : kTenFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FineDrawData,
    ::testing::Values(FineCase{3000, 100, 20.0, 4000, true},   // lead-in, 88 frames: 22 ms/column
                      FineCase{3500, 100, 10.0, 4000, false},  // 50 frames: 13 ms/column
                      FineCase{3900, 40, 5.0, 4000, false},
                      FineCase{3000, 67, 30.0, 4000, true},    // 30.0 still decodes
                      FineCase{0, 100, 30.0, -1, true},        // from the start, no lead-in
                      FineCase{0, 10, 10.0, -1, true},         // short: 10 trailing frames, cut
                      FineCase{150, 100, 25.0, -1, true}));    // within the first 10 frames

// ---- Coarse way -------------------------------------------------------------------------

class CoarseDrawData : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_controller.OpenFile(UTF82WSTR(FixturePath(kFixture)), false, nullptr));
        ASSERT_TRUE(m_controller.GetSampleData()->empty());
        GraphSampleVector samples;
        for (int i = 0; i < 2000; ++i)
            samples.push_back(Sample(i));
        m_controller.GetPreDecoder()->AddSamples(samples);
    }
    static GraphSample Sample(int i) { return GraphSample{uint8_t(100 - i % 50), uint8_t(150 + i % 60), 0, 0, 0}; }

    DrawProbe m_controller;
};

// FD 26.122449 ms: 100 ms columns span 3.8 samples; past the 2000th sample the last repeats.
TEST_F(CoarseDrawData, ColumnsTakeTheExtremesOfTheirSamples)
{
    GraphSampleList out = {GraphSample{1, 1, 1, 1, 1}};
    ASSERT_TRUE(m_controller.GetDrawData(0, 60000, out, 600, 100.0));
    ASSERT_EQ(out.size(), 601u);  // appended
    const std::vector<GraphSample> c(std::next(out.begin()), out.end());
    EXPECT_EQ(c[0], (GraphSample{98, 152, 0, 0, 0}));   // samples 0 to 2
    EXPECT_EQ(c[1], (GraphSample{94, 156, 0, 0, 0}));   // samples 3 to 6
    EXPECT_EQ(c[599], Sample(1999));                    // 2293 and on: past the end
    EXPECT_EQ(c[550], Sample(1999));

    // Columns narrower than a sample copy the sample they start in.
    out.clear();
    ASSERT_TRUE(m_controller.GetDrawData(1000, 1100, out, 10, 40.0));
    ASSERT_EQ(out.size(), 10u);
    EXPECT_EQ(out.front(), Sample(38));  // 1000 / 26.12 = 38.3, 1010 / 26.12 = 38.7

    // 30.01 ms per column uses the predecoded data, 30.0 decodes (the levels of the tones of
    // both channels).
    out.clear();
    ASSERT_TRUE(m_controller.GetDrawData(9000, 9600, out, 20, 30.01));
    for (const GraphSample& s : out)
        EXPECT_GE(s.Min, 51);
    out.clear();
    ASSERT_TRUE(m_controller.GetDrawData(9000, 9600, out, 20, 30.0));
    for (const GraphSample& s : out)
        EXPECT_LT(s.Min, 60) << int(s.Min);
}

TEST_F(CoarseDrawData, RequestsThatGiveNothing)
{
    GraphSampleList out;
    EXPECT_TRUE(m_controller.GetDrawData(0, 1000, out, 0, 100.0));
    EXPECT_TRUE(m_controller.GetDrawData(0, 1000, out, 0, 10.0));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(m_controller.GetDrawData(0, 1000, out, -1, 100.0));
    // Wholly past the last frame: nothing decodes.
    EXPECT_FALSE(m_controller.GetDrawData(20000, 21000, out, 100, 10.0));
    // Partly past it: the output ends with the file.
    EXPECT_TRUE(m_controller.GetDrawData(11500, 13500, out, 100, 20.0));
    EXPECT_GT(out.size(), 0u);
    EXPECT_LE(out.size(), 100u);
    out.clear();
    m_controller.CloseFile();
    EXPECT_FALSE(m_controller.GetDrawData(0, 1000, out, 10, 100.0));
    EXPECT_FALSE(m_controller.GetDrawData(0, 1000, out, 10, 10.0));
    EXPECT_TRUE(out.empty());
}

// The Part's example at FD 26.122449 ms: 776 frames over 1000 columns is 20.27 ms per
// column (state on), 585 frames is 15.28, truncated 15 (state off).
TEST_F(CoarseDrawData, FrameListsSetTheOptimizationStateOfInstanceZero)
{
    std::list<int> frames;
    m_controller.CreateDecodeFramesList(frames, 1990, 776, 1000);
    ASSERT_EQ(frames.size(), 776u);
    EXPECT_EQ(frames.front(), 1990);
    EXPECT_EQ(frames.back(), 2765);
    EXPECT_EQ(m_controller.InstanceZeroOutputOfTenFrames(), kTenFramesReduced);
    frames.clear();
    m_controller.CreateDecodeFramesList(frames, 1990, 585, 1000);
    EXPECT_EQ(m_controller.InstanceZeroOutputOfTenFrames(), kTenFrames);
}

struct CutCase
{
    int size;
    int frames;
    bool leadIn;
    bool trailing;
    double head;
    double tail;
    int expectedSize;
    int firstByte;  // index into the input of the first byte kept
};

class RemoveExtraDataCuts : public ::testing::TestWithParam<CutCase> {};

// Sizes in bytes of two channels; the cuts are whole sample frames (two bytes), fractions
// rounded half up in sample frames.
TEST_P(RemoveExtraDataCuts, CutsWholeFramesAndFractionsRoundedHalfUp)
{
    const CutCase& c = GetParam();
    DrawProbe controller;
    std::vector<unsigned char> pcm(size_t(c.size));
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<unsigned char>(i * 13 + i / 256);
    const std::vector<unsigned char> original = pcm;
    int size = c.size;
    controller.RemoveExtraData(pcm.data(), size, c.frames, c.leadIn, c.trailing, c.head, c.tail);
    ASSERT_EQ(size, c.expectedSize);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + size, original.begin() + c.firstByte));
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, RemoveExtraDataCuts,
    ::testing::Values(CutCase{5760, 20, true, false, 0.0, 0.0, 2880, 2880},
                      CutCase{5760, 20, false, true, 0.0, 0.0, 2880, 0},
                      CutCase{5760, 20, true, true, 0.0, 0.0, 2880, 2880},   // the second cut would empty it
                      CutCase{2880, 10, true, false, 0.0, 0.0, 2880, 0},     // a cut of everything is skipped
                      CutCase{5760, 20, true, false, 0.5, 0.25, 2880 - 144 - 72, 2880 + 144},
                      CutCase{2880, 10, false, false, 0.0034, 0.0, 2880 - 0, 0},  // 0.49 sample: nothing
                      CutCase{2880, 10, false, false, 0.00348, 0.0, 2878, 2},     // 0.501 sample: one
                      CutCase{1000, 3, false, false, 0.5, 0.5, 1000 - 166 - 166, 166},  // 83.3 samples
                      CutCase{1001, 3, false, false, 0.5, 0.0, 1001 - 166, 166}));      // a byte past the last sample
}  // namespace
