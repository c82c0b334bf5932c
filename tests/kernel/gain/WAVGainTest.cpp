// WAV gain: sample scaling with saturation, the sample walk and the file operations.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/gain/WAVGain.h"

// One ProcessSample case: the sample width in bytes, whether it is float, the little-endian input
// bytes, the factor and the expected bytes.
struct SampleCase
{
    const char* Name;
    int Bytes;
    bool Float;
    std::vector<uint8_t> In;
    double Factor;
    std::vector<uint8_t> Out;
};

// The float's native byte image, matching how ProcessSample reads float samples in this test.
static std::vector<uint8_t> Float32(float f)
{
    std::vector<uint8_t> v(4);
    std::memcpy(v.data(), &f, 4);
    return v;
}

class ProcessSampleTest : public ::testing::TestWithParam<SampleCase>
{
};

TEST_P(ProcessSampleTest, ScalesAndSaturates)
{
    const SampleCase& c = GetParam();
    std::vector<uint8_t> s = c.In;
    // The sample is scaled in place in the buffer.
    WAVGain::ProcessSample(s.data(), c.Bytes, c.Float, c.Factor);
    EXPECT_EQ(c.Out, s);
}

// Worked values follow. 8-bit samples are offset around 0x80, so 192 (+64) halved gives +32, which
// is 160. A 16-bit -32768 at unity comes out as -32767 (0x8001). 24-bit 0x600000 doubled saturates
// at 0x7FFFFF. 0xC00000 (-4194304) halved gives 0xE00000. 32-bit 0xA0000000 doubled stops at
// 0x80000001. An 8-byte width is left as it is.
INSTANTIATE_TEST_SUITE_P(
    Samples, ProcessSampleTest,
    ::testing::Values(
        SampleCase{"U8SilenceStaysSilent", 1, false, {0x80}, 125.0, {0x80}},
        SampleCase{"U8Half", 1, false, {192}, 0.5, {160}},
        SampleCase{"U8SaturatesHigh", 1, false, {250}, 2.0, {255}},
        SampleCase{"U8SaturatesLow", 1, false, {10}, 2.0, {0}},
        SampleCase{"S16MostNegativeAtUnity", 2, false, {0x00, 0x80}, 1.0, {0x01, 0x80}},
        SampleCase{"S16SaturatesNotWraps", 2, false, {0x20, 0x4E}, 2.0, {0xFF, 0x7F}},  // 20000
        SampleCase{"S16Negative", 2, false, {0x18, 0xFC}, 0.5, {0x0C, 0xFE}},           // -1000
        SampleCase{"S24SaturatesNotWraps", 3, false, {0x00, 0x00, 0x60}, 2.0, {0xFF, 0xFF, 0x7F}},
        SampleCase{"S24Half", 3, false, {0x00, 0x00, 0xC0}, 0.5, {0x00, 0x00, 0xE0}},
        SampleCase{"S32SaturatesLow", 4, false, {0x00, 0x00, 0x00, 0xA0}, 2.0, {0x01, 0x00, 0x00, 0x80}},
        SampleCase{"FloatClipsAtOne", 4, true, Float32(0.75f), 2.0, Float32(1.0f)},
        SampleCase{"FloatScales", 4, true, Float32(-0.5f), 0.5, Float32(-0.25f)},
        SampleCase{"EightBytesUnchanged", 8, false, {1, 2, 3, 4, 5, 6, 7, 8}, 2.0, {1, 2, 3, 4, 5, 6, 7, 8}}),
    [](const ::testing::TestParamInfo<SampleCase>& i) { return std::string(i.param.Name); });

// ---------------------------------------------------------------------------------------
// The sample walk and the file operations

#include <sstream>

#include "kernel/wav/WavTestFiles.h"

namespace
{
std::vector<int16_t> Samples16(const std::vector<uint8_t>& file, size_t begin)
{
    // Same helper as in the file tests: native 16-bit samples from begin on, with an odd last byte
    // dropped.
    std::vector<int16_t> v((file.size() - begin) / 2);
    std::memcpy(v.data(), file.data() + begin, v.size() * 2);
    return v;
}

}  // namespace

TEST(WAVGain, WalkRampsFromStartToEndGainAndLeavesTheRest)
{
    wavtest::WavSpec s;
    s.Channels = 1;
    s.ByteRate = 88200;
    s.BlockAlign = 2;
    for (int i = 0; i < 2500; ++i)
        wavtest::PutLE(s.Data, 20000, 2);
    // The odd byte makes DataLength 5001, i.e. 2500 whole frames and half of one.
    s.Data.push_back(0x55);  // half a frame at the end of the data
    wavtest::PutText(s.AfterData, "LIST");
    wavtest::PutLE(s.AfterData, 4, 4);
    wavtest::PutLE(s.AfterData, 20000, 4);
    std::vector<uint8_t> file = wavtest::BuildWav(s);
    FileInfoStruct info;
    info.ChannelCount = 1;
    info.BitsPerSample = 16;
    info.WaveType = 1;
    info.BeginData = 44;
    // The data length includes the half frame, which the walk must copy unchanged.
    info.DataLength = 5001;
    info.FileSize = static_cast<int32_t>(file.size());

    std::string bytes(file.begin(), file.end());
    std::istringstream source(bytes);
    // The target starts as a copy of the file, so bytes the walk does not write stay as they were.
    std::stringstream target(bytes);
    // The gain ramps from 0 dB to -40 dB, which is a factor of 0.01.
    ASSERT_EQ(L"", WAVGain::ApplyGain(source, info, target, 0, -40, nullptr));
    std::string out = target.str();
    ASSERT_EQ(bytes.size(), out.size());
    EXPECT_EQ(bytes.substr(0, 44), out.substr(0, 44));
    EXPECT_EQ(bytes.substr(44 + 5000), out.substr(44 + 5000));  // remainder and LIST chunk
    std::vector<int16_t> v = Samples16(std::vector<uint8_t>(out.begin(), out.begin() + 44 + 5000), 44);
    EXPECT_EQ(20000, v.front());
    // The ramp is linear in amplitude over the 2500 frames. The last frame stops one step short of
    // 0.01, at 0.01 + 0.99/2500 of 20000, about 207.9.
    EXPECT_NEAR(20000 * (0.01 + 0.99 / 2500), v.back(), 1.0);
    // Each sample must be no larger than the one before, so the ramp never rises.
    for (size_t i = 1; i < v.size(); ++i)
        ASSERT_LE(v[i], v[i - 1]) << i;

    FileInfoStruct wide = info;
    wide.BitsPerSample = 64;
    std::istringstream source2(bytes);
    std::stringstream target2(bytes);
    // 64-bit samples are refused with a message rather than walked.
    EXPECT_EQ(L"Not supported format.", WAVGain::ApplyGain(source2, wide, target2, 0, 6, nullptr));
}
