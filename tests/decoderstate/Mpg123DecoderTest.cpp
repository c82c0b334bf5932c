// Decoder instances and the optimization state: output rates, the reduced samples, the
// state across reopened feeds and small output buffers, and the output format.
#include "decoderstate/Mpg123Decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace
{
// Layer III frame offsets of a CBR file (ID3v2 tag stepped over); enough for these fixtures.
std::vector<size_t> FrameOffsets(const std::vector<uint8_t>& d)
{
    static const int kRate1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
    static const int kRate2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1};
    static const int kSampleRate[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000},
                                          {44100, 48000, 32000}};
    std::vector<size_t> offsets;
    size_t p = 0;
    if (d.size() > 10 && std::memcmp(d.data(), "ID3", 3) == 0)
        p = 10 + ((d[6] & 127u) << 21 | (d[7] & 127u) << 14 | (d[8] & 127u) << 7 | (d[9] & 127u));
    while (p + 4 <= d.size())
    {
        const int version = (d[p + 1] >> 3) & 3;
        const int rateIndex = (d[p + 2] >> 2) & 3;
        const int bitRate = version == 3 ? kRate1[d[p + 2] >> 4] : kRate2[d[p + 2] >> 4];
        if (d[p] != 0xFF || (d[p + 1] & 0xE6) != 0xE2 || version == 1 || rateIndex == 3 ||
            bitRate <= 0)
        {
            ++p;
            continue;
        }
        offsets.push_back(p);
        p += (version == 3 ? 144000 : 72000) * bitRate / kSampleRate[version][rateIndex] +
             ((d[p + 2] >> 1) & 1);
    }
    return offsets;
}

class Decoder
{
public:
    Decoder()
    {
        EXPECT_TRUE(decoderstate::GetInstanceEntryPoints(0, m_record));
        EXPECT_EQ(m_record.Init(), 0);
        m_record.Handle = m_record.New("auto", nullptr);
        EXPECT_NE(m_record.Handle, nullptr);
        m_record.Param(m_record.Handle, 1, decoderstate::kLevelFlags, 0.0);
        m_record.OpenFeed(m_record.Handle);
    }
    ~Decoder()
    {
        m_record.Close(m_record.Handle);
        m_record.Delete(m_record.Handle);
        m_record.Exit();
    }
    Mpg123Decoder& Record() { return m_record; }

    // Reopens the feed and decodes the bytes in one feed, offering `room` bytes per call
    // (0: 5000 bytes per frame at once), until the decoder asks for more input.
    std::vector<uint8_t> Decode(const uint8_t* in, size_t size, size_t frames, size_t room = 0)
    {
        std::vector<uint8_t> out(5000 * frames);
        m_record.OpenFeed(m_record.Handle);
        size_t total = 0;
        size_t done = 0;
        const size_t chunk = room == 0 ? out.size() : room;
        int status = m_record.Decode(m_record.Handle, in, size, out.data(), chunk, &done);
        total += done;
        while (status != -10 && status != -1 && total + chunk <= out.size())
        {
            status = m_record.Decode(m_record.Handle, nullptr, 0, out.data() + total, chunk, &done);
            total += done;
            if (status == 0 && done == 0)
                break;
        }
        out.resize(total);
        return out;
    }

private:
    Mpg123Decoder m_record{};
};

struct RateCase
{
    const char* fixture;
    size_t fullBytes;     // per frame, state off
    size_t reducedBytes;  // per frame, state on
    bool mono;            // the source has one channel
};

class OptimizationState : public ::testing::TestWithParam<RateCase> {};

// One handle, three passes over the same 20 frames: off, on, and on again after the feed was
// reopened twice; then off again. The reduced output is exactly the even samples of the first
// half of every 32-sample block of the full output, each with both its channels. A mono
// source gives its channel twice.
TEST_P(OptimizationState, QuartersTheOutputAndKeepsTheEvenSamplesOfEachFirstHalf)
{
    const std::vector<uint8_t> file = testsupport::ReadFileBytes(testsupport::FixturePath(GetParam().fixture));
    const std::vector<size_t> offsets = FrameOffsets(file);
    ASSERT_GT(offsets.size(), 41u);
    const size_t frames = 20;
    const uint8_t* in = file.data() + offsets[20];
    const size_t size = offsets[20 + frames] - offsets[20];

    Decoder decoder;
    const std::vector<uint8_t> full = decoder.Decode(in, size, frames);
    ASSERT_EQ(full.size(), frames * GetParam().fullBytes);

    decoder.Record().SetOptimizationState(decoder.Record().Handle, 1);
    const std::vector<uint8_t> reduced = decoder.Decode(in, size, frames);
    ASSERT_EQ(reduced.size(), frames * GetParam().reducedBytes);
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < full.size(); ++i)
    {
        const size_t sample = i / 2;
        if (sample % 32 < 16 && sample % 2 == 0)
            expected.push_back(full[i]);
    }
    EXPECT_EQ(reduced, expected);
    size_t differingPairs = 0;
    for (size_t i = 0; i + 1 < full.size(); i += 2)
        differingPairs += full[i] != full[i + 1];
    if (GetParam().mono)
        EXPECT_EQ(differingPairs, 0u);
    else
        EXPECT_GT(differingPairs, full.size() / 4);  // one channel is silent here

    decoder.Record().OpenFeed(decoder.Record().Handle);
    EXPECT_EQ(decoder.Decode(in, size, frames), expected);
    // Output room that splits frames and blocks at odd places must not shift the selection.
    EXPECT_EQ(decoder.Decode(in, size, frames, 77), expected);

    decoder.Record().SetOptimizationState(decoder.Record().Handle, 0);
    EXPECT_EQ(decoder.Decode(in, size, frames), full);
}

INSTANTIATE_TEST_SUITE_P(Layer3, OptimizationState,
                         ::testing::Values(RateCase{"dec-right-silence-both.mp3", 2 * 1152, 2 * 288, false},
                                           RateCase{"dec-mpeg2-mono.mp3", 2 * 576, 2 * 144, true}));

// 4 s of tone in the right channel only, 4 s of silence, 4 s of tone in both. The output
// holds both channels interleaved, each at its own level, as unsigned bytes around 128.
TEST(Mpg123Decoder, OutputIsUnsignedEightBitOfEveryChannel)
{
    const std::vector<uint8_t> file =
        testsupport::ReadFileBytes(testsupport::FixturePath("dec-right-silence-both.mp3"));
    const std::vector<size_t> offsets = FrameOffsets(file);
    ASSERT_GT(offsets.size(), 400u);
    Decoder decoder;
    // The lowest and highest level of one channel (0 left, 1 right) over the frames.
    auto range = [&](size_t first, size_t count, size_t channel) {
        const std::vector<uint8_t> pcm =
            decoder.Decode(file.data() + offsets[first], offsets[first + count] - offsets[first], count);
        EXPECT_EQ(pcm.size(), count * 2 * 1152);
        std::vector<uint8_t> one;
        for (size_t i = channel; i < pcm.size(); i += 2)
            one.push_back(pcm[i]);
        const auto mm = std::minmax_element(one.begin(), one.end());
        return std::make_pair(int(*mm.first), int(*mm.second));
    };
    // 4 s is 153 frames of 26.12 ms: frames 30-49 lie in the right channel's tone (-3 dB, about
    // 90 steps from the zero line), 200-219 in the silence, 350-369 in the tone of both.
    const auto leftSilent = range(30, 20, 0);
    EXPECT_GE(leftSilent.first, 126);
    EXPECT_LE(leftSilent.second, 130);
    const auto right = range(30, 20, 1);
    EXPECT_LT(right.first, 45);
    EXPECT_GT(right.second, 210);
    for (size_t channel = 0; channel < 2; ++channel)
    {
        const auto both = range(350, 20, channel);
        EXPECT_LT(both.first, 45);
        EXPECT_GT(both.second, 210);
        const auto silence = range(200, 20, channel);
        EXPECT_GE(silence.first, 126);
        EXPECT_LE(silence.second, 130);
    }
}

TEST(Mpg123Decoder, InstancesOutsideZeroToThreeHaveNoEntryPointsAndInitCanFail)
{
    Mpg123Decoder record{};
    EXPECT_FALSE(decoderstate::GetInstanceEntryPoints(4, record));
    EXPECT_FALSE(decoderstate::GetInstanceEntryPoints(-1, record));
    EXPECT_EQ(record.Init, nullptr);
    for (int i = 0; i < decoderstate::kInstanceCount; ++i)
        ASSERT_TRUE(decoderstate::GetInstanceEntryPoints(i, record));
    decoderstate::SetInitFailureForTesting(true);
    EXPECT_NE(record.Init(), 0);
    decoderstate::SetInitFailureForTesting(false);
    EXPECT_EQ(record.Init(), 0);
    // A null handle is refused without a crash.
    size_t done = 7;
    unsigned char out[16];
    EXPECT_NE(record.Decode(nullptr, nullptr, 0, out, sizeof out, &done), 0);
    EXPECT_EQ(done, 0u);
    EXPECT_NE(record.Close(nullptr), 0);
    record.Delete(nullptr);
}
}  // namespace
