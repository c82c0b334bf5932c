// Condensing of extracted chunks into GraphSamples, the extractor's accessors, and the
// predecoded data of several decoders against one decoder's.
#include "kernel/platform/AudioExtractor.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/AudioFragment.h"
#include "base/SilenceSettings.h"
#include "base/StringConversions.h"
#include "kernel/platform/AACController.h"
#include "kernel/platform/MovieAudioExtraction.h"
#include "kernel/silence/SilenceProcessor.h"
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

// A tone whose right channel is its left one inverted, between two silences of 3 s: the
// levels are those of the lowest and the highest channel, so the tone keeps its level (a mix
// of the channels is the zero line) and silence detection finds the two silences alone, as
// it does in the WAV. At the output rate and through a change of rate, on one decoder and on
// several.
TEST(AudioExtractor, OppositeChannelsKeepTheirLevel)
{
    if (!testsupport::HaveTool("sox") || !testsupport::HaveTool("ffmpeg"))
        GTEST_SKIP() << "sox and ffmpeg are needed";
    testsupport::ScopedTempDir dir;
    const std::string wav = dir.File("opposite.wav");
    ASSERT_EQ(0, testsupport::RunCommand("sox -n -r 44100 -b 16 -c 2 " + testsupport::ShellQuote(wav) +
                                         " synth 4 sine 440 vol 0.25 remix 1 1i pad 3 3"));
    for (const int rate : {44100, 32000})
    {
        const std::string m4a = dir.File("opposite-" + std::to_string(rate) + ".m4a");
        ASSERT_EQ(0, testsupport::RunCommand("ffmpeg -nostdin -v error -y -i " + testsupport::ShellQuote(wav) +
                                             " -ar " + std::to_string(rate) + " -c:a aac -b:a 128k " +
                                             testsupport::ShellQuote(m4a)));
        AACController ctrl;
        ASSERT_TRUE(ctrl.OpenFile(UTF82WSTR(m4a), true, nullptr));
        SilenceProcessor p;
        SilenceProcessor::IntervalList found;
        p.GetSilenceIntervals(AudioFragmentList{{&ctrl, 0, static_cast<int>(ctrl.GetFileInfo()->Length)}},
                              SilenceSettings{-40, 500, 200}, found);
        ASSERT_EQ(2u, found.size()) << rate;
        // Narrowed by the room the parts next to them need: the decoder's transient before
        // the tone, a frame after it.
        EXPECT_NEAR(0, found[0].first, 50);
        EXPECT_NEAR(ctrl.GetCleanStart(3000), found[0].first + found[0].second, 50);
        EXPECT_NEAR(ctrl.GetCleanEnd(7000), found[1].first, 50);
        EXPECT_NEAR(10000, found[1].first + found[1].second, 50);
        for (const int threads : {1, MovieAudioExtraction::kDecodeThreads})
        {
            AudioExtractor ex;
            ASSERT_TRUE(ex.EtractAudioFromFile(UTF82WSTR(m4a), threads, 16));
            // The tone's levels: a quarter of full scale both ways.
            const GraphSample& tone = (*ex.GetSamples())[ex.GetSamples()->size() / 2];
            EXPECT_NEAR(128 - 32, tone.Min, 3) << rate << " Hz, " << threads << " decoders";
            EXPECT_NEAR(128 + 32, tone.Max, 3) << rate << " Hz, " << threads << " decoders";
        }
    }
}

// --- Several decoders -------------------------------------------------------------------

struct SplitCase
{
    const char* file;
    int threads;              ///< decoders the extraction runs on
    bool noiseSubstitution;   ///< the stream uses perceptual noise substitution
};

class SplitExtraction : public ::testing::TestWithParam<SplitCase>
{
};

/// The largest difference of a level that substituted noise of another seed has shown.
const int kNoiseLevels = 4;

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.file; }

// Runs of units decoded apart, each after one unit of pre-roll, give one decoder's data, byte
// for byte; with noise substitution, whose generator runs over the whole stream, the units
// that substitute noise differ by a few levels (no more than 4 in the fixtures and in an hour
// of noise; in one run length or the other) and the silences found are the same. Main profile and long-term prediction keep
// one decoder, also where only the decoders find the profile (ADTS). Runs of 16 units split the short fixtures many times; the default runs of 256
// units a few times.
TEST_P(SplitExtraction, GivesOneDecodersData)
{
    const SplitCase& c = GetParam();
    const std::wstring path = testsupport::FixturePathW(c.file);
    AudioExtractor one;
    ASSERT_TRUE(one.EtractAudioFromFile(path, 1, MovieAudioExtraction::kRunUnits));
    EXPECT_EQ(one.GetDecodeThreads(), 1);
    const GraphSampleVector& reference = *one.GetSamples();
    ASSERT_GT(reference.size(), 100u);

    size_t differing = 0;  // over both run lengths
    for (int runUnits : {16, MovieAudioExtraction::kRunUnits})
    {
        AudioExtractor split;
        ASSERT_TRUE(split.EtractAudioFromFile(path, 4, runUnits)) << runUnits;
        EXPECT_EQ(split.GetDecodeThreads(), c.threads) << runUnits;
        EXPECT_EQ(split.GetFileSampleRate(), one.GetFileSampleRate());
        EXPECT_EQ(split.GetFileChannelCount(), one.GetFileChannelCount());
        const GraphSampleVector& data = *split.GetSamples();
        if (!c.noiseSubstitution)
        {
            EXPECT_EQ(data, reference) << runUnits;
            continue;
        }
        ASSERT_EQ(data.size(), reference.size()) << runUnits;
        for (size_t i = 0; i < data.size(); ++i)
        {
            EXPECT_LE(std::abs(data[i].Min - reference[i].Min), kNoiseLevels) << i;
            EXPECT_LE(std::abs(data[i].Max - reference[i].Max), kNoiseLevels) << i;
            differing += data[i] == reference[i] ? 0 : 1;
        }
        for (const SilenceSettings& settings :
             {SilenceSettings{-60, 500, 200}, SilenceSettings{-40, 300, 100}, SilenceSettings{-30, 300, 100}})
        {
            SilenceProcessor::IntervalList a, b;
            SilenceProcessor p, q;
            p.GetSilenceIntervals(reference.data(), reference.data() + reference.size(), 23.219954648526077, settings,
                                  a);
            q.GetSilenceIntervals(data.data(), data.data() + data.size(), 23.219954648526077, settings, b);
            EXPECT_EQ(a, b) << settings.SilenceLevel;
        }
    }
    if (c.noiseSubstitution)
    {
        EXPECT_GT(differing, 0u) << "the fixture shows no noise substitution";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SplitExtraction,
    ::testing::Values(SplitCase{"aac-split-8k-mono.m4a", 4, false}, SplitCase{"aac-split-11k-stereo.m4a", 4, false},
                      SplitCase{"aac-split-16k-mono.m4a", 4, false}, SplitCase{"aac-split-22k-stereo.m4a", 4, false},
                      SplitCase{"aac-split-24k-mono.m4a", 4, false}, SplitCase{"aac-split-32k-stereo.m4a", 4, false},
                      SplitCase{"aac-split-44k-mono.m4a", 4, false}, SplitCase{"aac-split-44k-stereo.m4a", 4, false},
                      SplitCase{"aac-split-48k-stereo.m4a", 4, false}, SplitCase{"aac-split-48k-5.1.m4a", 4, false},
                      SplitCase{"aac-split-44k-stereo-frag.m4a", 4, false},
                      SplitCase{"aac-split-44k-stereo.aac", 4, false},
                      SplitCase{"aac-split-44k-stereo-pns.m4a", 4, true},
                      SplitCase{"aac-split-44k-stereo-main.m4a", 1, false},
                      SplitCase{"aac-split-44k-stereo-ltp.m4a", 1, false},
                      SplitCase{"aac-split-44k-stereo-main.aac", 1, false}, SplitCase{"aac-44k-stereo.m4a", 4, true},
                      SplitCase{"aac-48k-mono.m4a", 4, false},
                      // ffmpeg's encoder substitutes noise by default: seen in one level of one
                      // channel, in runs of 256 units
                      SplitCase{"aac-10s-44k-stereo.m4a", 4, true},
                      SplitCase{"aac-44k-stereo.aac", 4, true}));
