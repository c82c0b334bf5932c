// WAV controller: header reading and refusal, levels, draw data and range conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "kernel/wav/WavParser.h"
#include "support/TestSupport.h"
#include "kernel/wav/WavTestFiles.h"

using namespace wavtest;
using testsupport::ScopedTempDir;

namespace
{
// A failed write is recorded as a non-fatal failure, but the path is still returned for
// `OpenFile`.
std::wstring WriteWav(const ScopedTempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes)
{
    EXPECT_TRUE(testsupport::WriteFileBytes(dir.File(name), bytes));
    return dir.FileW(name);
}

// Describes an integer-PCM WAV target for `SaveFilePart` and `ConvertSample`; every field not set
// here keeps its default.
FileInfoStruct Target(int rate, int channels, int bits)
{
    FileInfoStruct t;
    t.FileType = FileTypeWAV;
    t.WaveType = 1;
    t.SampleRate = rate;
    t.ChannelCount = static_cast<uint16_t>(channels);
    t.BitsPerSample = static_cast<uint16_t>(bits);
    return t;
}

// Interleaved 16-bit samples of a ramp, left and right different.
std::vector<uint8_t> Ramp16(int frames, int channels)
{
    std::vector<uint8_t> v;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            PutLE(v, static_cast<uint16_t>(static_cast<int16_t>((i * 7 + c * 1000) % 60000 - 30000)), 2);
    return v;
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Malformed and unusual headers: refused cleanly, or read with the data clamped to the file.

struct HeaderCase
{
    const char* Name;
    WavSpec Spec;
    size_t TruncateTo;      // 0: whole file
    bool Opens;
    uint32_t DataLength;    // when it opens
    uint16_t Bits;
    uint16_t WaveType;
};

// Each case copies the valid spec and changes one thing, so a refusal can be traced to that single
// change.
static std::vector<HeaderCase> HeaderCases()
{
    std::vector<HeaderCase> cases;
    WavSpec ok;
    // 441 stereo 16-bit frames take 441 x 4 = 1764 bytes, the `DataLength` expected when the file
    // opens.
    ok.Data = Ramp16(441, 2);  // 10 ms
    cases.push_back({"Valid", ok, 0, true, 1764, 16, 1});

    cases.push_back({"TruncatedHeader", ok, 30, false, 0, 0, 0});
    WavSpec noData = ok;
    cases.push_back({"NoDataChunk", noData, 40, false, 0, 0, 0});
    WavSpec beyond = ok;
    beyond.DataSizeField = 1000000;
    // A declared size past the end of the file is clamped to the 1764 bytes actually present.
    cases.push_back({"DataSizeBeyondFile", beyond, 0, true, 1764, 16, 1});
    WavSpec streamed = ok;
    streamed.DataSizeField = 0xFFFFFFFF;
    cases.push_back({"DataSizeAllOnes", streamed, 0, true, 1764, 16, 1});
    WavSpec zeroCh = ok;
    zeroCh.Channels = 0;
    cases.push_back({"ZeroChannels", zeroCh, 0, false, 0, 0, 0});
    WavSpec zeroRate = ok;
    zeroRate.Rate = 0;
    cases.push_back({"ZeroRate", zeroRate, 0, false, 0, 0, 0});
    WavSpec zeroByteRate = ok;
    zeroByteRate.ByteRate = 0;
    cases.push_back({"ZeroByteRate", zeroByteRate, 0, false, 0, 0, 0});
    WavSpec tinyByteRate = ok;
    // The width is derived from ByteRate / (Rate x Channels): 3 / 88200 bytes truncates to 0 bits.
    tinyByteRate.ByteRate = 3;  // bits per sample would come out 0
    cases.push_back({"ByteRateGivesZeroBits", tinyByteRate, 0, false, 0, 0, 0});
    WavSpec oddWidth = ok;
    // 132300 / 88200 = 1.5 bytes, which gives 12 bits and is refused.
    oddWidth.ByteRate = 44100 * 3;  // 12 bits per sample
    cases.push_back({"ByteRateGivesTwelveBits", oddWidth, 0, false, 0, 0, 0});
    WavSpec wide = ok;
    wide.ByteRate = 44100 * 16;  // 64 bits per sample
    cases.push_back({"SixtyFourBitSamples", wide, 0, false, 0, 0, 0});
    WavSpec oddAlign = ok;
    oddAlign.BlockAlign = 3;
    // Opens anyway, because the frame size follows the byte rate and not BlockAlign.
    cases.push_back({"OddBlockAlignIgnored", oddAlign, 0, true, 1764, 16, 1});
    WavSpec bitsField = ok;
    bitsField.BitsField = 24;
    // A bits field of 24 is overridden: the expected width is still the 16 bits implied by the
    // byte rate.
    cases.push_back({"BitsFieldFollowsByteRate", bitsField, 0, true, 1764, 16, 1});
    WavSpec adpcm = ok;
    adpcm.Tag = 2;
    cases.push_back({"AdpcmRefused", adpcm, 0, false, 0, 0, 0});
    WavSpec float16 = ok;
    float16.Tag = 3;
    // Float is accepted only at 32 bits, as the ExtensibleFloat case shows.
    cases.push_back({"FloatOf16BitsRefused", float16, 0, false, 0, 0, 0});
    WavSpec extPcm = ok;
    extPcm.Tag = 0xFFFE;
    extPcm.FmtExtra = ExtensibleFmt(1, 16, 3);
    cases.push_back({"ExtensiblePcm", extPcm, 0, true, 1764, 16, 1});
    WavSpec extFloat = ok;
    extFloat.Tag = 0xFFFE;
    // The byte rate is doubled so that the derived width is 32 bits, matching the float
    // sub-format.
    extFloat.ByteRate = 44100 * 8;
    extFloat.FmtExtra = ExtensibleFmt(3, 32, 3);
    cases.push_back({"ExtensibleFloat", extFloat, 0, true, 1764, 32, 3});
    WavSpec extOther = extPcm;
    extOther.FmtExtra = ExtensibleFmt(2, 16, 3);
    cases.push_back({"ExtensibleAdpcmRefused", extOther, 0, false, 0, 0, 0});
    WavSpec extShort = ok;
    extShort.Tag = 0xFFFE;
    // The extensible tag without its extra fmt bytes leaves no sub-format to read, so the file is
    // refused.
    cases.push_back({"ExtensibleWithoutSubFormat", extShort, 0, false, 0, 0, 0});
    WavSpec shortFmt = ok;
    shortFmt.Data.clear();
    cases.push_back({"EmptyData", shortFmt, 0, false, 0, 0, 0});
    return cases;
}

class WavHeaderTest : public ::testing::TestWithParam<HeaderCase>
{
};

TEST_P(WavHeaderTest, OpensOrRefuses)
{
    const HeaderCase& c = GetParam();
    std::vector<uint8_t> bytes = BuildWav(c.Spec);
    if (c.TruncateTo)
        bytes.resize(c.TruncateTo);
    ScopedTempDir dir;
    std::wstring path = WriteWav(dir, "h.wav", bytes);
    WavParser wav;
    // `ASSERT_EQ` stops the test when opening does not match, so a refused file is never queried.
    ASSERT_EQ(c.Opens, wav.OpenFile(path, true, nullptr));
    if (!c.Opens)
        return;
    const FileInfoStruct* info = wav.GetFileInfo();
    EXPECT_EQ(FileTypeWAV, info->FileType);
    EXPECT_EQ(c.DataLength, info->DataLength);
    EXPECT_EQ(c.Bits, info->BitsPerSample);
    EXPECT_EQ(c.WaveType, info->WaveType);
    // The data chunk is last in these files, so it starts at the file size minus the (clamped)
    // data length.
    EXPECT_EQ(bytes.size() - c.DataLength, info->BeginData);
    EXPECT_EQ(static_cast<int32_t>(bytes.size()), info->FileSize);
    EXPECT_EQ(L"h.wav", info->FileName);
    // Everything that uses the frame size works on the clamped data without overrunning it.
    GraphSampleList draw;
    // The ranges run far past the file's length; the draw, the save and the level calls must all
    // stay within the clamped data.
    EXPECT_TRUE(wav.GetDrawData(0, 1000000, draw, 100, 1.0));
    std::ostringstream out;
    EXPECT_TRUE(wav.SaveFilePart(0, 1000000, out, Target(22050, 1, 8), nullptr));
    std::pair<int, int> mm = wav.GetMinMax();
    EXPECT_GE(mm.first, 0);
    EXPECT_LE(mm.second, 255);
}

INSTANTIATE_TEST_SUITE_P(Headers, WavHeaderTest, ::testing::ValuesIn(HeaderCases()),
                         [](const ::testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.Name); });

TEST(WavParser, TenSecondsOfCdAudio)
{
    WavSpec s;
    s.Data = Ramp16(441000, 2);
    ScopedTempDir dir;
    WavParser wav;
    ASSERT_TRUE(wav.OpenFile(WriteWav(dir, "cd.wav", BuildWav(s)), true, nullptr));
    const FileInfoStruct* info = wav.GetFileInfo();
    EXPECT_EQ(1764000u, info->DataLength);
    // Length is in milliseconds; the 1000 predecoded samples cover 10 ms each.
    EXPECT_EQ(10000u, info->Length);
    EXPECT_EQ(44100, info->SampleRate);
    EXPECT_EQ(2, info->ChannelCount);
    EXPECT_EQ(176400u, info->AvgBytesPerSec);
    ASSERT_EQ(1000u, wav.GetSampleData()->size());
    EXPECT_EQ(10.0, wav.GetSampleLength());
    // Sample 7 covers frames 3087..3527 of both channels' ramps, the right one 1000 higher:
    // its levels are the high bytes of the lowest value there (the left channel's) and of
    // the highest (the right channel's).
    auto level = [](int frame, int channel) { return static_cast<uint8_t>(((static_cast<uint16_t>(static_cast<int16_t>((frame * 7 + channel * 1000) % 60000 - 30000))) >> 8) ^ 0x80); };
    // `level` takes the high byte of the 16-bit value and flips its sign bit, so 0 maps to 128 and
    // -30000 = 0x8AD0 maps to 0x0A.
    EXPECT_EQ(level(3087, 0), (*wav.GetSampleData())[7].Min);
    EXPECT_EQ(level(3527, 1), (*wav.GetSampleData())[7].Max);
    // At that frame the channels give different levels, so Max must come from the right channel.
    EXPECT_NE(level(3527, 0), level(3527, 1));
}

TEST(WavParser, DataChunkFoundBehindListChunkWhoseTextSaysData)
{
    WavSpec s;
    s.Data = Ramp16(441, 2);
    PutText(s.BeforeData, "LIST");
    // 21 bytes: "INFO", "ICMT", a 4-byte size and the 9-byte text; the text holds "data", which
    // the parser must skip over rather than treat as a chunk.
    PutLE(s.BeforeData, 21, 4);
    PutText(s.BeforeData, "INFOICMT");
    PutLE(s.BeforeData, 9, 4);
    PutText(s.BeforeData, "metadata");
    s.BeforeData.push_back(0);
    s.BeforeData.push_back(0);  // pad byte of the odd-sized LIST chunk
    std::vector<uint8_t> bytes = BuildWav(s);
    ScopedTempDir dir;
    WavParser wav;
    ASSERT_TRUE(wav.OpenFile(WriteWav(dir, "list.wav", bytes), true, nullptr));
    // BeginData points at the real chunk, 1764 bytes before the end of the file.
    EXPECT_EQ(bytes.size() - 1764, wav.GetFileInfo()->BeginData);
    EXPECT_EQ(1764u, wav.GetFileInfo()->DataLength);
}

TEST(WavParser, DataChunkFoundByteWiseWhenChunksDoNotChain)
{
    WavSpec s;
    s.Data = Ramp16(441, 2);
    PutText(s.BeforeData, "junk");
    // The chunk size runs past the end of the file, so the chunk chain cannot be followed to the
    // data chunk.
    PutLE(s.BeforeData, 0x7FFFFFFF, 4);  // a size that runs off the file
    PutLE(s.BeforeData, 0, 6);
    std::vector<uint8_t> bytes = BuildWav(s);
    ScopedTempDir dir;
    WavParser wav;
    ASSERT_TRUE(wav.OpenFile(WriteWav(dir, "junk.wav", bytes), true, nullptr));
    EXPECT_EQ(bytes.size() - 1764, wav.GetFileInfo()->BeginData);
}

TEST(WavParser, ChunksAfterTheDataAreNotSamples)
{
    WavSpec s;
    // All-zero 16-bit samples are digital silence; the trailing chunk's 0x7F bytes would move the
    // levels away from 128 if they were read as samples.
    s.Data = std::vector<uint8_t>(441 * 4, 0);  // digital silence
    PutText(s.AfterData, "LIST");
    PutLE(s.AfterData, 8, 4);
    PutLE(s.AfterData, 0x7F7F7F7F7F7F7F7Full, 8);
    ScopedTempDir dir;
    WavParser wav;
    ASSERT_TRUE(wav.OpenFile(WriteWav(dir, "tail.wav", BuildWav(s)), true, nullptr));
    EXPECT_EQ(std::make_pair(128, 128), wav.GetMinMax());
    std::ostringstream out;
    // 100 ms are asked for, but only the 10 ms of real data comes out, with none of the trailing
    // chunk's bytes.
    ASSERT_TRUE(wav.SaveFilePart(0, 100, out, *wav.GetFileInfo(), nullptr));
    EXPECT_EQ(std::string(441 * 4, '\0'), out.str());
}

// ---------------------------------------------------------------------------------------
// Levels

// A frame's levels span every channel's: a sound in either channel shows, and the extremes
// (the headroom of the WAV gain) hold for both.
TEST(WavParser, LevelsAreTheMostSignificantBytesOfEveryChannel)
{
    struct Case
    {
        uint16_t Tag;
        uint16_t Bits;
        std::vector<uint8_t> Frame;  // one stereo frame
        uint8_t Low;
        uint8_t High;
    };
    // Integer levels are the top byte of each sample, with the sign bit flipped for wider than 8
    // bits (0x1234 gives 0x92, 0xF2345678 gives 0x72); 8-bit bytes are taken as they are. Float
    // maps -1.0 to 0, 0.0 to 128 and 0.5 to 192, clips above 1.0 at 255, and maps NaN to 128.
    std::vector<Case> cases = {
        {1, 8, {0x12, 0xFF}, 0x12, 0xFF},
        {1, 8, {0x80, 0x80}, 0x80, 0x80},
        {1, 16, {0x34, 0x12, 0x00, 0x80}, 0x00, 0x92},
        {1, 16, {0x00, 0x00, 0xFF, 0x7F}, 0x80, 0xFF},                 // silent left, loud right
        {1, 24, {0x56, 0x34, 0x12, 0x00, 0x00, 0x80}, 0x00, 0x92},
        {1, 32, {0x78, 0x56, 0x34, 0xF2, 0, 0, 0, 0x7F}, 0x72, 0xFF},
        {3, 32, {0x00, 0x00, 0x00, 0x3F, 0, 0, 0x80, 0xBF}, 0, 192},   // 0.5, -1.0
        {3, 32, {0x00, 0x00, 0x80, 0xBF, 0, 0, 0, 0}, 0, 128},         // -1.0, 0.0
        {3, 32, {0x00, 0x00, 0x00, 0x40, 0, 0, 0, 0}, 128, 255},       // 2.0 clips
        {3, 32, {0x00, 0x00, 0xC0, 0x7F, 0, 0, 0, 0}, 128, 128},       // NaN
    };
    for (const Case& c : cases)
    {
        WavSpec s;
        s.Tag = c.Tag;
        // The byte rate is set so that the derived width equals c.Bits.
        s.ByteRate = 44100 * 2 * c.Bits / 8;
        // 441 frames make 10 ms, exactly one predecoded sample.
        for (int i = 0; i < 441; ++i)
            s.Data.insert(s.Data.end(), c.Frame.begin(), c.Frame.end());
        ScopedTempDir dir;
        WavParser wav;
        ASSERT_TRUE(wav.OpenFile(WriteWav(dir, "l.wav", BuildWav(s)), true, nullptr)) << c.Bits;
        ASSERT_EQ(1u, wav.GetSampleData()->size());
        EXPECT_EQ(c.Low, (*wav.GetSampleData())[0].Min) << c.Tag << "/" << c.Bits;
        EXPECT_EQ(c.High, (*wav.GetSampleData())[0].Max) << c.Tag << "/" << c.Bits;
        // With a single sample, the whole file's levels equal that sample's levels.
        EXPECT_EQ(std::make_pair(int(c.Low), int(c.High)), wav.GetMinMax());
    }
}

TEST(WavParser, CreateSamplesBuckets)
{
    WavSpec s;
    s.Channels = 1;
    s.ByteRate = 88200;
    s.BlockAlign = 2;
    // 882 bytes of mono 16-bit audio make 441 frames, one predecoded sample.
    s.Data = std::vector<uint8_t>(882, 0);
    ScopedTempDir dir;
    WavParser wav;
    ASSERT_TRUE(wav.OpenFile(WriteWav(dir, "m.wav", BuildWav(s)), true, nullptr));

    // Seven frames of 16-bit mono, levels 0x80+i: ten points give one sample per frame.
    unsigned char frames[14];
    for (int i = 0; i < 7; ++i)
    {
        frames[2 * i] = 0;
        frames[2 * i + 1] = static_cast<unsigned char>(i);
    }
    GraphSampleList out;
    // Ten points over seven frames give one sample per frame, not ten.
    ASSERT_TRUE(wav.CreateSamples(frames, 14, out, 10));
    ASSERT_EQ(7u, out.size());
    int i = 0;
    for (const GraphSample& g : out)
    {
        EXPECT_EQ(0x80 + i, g.Min);
        EXPECT_EQ(0x80 + i, g.Max);
        ++i;
    }
    // One point: the whole data.
    ASSERT_TRUE(wav.CreateSamples(frames, 14, out, 1));
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(0x80, out.front().Min);
    EXPECT_EQ(0x86, out.front().Max);
    // Three points over seven frames: buckets close at positions reaching 14/3 and 28/3.
    ASSERT_TRUE(wav.CreateSamples(frames, 14, out, 3));
    ASSERT_EQ(3u, out.size());
    EXPECT_EQ((GraphSample{0x80, 0x81, 0, 0, 0}), out.front());
    EXPECT_EQ((GraphSample{0x85, 0x86, 0, 0, 0}), out.back());
    // No data: false and the list untouched.
    EXPECT_FALSE(wav.CreateSamples(frames, 0, out, 3));
    EXPECT_EQ(3u, out.size());
}

TEST(WavParser, MinMaxOfClosedControllerIsRetried)
{
    WavSpec s;
    s.Data = Ramp16(441, 2);
    ScopedTempDir dir;
    std::wstring path = WriteWav(dir, "mm.wav", BuildWav(s));
    WavParser wav;
    // Before any file is opened, the levels are reported as -1, -1.
    EXPECT_EQ(std::make_pair(-1, -1), wav.GetMinMax());
    ASSERT_TRUE(wav.OpenFile(path, true, nullptr));
    std::pair<int, int> mm = wav.GetMinMax();
    EXPECT_EQ(0x0A, mm.first);   // -30000 = 0x8AD0: high byte 0x8A, sign bit flipped
    EXPECT_EQ(0x1A, mm.second);  // the right channel's -30000 + 1000 + 440 x 7 = 0x9AC0
    wav.CloseFile();
    // After CloseFile the levels stay as computed, while drawing fails below.
    EXPECT_EQ(mm, wav.GetMinMax());
    GraphSampleList draw;
    EXPECT_FALSE(wav.GetDrawData(0, 10, draw, 1, 1.0));
}

TEST(WavParser, DrawDataOfARange)
{
    WavSpec s;
    s.Channels = 1;
    s.Rate = 1000;
    s.ByteRate = 1000;
    s.BlockAlign = 1;
    s.BitsField = 8;
    // One byte per millisecond, with value t / 4 at t ms.
    for (int i = 0; i < 1000; ++i)
        s.Data.push_back(static_cast<uint8_t>(i / 4));
    ScopedTempDir dir;
    WavParser wav;
    ASSERT_TRUE(wav.OpenFile(WriteWav(dir, "r.wav", BuildWav(s)), true, nullptr));
    GraphSampleList out = {kFillerSample};
    // Draws 400 to 600 ms as four points of 50 ms; the filler entry does not survive, because
    // exactly four entries remain.
    ASSERT_TRUE(wav.GetDrawData(400, 600, out, 4, 50.0));
    ASSERT_EQ(4u, out.size());
    // The first point spans 400..449 ms, so its levels are 400 / 4 = 100 to 449 / 4 = 112; the
    // last spans 550..599, giving 137 to 149.
    EXPECT_EQ(100, out.front().Min);
    EXPECT_EQ(112, out.front().Max);
    EXPECT_EQ(137, out.back().Min);
    EXPECT_EQ(149, out.back().Max);
    // A range that starts past the file's 1000 ms, and an empty range, both return false.
    EXPECT_FALSE(wav.GetDrawData(2000, 2100, out, 4, 50.0));
    EXPECT_FALSE(wav.GetDrawData(500, 500, out, 4, 50.0));
}

// ---------------------------------------------------------------------------------------
// Range copy

TEST(WavParser, EightBitMonoToSixteenBitStereoAtTwiceTheRate)
{
    WavSpec s;
    s.Channels = 1;
    s.Rate = 22050;
    s.ByteRate = 22050;
    s.BlockAlign = 1;
    s.BitsField = 8;
    for (int i = 0; i < 22050; ++i)
        s.Data.push_back(static_cast<uint8_t>(i * 13));
    ScopedTempDir dir;
    WavParser wav;
    ASSERT_TRUE(wav.OpenFile(WriteWav(dir, "u8.wav", BuildWav(s)), true, nullptr));
    std::ostringstream out;
    // Each source frame is held for two output frames and copied to both channels.
    ASSERT_TRUE(wav.SaveFilePart(0, 1000, out, Target(44100, 2, 16), nullptr));
    std::string bytes = out.str();
    ASSERT_EQ(44100u * 4, bytes.size());
    for (size_t j = 0; j < 44100; ++j)
    {
        // A 16-bit sample built from an unsigned 8-bit one has a zero low byte and the source byte
        // with its sign bit flipped as its high byte.
        uint8_t expected = static_cast<uint8_t>((j / 2) * 13) ^ 0x80;
        ASSERT_EQ(0, bytes[4 * j]) << j;
        ASSERT_EQ(expected, static_cast<uint8_t>(bytes[4 * j + 1])) << j;
        ASSERT_EQ(0, bytes[4 * j + 2]) << j;
        ASSERT_EQ(expected, static_cast<uint8_t>(bytes[4 * j + 3])) << j;
    }
}

TEST(WavParser, EqualFormatCopiesEveryByteOfEveryChunk)
{
    WavSpec s;
    s.Data = Ramp16(250000, 2);  // more than two copy chunks
    ScopedTempDir dir;
    WavParser wav;
    ASSERT_TRUE(wav.OpenFile(WriteWav(dir, "eq.wav", BuildWav(s)), true, nullptr));
    std::ostringstream out;
    ASSERT_TRUE(wav.SaveFilePart(0, static_cast<int>(wav.GetFileInfo()->Length), out, *wav.GetFileInfo(), nullptr));
    std::string bytes = out.str();
    // Length is whole milliseconds: 5668 ms hold 249958 frames.
    ASSERT_EQ(249958u * 4, bytes.size());
    EXPECT_EQ(0, std::memcmp(bytes.data(), s.Data.data(), bytes.size()));

    std::ostringstream part;
    // Starts at 1000 ms for 10 ms: 441 frames from frame 44100, byte offset 44100 x 4.
    ASSERT_TRUE(wav.SaveFilePart(1000, 10, part, *wav.GetFileInfo(), nullptr));
    ASSERT_EQ(441u * 4, part.str().size());
    EXPECT_EQ(0, std::memcmp(part.str().data(), s.Data.data() + 44100 * 4, 441 * 4));
}

TEST(WavParser, RateConversionStaysInStepAcrossChunks)
{
    // 44100 -> 48000 over 3 s (more than one chunk): the output has exactly
    // ceil(frames x 48000 / 44100) frames and output frame j holds source frame
    // floor(j x 44100 / 48000).
    WavSpec s;
    s.Channels = 1;
    s.ByteRate = 88200;
    s.BlockAlign = 2;
    // Each frame holds its own index, so every output value names the source frame it was taken
    // from.
    for (int i = 0; i < 132300; ++i)
        PutLE(s.Data, static_cast<uint16_t>(i), 2);
    ScopedTempDir dir;
    WavParser wav;
    ASSERT_TRUE(wav.OpenFile(WriteWav(dir, "rs.wav", BuildWav(s)), true, nullptr));
    std::ostringstream out;
    ASSERT_TRUE(wav.SaveFilePart(0, 3000, out, Target(48000, 1, 16), nullptr));
    std::string bytes = out.str();
    // 3 s at 48000 Hz gives exactly 144000 frames of 2 bytes.
    ASSERT_EQ(144000u * 2, bytes.size());
    for (uint64_t j = 0; j < 144000; ++j)
    {
        uint16_t v = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * j]) | (static_cast<uint8_t>(bytes[2 * j + 1]) << 8));
        // Output frame j holds source frame floor(j x 44100 / 48000), e.g. j = 12 holds frame 11.
        ASSERT_EQ(static_cast<uint16_t>(j * 44100 / 48000), v) << j;
    }
}

TEST(WavParser, FloatSamplesSaturateIntoIntegers)
{
    FileInfoStruct src = Target(44100, 2, 32);
    src.WaveType = 3;
    float frame[2] = {1.5f, -0.25f};
    char out[4];
    ASSERT_TRUE(WavParser::ConvertSample(reinterpret_cast<const char*>(frame), src, out, Target(44100, 2, 16)));
    // 1.5 saturates at the 16-bit maximum, and -0.25 x 32768 gives -0x2000.
    EXPECT_EQ(0x7FFF, static_cast<int16_t>(static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8)));
    EXPECT_EQ(-0x2000, static_cast<int16_t>(static_cast<uint8_t>(out[2]) | (static_cast<uint8_t>(out[3]) << 8)));
    FileInfoStruct wide = Target(44100, 2, 64);
    // A 64-bit target is refused.
    EXPECT_FALSE(WavParser::ConvertSample(reinterpret_cast<const char*>(frame), src, out, wide));
}

TEST(WavParser, CreateWaveHeaderCopiesTheSourceHeader)
{
    WavSpec s;
    s.Data = Ramp16(441, 2);
    PutText(s.BeforeData, "fact");
    PutLE(s.BeforeData, 4, 4);
    PutLE(s.BeforeData, 441, 4);
    std::vector<uint8_t> bytes = BuildWav(s);
    ScopedTempDir dir;
    WavParser wav;
    ASSERT_TRUE(wav.OpenFile(WriteWav(dir, "hd.wav", bytes), true, nullptr));
    std::ostringstream out;
    // The header is copied from the source, fact chunk included, up to BeginData, and its last 4
    // bytes are replaced by the given data size.
    ASSERT_TRUE(wav.CreateWaveHeader(out, 0x01020304));
    std::string h = out.str();
    ASSERT_EQ(wav.GetFileInfo()->BeginData, h.size());
    EXPECT_EQ(0, std::memcmp(h.data(), bytes.data(), h.size() - 4));
    // The size is written little-endian, so 0x01020304 appears as bytes 04 03 02 01.
    EXPECT_EQ(std::string("\x04\x03\x02\x01"), h.substr(h.size() - 4));
}
