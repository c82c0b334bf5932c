// WAV controller over files sox wrote in every sample format: description, predecoded data,
// and a range written in another format checked against sox's reading of both files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "kernel/wav/WavParser.h"
#include "support/TestSupport.h"
#include "kernel/wav/WavTestFiles.h"

using testsupport::FixturePath;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace
{
struct FormatCase
{
    const char* File;
    int Bits;
    int Channels;
    int Rate;
    bool Float;
    int TargetRate;
    int TargetChannels;
    int TargetBits;
};

// Runs `sox --i` with one query option and strips trailing CR and LF from its output, so the
// result can be compared directly with `std::to_string` of the expected number.
std::string SoxInfo(const std::string& option, const std::string& path)
{
    std::string out;
    RunCommand("sox --i " + option + " " + ShellQuote(path), &out, false);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The file's samples as sox reads them, as 32-bit signed integers.
std::vector<int32_t> SoxSamples(const std::string& path)
{
    std::string raw;
    // `-D` turns off sox's dithering and `-t s32 -` writes raw signed 32-bit samples to standard
    // output, so both files are widened the same way and compared without added noise.
    EXPECT_EQ(0, RunCommand("sox -D " + ShellQuote(path) + " -t s32 -", &raw, false));
    // A trailing partial sample is dropped by the division; the bytes are copied in host byte
    // order.
    std::vector<int32_t> v(raw.size() / 4);
    std::memcpy(v.data(), raw.data(), v.size() * 4);
    return v;
}
}  // namespace

class WavFormatTest : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(WavFormatTest, DescribesAndConverts)
{
    const FormatCase& c = GetParam();
    std::string source = FixturePath(c.File);
    WavParser wav;
    ASSERT_TRUE(wav.OpenFile(testsupport::FixturePathW(c.File), true, nullptr)) << source;
    const FileInfoStruct& info = *wav.GetFileInfo();
    EXPECT_EQ(c.Rate, info.SampleRate);
    EXPECT_EQ(c.Channels, info.ChannelCount);
    EXPECT_EQ(c.Bits, info.BitsPerSample);
    // WAVE format tag 3 marks IEEE float and 1 marks integer PCM.
    EXPECT_EQ(c.Float ? 3 : 1, info.WaveType);
    EXPECT_EQ(1000u, info.Length);
    // Each fixture holds exactly one second, so the data length in bytes is rate x channels x
    // bytes per sample, e.g. 8000 x 1 x 1 = 8000.
    EXPECT_EQ(static_cast<uint32_t>(c.Rate * c.Channels * c.Bits / 8), info.DataLength);
    // One predecoded sample per 10 ms over 1000 ms.
    ASSERT_EQ(100u, wav.GetSampleData()->size());
    // The tones peak at -3 dBFS: every 10 ms holds levels well away from the zero line.
    for (const GraphSample& g : *wav.GetSampleData())
    {
        // Levels are unsigned with 128 on the zero line; these bounds ask for swings of more than
        // 68 steps each way in every sample.
        ASSERT_LT(g.Min, 60);
        ASSERT_GT(g.Max, 196);
    }

    // Write [250, 750) ms in the target's format behind a canonical header.
    FileInfoStruct target;
    // Every target is integer PCM, so the float fixtures are also converted to integers here.
    target.WaveType = 1;
    target.SampleRate = c.TargetRate;
    target.ChannelCount = static_cast<uint16_t>(c.TargetChannels);
    target.BitsPerSample = static_cast<uint16_t>(c.TargetBits);
    testsupport::ScopedTempDir dir;
    std::string output = dir.File("out.wav");
    {
        std::ofstream out(output, std::ios::binary);
        // A 44-byte placeholder holds the header's place, because the data size is known only
        // after the range has been written.
        out.write(std::string(44, '\0').data(), 44);
        // Starts at 250 ms and runs for 500 ms.
        ASSERT_TRUE(wav.SaveFilePart(250, 500, out, target, nullptr));
        // The stream position after writing, minus the placeholder, is the data size put into the
        // header.
        std::streamoff end = out.tellp();
        std::vector<uint8_t> header = wavtest::CanonicalHeader(
            static_cast<uint32_t>(c.TargetRate), static_cast<uint16_t>(c.TargetChannels),
            static_cast<uint16_t>(c.TargetBits), static_cast<uint32_t>(end - 44));
        // Going back to offset 0 overwrites the placeholder with the real header.
        out.seekp(0);
        out.write(reinterpret_cast<const char*>(header.data()), 44);
        ASSERT_TRUE(out.good());
    }

    // Index of the first source frame at 250 ms, truncated, e.g. 250 / (1000 / 11025) = 2756.25
    // gives 2756.
    uint64_t first = static_cast<uint64_t>(250 / (1000.0 / c.Rate));
    uint64_t frames = static_cast<uint64_t>(500 / (1000.0 / c.Rate));
    // Output frame count is the ceiling of frames x TargetRate / Rate, e.g. 5512 source frames
    // from 11025 to 48000 give ceil(23997.8) = 23998.
    uint64_t outFrames = (frames * c.TargetRate + c.Rate - 1) / c.Rate;
    EXPECT_EQ(std::to_string(c.TargetRate), SoxInfo("-r", output));
    EXPECT_EQ(std::to_string(c.TargetChannels), SoxInfo("-c", output));
    EXPECT_EQ(std::to_string(c.TargetBits), SoxInfo("-b", output));
    // `-s` is compared with the frame count, so it is taken per channel.
    EXPECT_EQ(std::to_string(outFrames), SoxInfo("-s", output));

    // Independent conversion: hold the source frame at or before each output frame's time,
    // map channels (mono to both, extra ones dropped) and cut the width by truncation.
    std::vector<int32_t> in = SoxSamples(source);
    std::vector<int32_t> out = SoxSamples(output);
    ASSERT_EQ(outFrames * c.TargetChannels, out.size());
    // Both sides are shifted down to the target width, so differences are measured in target LSBs,
    // e.g. a shift of 16 for a 16-bit target.
    int shift = 32 - c.TargetBits;
    int worst = 0;
    for (uint64_t j = 0; j < outFrames; ++j)
    {
        // The source frame held is first + floor(j x Rate / TargetRate), e.g. 8000 to 44100 at j =
        // 6 gives first + 1.
        uint64_t i = first + j * c.Rate / c.TargetRate;
        for (int ch = 0; ch < c.TargetChannels; ++ch)
        {
            // Output channel 1 reads source channel 1 only when the source is stereo; otherwise
            // channel 0, so mono is copied to both channels and a mono target takes the left
            // channel.
            int sch = (ch == 1 && c.Channels >= 2) ? 1 : 0;
            int64_t expected = static_cast<int64_t>(in[i * c.Channels + sch]) >> shift;
            int64_t got = static_cast<int64_t>(out[j * c.TargetChannels + ch]) >> shift;
            worst = std::max(worst, static_cast<int>(std::llabs(expected - got)));
        }
    }
    // One LSB of rounding difference is allowed between the writer and this reference.
    EXPECT_LE(worst, 1) << "largest difference in target LSBs";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, WavFormatTest,
    ::testing::Values(FormatCase{"wav-8u-1ch-8000.wav", 8, 1, 8000, false, 44100, 2, 16},
                      FormatCase{"wav-8u-2ch-22050.wav", 8, 2, 22050, false, 11025, 1, 24},
                      FormatCase{"wav-16s-1ch-11025.wav", 16, 1, 11025, false, 48000, 2, 8},
                      FormatCase{"wav-16s-2ch-44100.wav", 16, 2, 44100, false, 44100, 2, 24},
                      FormatCase{"wav-24s-1ch-48000.wav", 24, 1, 48000, false, 44100, 1, 16},
                      FormatCase{"wav-24s-2ch-96000.wav", 24, 2, 96000, false, 8000, 2, 32},
                      FormatCase{"wav-32s-1ch-16000.wav", 32, 1, 16000, false, 96000, 2, 16},
                      FormatCase{"wav-32s-2ch-32000.wav", 32, 2, 32000, false, 22050, 1, 8},
                      FormatCase{"wav-32f-1ch-44100.wav", 32, 1, 44100, true, 44100, 2, 16},
                      FormatCase{"wav-32f-2ch-96000.wav", 32, 2, 96000, true, 48000, 2, 24}),
    [](const ::testing::TestParamInfo<FormatCase>& i) {
        std::string n = i.param.File;
        // Drops the `wav-` prefix and the `.wav` suffix, 4 characters each, and turns '-' into
        // '_', because gtest parameter names allow only letters, digits and underscores.
        n = n.substr(4, n.size() - 8);
        for (char& ch : n)
            if (ch == '-')
                ch = '_';
        return n;
    });
