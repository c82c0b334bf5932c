// Condensing of extracted chunks into GraphSamples, and the extractor's accessors.
#include "kernel/platform/AudioExtractor.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace
{
/// A chunk whose samples make every share's lowest and highest level easy to tell apart.
std::vector<int8_t> Chunk(int length)
{
    std::vector<int8_t> data(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        data[static_cast<size_t>(i)] = static_cast<int8_t>(((i * 37) % 255) - 127);
    return data;
}
}  // namespace

struct CondenseCase
{
    int length;
    int count;
};

class CreateSamples : public ::testing::TestWithParam<CondenseCase>
{
};

// Sample i belongs to share trunc(i / (length / count)): each GraphSample holds the lowest
// and highest level (sample + 128) of its share.
TEST_P(CreateSamples, OneGraphSamplePerEqualShare)
{
    const CondenseCase& c = GetParam();
    const std::vector<int8_t> data = Chunk(c.length);
    GraphSampleVector out = {kFillerSample, kFillerSample, kFillerSample, kFillerSample, kFillerSample,
                             kFillerSample, kFillerSample};
    ASSERT_TRUE(AudioExtractor::CreateSamples(data.data(), c.length, out, c.count));
    ASSERT_EQ(out.size(), static_cast<size_t>(c.count));
    const double step = static_cast<double>(c.length) / c.count;
    std::vector<uint8_t> lo(static_cast<size_t>(c.count), 255), hi(static_cast<size_t>(c.count), 0);
    for (int i = 0; i < c.length; ++i)
    {
        size_t share = std::min(static_cast<size_t>(i / step), static_cast<size_t>(c.count - 1));
        uint8_t level = static_cast<uint8_t>(data[static_cast<size_t>(i)] + 128);
        lo[share] = std::min(lo[share], level);
        hi[share] = std::max(hi[share], level);
    }
    for (int k = 0; k < c.count; ++k)
    {
        EXPECT_EQ(out[static_cast<size_t>(k)].Min, lo[static_cast<size_t>(k)]) << k;
        EXPECT_EQ(out[static_cast<size_t>(k)].Max, hi[static_cast<size_t>(k)]) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Chunks, CreateSamples,
                         ::testing::Values(CondenseCase{4096, 4}, CondenseCase{3000, 2}, CondenseCase{1024, 1},
                                           CondenseCase{2047, 1}, CondenseCase{5, 5}, CondenseCase{4096, 3}));

TEST(CreateSamples, ShortAndEmptyChunks)
{
    const std::vector<int8_t> data = Chunk(1000);
    GraphSampleVector out = {kFillerSample};
    // Fewer than 1024 frames: no GraphSample (count 0), but the call succeeds.
    EXPECT_TRUE(AudioExtractor::CreateSamples(data.data(), 1000, out, 1000 / 1024));
    EXPECT_TRUE(out.empty());
    out = {kFillerSample};
    EXPECT_FALSE(AudioExtractor::CreateSamples(data.data(), 0, out, 4));
    EXPECT_EQ(out.size(), 1u);
    // Silence is the zero line.
    const std::vector<int8_t> silence(4096, 0);
    ASSERT_TRUE(AudioExtractor::CreateSamples(silence.data(), 4096, out, 4));
    EXPECT_EQ(out, GraphSampleVector(4, kFillerSample));
}

TEST(AudioExtractor, IndexesClampToTheLastSample)
{
    AudioExtractor none;
    EXPECT_EQ(none.GetFileSampleRate(), 44100);
    EXPECT_EQ(none.GetFileChannelCount(), 2);
    EXPECT_EQ(none.GetSampleCount(), 0);
    EXPECT_EQ(*none.GetSampleByIndex(0), kFillerSample);
    EXPECT_FALSE(none.EtractAudioFromFile(testsupport::FixturePathW("aac-noaudio.m4a")));
    EXPECT_EQ(none.GetSampleCount(), 0);

    AudioExtractor ex;
    ASSERT_TRUE(ex.EtractAudioFromFile(testsupport::FixturePathW("aac-48k-mono.m4a")));
    EXPECT_EQ(ex.GetFileSampleRate(), 48000);
    EXPECT_EQ(ex.GetFileChannelCount(), 1);
    const GraphSampleVector& s = *ex.GetSamples();
    ASSERT_GT(s.size(), 2u);
    EXPECT_EQ(ex.GetSampleCount(), static_cast<int>(s.size()));
    EXPECT_EQ(ex.GetFileDuration(), static_cast<int>(s.size() * 0.023219954648526078 * 1000.0));
    EXPECT_EQ(ex.GetSampleByIndex(1), &s[1]);
    EXPECT_EQ(ex.GetSampleByIndex(ex.GetSampleCount()), &s.back());
    EXPECT_EQ(ex.GetSampleByIndex(-1), &s.back());
}
