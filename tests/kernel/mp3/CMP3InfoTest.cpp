// The frame scanner against ffprobe on encoder output, and on hand-made byte streams.
#include "kernel/mp3/CMP3Info.h"
#include "kernel/gain/MP3Gain.h"

#include <algorithm>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include <boost/filesystem/fstream.hpp>
#include <unistd.h>

#include "base/IProgress.h"
#include "base/StringConversions.h"
#include "kernel/mp3/Mp3Controller.h"
#include "support/Mp3Bytes.h"
#include "kernel/mp3/Mp3Judge.h"
#include "support/TestSupport.h"

using mp3bytes::Frame;
using mp3bytes::Stream;
using testsupport::FixturePath;

namespace
{
struct EncodedCase
{
    const char* File;
    int Version;     // scanner's version code
    int SampleRate;
    int ChannelMode;
    bool Vbr;        // variable: a Xing frame leads, or the frames' bit rates differ
    bool TagFrame;   // a Xing or Info frame leads
};

class ScanEncoded : public ::testing::TestWithParam<EncodedCase>
{
};

// Every frame offset is where ffprobe finds a packet and mp3val counts the same frames, for every layout of the leading
// Xing/Info frame; the buffered and the unbuffered reader agree.
TEST_P(ScanEncoded, FrameTableMatchesFfprobe)
{
    const EncodedCase& c = GetParam();
    const std::string path = FixturePath(c.File);
    CMP3Info info;
    ASSERT_TRUE(info.Open(UTF82WSTR(path), 0, true, nullptr));

    EXPECT_EQ(info.m_FrameOffsets, mp3judge::PacketPositions(path));
    EXPECT_EQ(info.m_nFrames + (c.TagFrame ? 1 : 0), mp3judge::Mp3valFrames(path));
    EXPECT_EQ(info.m_nFrames, info.GetFramesCount());
    EXPECT_EQ(info.m_nVersion, c.Version);
    EXPECT_EQ(info.m_nLayer, 3);
    EXPECT_EQ(info.m_nSampleRate, c.SampleRate);
    EXPECT_EQ(info.m_nChannelMode, c.ChannelMode);
    EXPECT_EQ(info.m_bVBR, c.Vbr);
    EXPECT_EQ(info.m_nFlags & 2u, 2u);

    CMP3Info direct;
    ASSERT_TRUE(direct.Open(UTF82WSTR(path), 0, false, nullptr));
    EXPECT_EQ(direct.m_FrameOffsets, info.m_FrameOffsets);
    EXPECT_EQ(direct.m_nBitRate, info.m_nBitRate);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ScanEncoded,
    ::testing::Values(EncodedCase{"mp3-cbr128-44k-stereo.mp3", 3, 44100, 1, false, true},
                      EncodedCase{"mp3-cbr128-44k-stereo-noinfo.mp3", 3, 44100, 1, false, false},
                      EncodedCase{"mp3-vbr-44k-stereo.mp3", 3, 44100, 1, true, true},
                      EncodedCase{"mp3-vbr-44k-stereo-noxing.mp3", 3, 44100, 1, true, false},
                      EncodedCase{"mp3-cbr64-44k-mono.mp3", 3, 44100, 3, false, true},
                      EncodedCase{"mp3-cbr64-22k-stereo.mp3", 2, 22050, 1, false, true},
                      EncodedCase{"mp3-cbr64-22k-mono.mp3", 2, 22050, 3, false, true},
                      EncodedCase{"mp3-vbr-22k-mono.mp3", 2, 22050, 3, true, true},
                      EncodedCase{"mp3-cbr32-11k-mono.mp3", 1, 11025, 3, false, true},
                      EncodedCase{"mp3-cbr16-8k-mono-noinfo.mp3", 1, 8000, 3, false, false},
                      EncodedCase{"mp3-cbr128-44k-stereo-crc.mp3", 3, 44100, 1, false, true},
                      EncodedCase{"mp3-ffmpeg-44k-stereo.mp3", 3, 44100, 1, false, true},
                      EncodedCase{"mp3-tags-v1v2.mp3", 3, 44100, 1, false, true}));

TEST(ScanEncodedDetails, CrcAndAverageBitRate)
{
    CMP3Info crc;
    ASSERT_TRUE(crc.Open(UTF82WSTR(FixturePath("mp3-cbr128-44k-stereo-crc.mp3")), 0, true, nullptr));
    EXPECT_FALSE(crc.m_bProtection);  // protection bit 0: CRC present
    EXPECT_EQ(crc.m_nBitRate, 128);
    CMP3Info plain;
    ASSERT_TRUE(plain.Open(UTF82WSTR(FixturePath("mp3-cbr128-44k-stereo.mp3")), 0, true, nullptr));
    EXPECT_TRUE(plain.m_bProtection);
    EXPECT_EQ(plain.m_sFileName, L"mp3-cbr128-44k-stereo.mp3");
}

// Files as common tools leave them: the frame table is the audio ffprobe reads (for a file
// with an APEv2 tag, the audio of the same file without it), and files of other formats
// behind an .mp3 name give no frame at all.
struct RealWorldCase
{
    const char* File;
    const char* AudioOf;  // the file whose ffprobe packets are this file's audio; null: none
    bool ApeTag;          // the audio ends where the file's APEv2 tag begins
    bool CountOnly;       // ffprobe glues a zeroed hole to the frame after it: count only
};

class ScanRealWorld : public ::testing::TestWithParam<RealWorldCase>
{
};

TEST_P(ScanRealWorld, FrameTableIsTheAudioAlone)
{
    const RealWorldCase& c = GetParam();
    const std::wstring path = UTF82WSTR(FixturePath(c.File));
    CMP3Info info;
    ASSERT_TRUE(info.Open(path, 0, true, nullptr));
    CMP3Info direct;
    ASSERT_TRUE(direct.Open(path, 0, false, nullptr));
    EXPECT_EQ(direct.m_FrameOffsets, info.m_FrameOffsets);
    EXPECT_EQ(info.HasApeTag(), c.ApeTag);
    if (!c.AudioOf)
    {
        EXPECT_EQ(info.GetFramesCount(), 0);
        CMP3Info probe;
        EXPECT_TRUE(probe.GetGeneralFileInfo(path));
        EXPECT_EQ(probe.m_nVersion, 0);  // which the controller refuses
        return;
    }
    const std::vector<int32_t> packets = mp3judge::PacketPositions(FixturePath(c.AudioOf));
    if (c.CountOnly)
        EXPECT_EQ(info.m_FrameOffsets.size(), packets.size());
    else
        EXPECT_EQ(info.m_FrameOffsets, packets);
    EXPECT_EQ(info.m_nFrames, info.GetFramesCount());
    if (c.ApeTag)
    {
        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(FixturePath(c.File));
        const std::vector<uint8_t> audio = testsupport::ReadFileBytes(FixturePath(c.AudioOf));
        EXPECT_EQ(info.GetAudioEnd(), static_cast<int64_t>(audio.size()));
        EXPECT_TRUE(std::equal(audio.begin(), audio.end(), bytes.begin()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ScanRealWorld,
    ::testing::Values(
        RealWorldCase{"mp3-apev2-cover.mp3", "mp3-cbr128-44k-stereo.mp3", true, false},
        RealWorldCase{"mp3-apev2-noheader.mp3", "mp3-cbr128-44k-stereo.mp3", true, false},
        RealWorldCase{"mp3-ffmpeg-v24-tags.mp3", "mp3-ffmpeg-v24-tags.mp3", false, false},
        RealWorldCase{"mp3-mutagen-v24-apic.mp3", "mp3-mutagen-v24-apic.mp3", false, false},
        RealWorldCase{"mp3-zeroed-holes.mp3", "mp3-zeroed-holes.mp3", false, true},
        RealWorldCase{"m4a-named-mp3.mp3", nullptr, false, false},
        RealWorldCase{"mp2-named-mp3.mp3", nullptr, false, false}),
    [](const ::testing::TestParamInfo<RealWorldCase>& i) {
        std::string name = i.param.File;
        name = name.substr(0, name.find('.'));
        for (char& ch : name)
            if (ch == '-')
                ch = '_';
        return name;
    });

// Zero runs and 7-bit junk between frames, as a bad copy leaves them: every real frame is in
// the table, also those with damage both before and after them. ffprobe counts the damage in
// front of a frame into its packet, so the frames' ends are compared with its packets' ends.
TEST(ScanDamaged, JunkBetweenFramesKeepsEveryRealFrame)
{
    const std::string path = FixturePath("mp3-junk-between.mp3");
    CMP3Info info;
    ASSERT_TRUE(info.Open(UTF82WSTR(path), 0, true, nullptr));
    CMP3Info direct;
    ASSERT_TRUE(direct.Open(UTF82WSTR(path), 0, false, nullptr));
    EXPECT_EQ(direct.m_FrameOffsets, info.m_FrameOffsets);
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    std::vector<int64_t> ends;
    for (int32_t at : info.m_FrameOffsets)
    {
        const uint8_t* b = bytes.data() + at;
        const MP3FRAMEHEADER h = (MP3FRAMEHEADER(b[0]) << 24) | (MP3FRAMEHEADER(b[1]) << 16) |
                                 (MP3FRAMEHEADER(b[2]) << 8) | MP3FRAMEHEADER(b[3]);
        ends.push_back(at + CMP3Info::FrameLength(h));
    }
    EXPECT_EQ(ends, mp3judge::PacketEnds(path));
    EXPECT_EQ(info.m_nFrames, info.GetFramesCount());
}

// A gain change rewrites frames only: an APEv2 tag after the audio stays byte for byte, and
// files of other formats behind an .mp3 name are refused and left as they were.
TEST(ScanRealWorldGain, GainTouchesTheAudioFramesAlone)
{
    struct Case
    {
        const char* File;
        bool Refused;
    };
    for (const Case& c : {Case{"mp3-apev2-cover.mp3", false}, Case{"mp3-apev2-noheader.mp3", false},
                          Case{"m4a-named-mp3.mp3", true}, Case{"mp2-named-mp3.mp3", true}})
    {
        SCOPED_TRACE(c.File);
        testsupport::ScopedTempDir dir;
        const std::vector<uint8_t> before = testsupport::ReadFileBytes(FixturePath(c.File));
        ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("x.mp3"), before));
        CMP3Info info;
        ASSERT_TRUE(info.Open(dir.FileW("x.mp3"), 0, true, nullptr));
        MP3Gain gain;
        const std::wstring result = gain.ApplyGain(dir.FileW("x.mp3"), 3, 3, nullptr);
        const std::vector<uint8_t> after = testsupport::ReadFileBytes(dir.File("x.mp3"));
        if (c.Refused)
        {
            EXPECT_NE(result, L"");
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(result, L"");
        ASSERT_EQ(after.size(), before.size());
        const size_t audioEnd = static_cast<size_t>(info.GetAudioEnd());
        EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(audioEnd), before.end(),
                               after.begin() + static_cast<std::ptrdiff_t>(audioEnd)));
        EXPECT_FALSE(std::equal(before.begin(), before.end(), after.begin()));
        // The same change made by mp3gain (3 dB: two steps of 1.5 dB), which knows APEv2
        // tags, gives the same bytes.
        if (testsupport::HaveTool("mp3gain"))
        {
            ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("judge.mp3"), before));
            ASSERT_EQ(testsupport::RunCommand("mp3gain -q -g 2 -s s " +
                                              testsupport::ShellQuote(dir.File("judge.mp3"))),
                      0);
            EXPECT_TRUE(testsupport::ReadFileBytes(dir.File("judge.mp3")) == after);
        }
    }
}

// ---- hand-made streams ----

class HandMade : public ::testing::Test
{
protected:
    std::wstring Write(const Stream& s, const std::string& name = "x.mp3")
    {
        EXPECT_TRUE(testsupport::WriteFileBytes(m_Dir.File(name), s.Bytes()));
        return m_Dir.FileW(name);
    }
    // Scans buffered (through a map, then through the read buffer) and unbuffered; all
    // must agree. Returns the result through the map.
    void Scan(const std::wstring& path, CMP3Info& info, bool expectOk = true)
    {
        EXPECT_EQ(info.Open(path, 0, true, nullptr), expectOk);
        CMP3Info read;
        CMP3Info::SetMappingForTesting(false);
        EXPECT_EQ(read.Open(path, 0, true, nullptr), expectOk);
        CMP3Info::SetMappingForTesting(true);
        CMP3Info direct;
        EXPECT_EQ(direct.Open(path, 0, false, nullptr), expectOk);
        for (const CMP3Info* other : {&read, &direct})
        {
            EXPECT_EQ(other->m_FrameOffsets, info.m_FrameOffsets);
            EXPECT_EQ(other->m_nFrames, info.m_nFrames);
            EXPECT_EQ(other->m_nBitRate, info.m_nBitRate);
            EXPECT_EQ(other->m_bVBR, info.m_bVBR);
        }
    }
    testsupport::ScopedTempDir m_Dir;
};

Frame Mpeg(int versionBits, int mode, int brIndex)
{
    Frame f;
    f.VersionBits = versionBits;
    f.Mode = mode;
    f.BitRateIndex = brIndex;
    return f;
}

struct TagFrameCase
{
    const char* Name;
    int VersionBits;
    int Mode;
    const char* Tag;
};

class LeadingTagFrame : public HandMade, public ::testing::WithParamInterface<TagFrameCase>
{
};

// A leading Xing or Info frame is stepped over at the side-information offset of every
// version and channel mode ("Info" included in MPEG-1 mono and MPEG-2/2.5, where an
// encoder's Info frame would otherwise become audio frame 0 with the whole file's count).
TEST_P(LeadingTagFrame, IsSkippedAndOnlyXingMeansVbr)
{
    const TagFrameCase& c = GetParam();
    const Frame f = Mpeg(c.VersionBits, c.Mode, c.VersionBits == mp3bytes::kMpeg1 ? 9 : 8);
    Stream s;
    s.AddTagFrame(f, c.Tag);
    for (int i = 0; i < 5; ++i)
        s.Add(f);
    CMP3Info info;
    Scan(Write(s), info);
    EXPECT_EQ(info.m_FrameOffsets, s.Frames());
    EXPECT_EQ(info.m_nFrames, 5);
    EXPECT_EQ(info.m_bVBR, std::string(c.Tag) == "Xing");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LeadingTagFrame,
    ::testing::Values(TagFrameCase{"Mpeg1StereoXing", mp3bytes::kMpeg1, 1, "Xing"},
                      TagFrameCase{"Mpeg1StereoInfo", mp3bytes::kMpeg1, 1, "Info"},
                      TagFrameCase{"Mpeg1MonoXing", mp3bytes::kMpeg1, 3, "Xing"},
                      TagFrameCase{"Mpeg1MonoInfo", mp3bytes::kMpeg1, 3, "Info"},
                      TagFrameCase{"Mpeg2StereoInfo", mp3bytes::kMpeg2, 0, "Info"},
                      TagFrameCase{"Mpeg2MonoXing", mp3bytes::kMpeg2, 3, "Xing"},
                      TagFrameCase{"Mpeg2MonoInfo", mp3bytes::kMpeg2, 3, "Info"},
                      TagFrameCase{"Mpeg25MonoInfo", mp3bytes::kMpeg25, 3, "Info"}),
    [](const ::testing::TestParamInfo<TagFrameCase>& i) { return std::string(i.param.Name); });

TEST_F(HandMade, FrameLengthsFollowBitRateSampleRateAndPadding)
{
    Stream s;
    Frame a;  // MPEG-1 128 kbit/s 44100 Hz: 417 bytes, 418 padded
    Frame ap = a;
    ap.Padding = 1;
    Frame b = Mpeg(mp3bytes::kMpeg2, 1, 8);  // MPEG-2 64 kbit/s 22050 Hz: 208 bytes
    s.Add(a);
    s.Add(ap);
    s.Add(a);
    CMP3Info info;
    Scan(Write(s), info);
    EXPECT_EQ(info.m_FrameOffsets, (std::vector<int32_t>{0, 417, 835}));

    Stream lsf;
    lsf.Add(b);
    lsf.Add(b);
    b.Padding = 1;
    lsf.Add(b);
    lsf.Add(b);
    CMP3Info info2;
    Scan(Write(lsf, "lsf.mp3"), info2);
    EXPECT_EQ(info2.m_FrameOffsets, (std::vector<int32_t>{0, 208, 416, 625}));
    EXPECT_EQ(info2.m_nSampleRate, 22050);
}

TEST_F(HandMade, GarbageBetweenFramesIsResynchronisedByteByByte)
{
    Stream s;
    const Frame f;
    s.Add(f);
    s.Add(f);
    s.AddBytes({0xFF, 0x00, 0x12, 0xFF, 0xFF, 0xFF, 0x07, 0x33, 0xFF});  // no sync in here
    s.Add(f);
    s.Add(f);
    Frame layer2 = f;
    layer2.LayerBits = 2;
    s.Add(layer2);        // Layer II: never accepted
    s.Frames();
    std::vector<int32_t> expected = s.Frames();
    expected.pop_back();  // the Layer II header is not a frame
    s.AddText("junk");
    s.Add(f);
    expected.push_back(s.Frames().back());
    CMP3Info info;
    Scan(Write(s), info);
    EXPECT_EQ(info.m_FrameOffsets, expected);
    EXPECT_EQ(info.m_nFrames, 5);
}

// A header found by resynchronisation counts only when a header of the same version, layer
// and sample rate follows at its frame length, or the file or an ID3v1 tag ends there.
TEST_F(HandMade, ResynchronisedHeaderNeedsConfirmation)
{
    const Frame f;
    Frame other = f;
    other.SampleRateIndex = 1;  // 48000 Hz
    for (int variant = 0; variant < 3; ++variant)
    {
        Stream s;
        s.Add(f);
        s.Add(f);
        s.AddText("junk");
        std::vector<int32_t> expected = s.Frames();
        // A lone header inside garbage (variant 0), one followed by a frame of another sample
        // rate (1), one followed by a Layer II header (2): none of them is a frame.
        s.Add(f, 100);
        if (variant == 1)
            s.Add(other, 100);
        if (variant == 2)
        {
            Frame layer2 = f;
            layer2.LayerBits = 2;
            s.Add(layer2, 100);
        }
        s.AddText("more junk");
        s.Add(f);
        s.Add(f);
        const std::vector<int32_t> all = s.Frames();
        expected.insert(expected.end(), all.end() - 2, all.end());
        s.AddId3v1();
        CMP3Info info;
        Scan(Write(s), info);
        EXPECT_EQ(info.m_FrameOffsets, expected) << "variant " << variant;
    }

    // A frame found after garbage and closing the file, or standing before an ID3v1 tag.
    for (bool v1 : {false, true})
    {
        Stream s;
        s.AddText("garbage");
        s.Add(f);
        if (v1)
            s.AddId3v1();
        CMP3Info info;
        Scan(Write(s), info);
        EXPECT_EQ(info.m_FrameOffsets, std::vector<int32_t>{7}) << v1;
    }
}

// A free-format or forbidden bit rate, or a reserved sample rate, in mid-file: the header
// is in the table but not counted, and the search goes on one previous frame length after it.
TEST_F(HandMade, UnusableHeaderStaysInTableUncounted)
{
    for (int variant = 0; variant < 3; ++variant)
    {
        Stream s;
        Frame f;
        s.Add(f);
        s.Add(f);
        Frame bad = f;
        if (variant == 0)
            bad.BitRateIndex = 0;
        else if (variant == 1)
            bad.BitRateIndex = 15;
        else
            bad.SampleRateIndex = 3;
        s.Add(bad, mp3bytes::FrameLength(f));
        s.Add(f);
        s.Add(f);
        CMP3Info info;
        Scan(Write(s), info);
        EXPECT_EQ(info.m_FrameOffsets, s.Frames()) << "variant " << variant;
        EXPECT_EQ(info.GetFramesCount(), 5);
        EXPECT_EQ(info.m_nFrames, 4);
        EXPECT_EQ(info.m_nBitRate, 128);
    }
}

TEST_F(HandMade, LayerTwoFileGivesEmptyTable)
{
    Stream s;
    Frame f;
    f.LayerBits = 2;
    for (int i = 0; i < 20; ++i)
        s.Add(f, 418);
    CMP3Info info;
    Scan(Write(s), info);
    EXPECT_EQ(info.GetFramesCount(), 0);
    EXPECT_EQ(info.m_nFrames, 0);
    EXPECT_EQ(info.m_nFlags & 2u, 0u);
    EXPECT_EQ(info.GetFramePointer(0), -1);

    CMP3Info probe;
    EXPECT_TRUE(probe.GetGeneralFileInfo(Write(s)));
    EXPECT_EQ(probe.m_nVersion, 0);
}

TEST_F(HandMade, Id3v2TagsAreSteppedOverAtStartAndInMidStream)
{
    Stream s;
    s.AddId3v2(2u * 1024 * 1024 + 12345);  // over 2 MiB: the size's first byte is not zero
    const Frame f;
    s.Add(f);
    s.Add(f);
    s.AddId3v2(300);
    s.Add(f);
    CMP3Info info;
    Scan(Write(s), info);
    EXPECT_EQ(info.m_FrameOffsets, s.Frames());
    EXPECT_EQ(info.GetDataBegin(), 10 + 2 * 1024 * 1024 + 12345);
}

TEST_F(HandMade, Id3v2SizePastTheEndEndsTheScan)
{
    Stream s;
    const Frame f;
    s.Add(f);
    s.AddId3v2(0);
    s.Bytes()[s.Bytes().size() - 4] = 0x7F;  // size now far past the end
    s.Bytes().resize(s.Bytes().size() + 1000, 0xFF);
    CMP3Info info;
    Scan(Write(s), info);
    EXPECT_EQ(info.m_FrameOffsets, std::vector<int32_t>{0});
}

TEST_F(HandMade, RunOfRejectedHeadersFailsOnlyWhenAnotherHeaderFollows)
{
    Frame bad;
    bad.BitRateIndex = 0;
    Stream ok;
    for (int i = 0; i < 101; ++i)
        ok.Add(bad);
    CMP3Info info;
    Scan(Write(ok), info);
    EXPECT_EQ(info.GetFramesCount(), 101);
    EXPECT_EQ(info.m_nFrames, 0);

    Stream fails = ok;
    fails.Add(bad);
    CMP3Info info2;
    Scan(Write(fails, "fails.mp3"), info2, false);
}

TEST_F(HandMade, TruncatedLastFrameAndTinyFiles)
{
    Stream s;
    const Frame f;
    s.Add(f);
    s.Add(f);
    s.Bytes().resize(s.Bytes().size() - 300);
    CMP3Info info;
    Scan(Write(s), info);
    EXPECT_EQ(info.m_FrameOffsets, (std::vector<int32_t>{0, 417}));

    for (size_t n : {0u, 3u, 4u, 39u})
    {
        Stream tiny;
        tiny.Add(f);
        tiny.Bytes().resize(n);
        CMP3Info t;
        Scan(Write(tiny, "tiny.mp3"), t);
        EXPECT_EQ(t.GetFramesCount(), n >= 4 ? 1 : 0) << n;
    }
}

// A last frame that ends exactly where the file ends stands, whatever its side information
// holds, for both readers (the buffered one cannot move to the end itself).
TEST_F(HandMade, FrameEndingAtTheFileEndStandsForBothReaders)
{
    Stream s;
    const Frame f;
    for (int i = 0; i < 5; ++i)
        s.Add(f);
    const size_t last = s.Add(f);
    std::fill(s.Bytes().begin() + static_cast<std::ptrdiff_t>(last) + 4, s.Bytes().end(), 0xAA);
    CMP3Info info;
    Scan(Write(s), info);
    EXPECT_EQ(info.m_FrameOffsets, s.Frames());
}

// More than one 10 MiB buffer, with garbage and a frame header straddling the refills.
TEST_F(HandMade, ScanAcrossBufferRefills)
{
    Stream s;
    const Frame f;
    Frame padded = f;
    padded.Padding = 1;
    while (s.Bytes().size() < 2u * CMP3Info::kBufferSize + 5000)
    {
        const size_t next = s.Bytes().size();
        if (next / CMP3Info::kBufferSize != (next + 418) / CMP3Info::kBufferSize)
            s.AddBytes({0x00, 0xFF, 0x01});  // shifts frames around the boundary
        s.Add(s.Frames().size() % 3 == 0 ? padded : f);
    }
    CMP3Info info;
    Scan(Write(s), info);
    EXPECT_EQ(info.m_FrameOffsets, s.Frames());
}

TEST_F(HandMade, ContinuedScanOfAGrownFile)
{
    Stream s;
    const Frame f;
    for (int i = 0; i < 50; ++i)
        s.Add(f);
    const std::wstring path = Write(s);
    Stream part = s;
    part.Bytes().resize(20 * 417 + 100);  // the 21st frame cut short
    EXPECT_TRUE(testsupport::WriteFileBytes(m_Dir.File("x.mp3"), part.Bytes()));
    CMP3Info info;
    ASSERT_TRUE(info.Open(path, 0, false, nullptr));
    EXPECT_EQ(info.GetFramesCount(), 21);

    EXPECT_TRUE(testsupport::WriteFileBytes(m_Dir.File("x.mp3"), s.Bytes()));
    ASSERT_TRUE(info.Open(path, static_cast<int>(part.Bytes().size()), false, nullptr));
    EXPECT_EQ(info.m_FrameOffsets, s.Frames());
    EXPECT_EQ(info.m_nFrames, 50);
}

TEST_F(HandMade, FilesOf2GiBAreRefused)
{
    const std::string big = m_Dir.File("big.mp3");
    Stream s;
    s.Add(Frame());
    ASSERT_TRUE(testsupport::WriteFileBytes(big, s.Bytes()));
    ASSERT_EQ(::truncate(big.c_str(), 0x80000000LL), 0);  // sparse
    CMP3Info info;
    EXPECT_FALSE(info.Open(m_Dir.FileW("big.mp3"), 0, true, nullptr));
    EXPECT_FALSE(info.GetGeneralFileInfo(m_Dir.FileW("big.mp3")));
}

TEST(CMP3InfoTable, FramePointerClampsAndEmptyTable)
{
    CMP3Info info;
    EXPECT_EQ(info.GetFramePointer(0), -1);
    EXPECT_EQ(info.GetFramePointer(-3), -1);
    EXPECT_EQ(info.GetDataBegin(), 0);
    EXPECT_EQ(info.GetDataEnd(), 0);
    info.m_FrameOffsets = {10, 20, 30};
    EXPECT_EQ(info.GetFramePointer(-5), 10);
    EXPECT_EQ(info.GetFramePointer(1), 20);
    EXPECT_EQ(info.GetFramePointer(7), 30);
    EXPECT_EQ(info.GetDataEnd(), 30);
    EXPECT_FALSE(CMP3Info::IsXingHeader(nullptr));
    EXPECT_EQ(info.GetLengthString(125), L"2:05");
}

class Recorder : public IProgress
{
public:
    int GetPos() override { return m_nPos; }
    void SetPos(int pos, bool) override
    {
        m_nPos = pos;
        m_Seen.push_back(pos);
    }
    int m_nPos = 250;
    std::vector<int> m_Seen;
};

TEST_F(HandMade, ProgressStaysInsideItsStageAndEndsAtTheNextHundred)
{
    Stream s;
    for (int i = 0; i < 3000; ++i)
        s.Add(Frame());
    Recorder progress;
    CMP3Info info;
    ASSERT_TRUE(info.Open(Write(s), 0, false, &progress));
    ASSERT_FALSE(progress.m_Seen.empty());
    EXPECT_EQ(progress.m_Seen.back(), 300);
    for (int p : progress.m_Seen)
    {
        EXPECT_GE(p, 200);
        EXPECT_LE(p, 300);
    }
    EXPECT_EQ(progress.m_Seen.size(), 3u);  // after headers 1001 and 2002, then the end

    Recorder missing;
    EXPECT_FALSE(info.Open(m_Dir.FileW("missing.mp3"), 0, true, &missing));
    EXPECT_EQ(missing.m_Seen, std::vector<int>{300});
}

// A file that shrinks while a scan reads it through a map: the scan refuses it, in place of
// a table of bytes that are gone (or of a SIGBUS), and the file as it now stands scans.
class ShrinkingRecorder : public Recorder
{
public:
    ShrinkingRecorder(std::string path, off_t size) : m_Path(std::move(path)), m_Size(size) {}
    void SetPos(int pos, bool repaint) override
    {
        if (m_Seen.empty())
        {
            EXPECT_EQ(::truncate(m_Path.c_str(), m_Size), 0);
        }
        Recorder::SetPos(pos, repaint);
    }

private:
    std::string m_Path;
    off_t m_Size;
};

TEST_F(HandMade, FileShrinkingUnderAMappedScanIsRefused)
{
    Stream s;
    for (int i = 0; i < 3000; ++i)
        s.Add(Frame());
    // Cut inside the frames not yet scanned at the first report (after 1001 headers), in
    // the middle of a page and of a frame; and cut to nothing.
    for (const off_t size : {off_t(600000), off_t(0)})
    {
        SCOPED_TRACE(size);
        const std::wstring path = Write(s);
        ShrinkingRecorder progress(m_Dir.File("x.mp3"), size);
        CMP3Info info;
        EXPECT_FALSE(info.Open(path, 0, true, &progress));
        EXPECT_EQ(info.GetFramesCount(), 0);
        EXPECT_EQ(progress.m_Seen.back(), 300);

        CMP3Info again;
        Scan(path, again);
        EXPECT_EQ(again.GetFramesCount(), size == 0 ? 0 : static_cast<int>(size / 417) + 1);
    }
}

// Frames whose bit rates differ make a variable stream without any Xing frame; one bit rate
// stays constant, also behind an Info frame or around a header whose bit rate is unusable.
TEST_F(HandMade, FramesOfDifferentBitRatesMakeTheStreamVariable)
{
    struct Case
    {
        const char* Name;
        std::vector<int> Rates;  ///< bit-rate index of each frame (0: free format, not counted)
        const char* Tag;         ///< a leading "Info" frame, or none
        bool Vbr;
    };
    for (const Case& c : {Case{"one rate", {9, 9, 9, 9, 9}, nullptr, false},
                          Case{"one rate behind Info", {9, 9, 9, 9, 9}, "Info", false},
                          Case{"one rate around free format", {9, 9, 0, 9, 9}, nullptr, false},
                          Case{"two rates", {9, 9, 11, 9, 9}, nullptr, true},
                          Case{"rate changes at the last frame", {5, 5, 5, 5, 14}, nullptr, true},
                          Case{"two rates behind Info", {9, 10, 9, 9, 9}, "Info", true}})
    {
        SCOPED_TRACE(c.Name);
        Stream s;
        if (c.Tag)
            s.AddTagFrame(Frame(), c.Tag);
        for (int rate : c.Rates)
        {
            Frame f;
            f.BitRateIndex = rate;
            if (rate == 0)
                s.Add(f, mp3bytes::FrameLength(Frame()));  // the search goes on one frame later
            else
                s.Add(f);
        }
        CMP3Info info;
        Scan(Write(s), info);
        EXPECT_EQ(info.m_FrameOffsets, s.Frames());
        EXPECT_EQ(info.m_bVBR, c.Vbr);
    }
}

// ---- bytes that hold no audio ----

enum class Junk
{
    Random,
    Zeros,
    Ones,  ///< every byte 0xFF: a sync run that never makes a Layer III header
};

std::vector<uint8_t> JunkBytes(Junk kind, size_t n)
{
    std::vector<uint8_t> b(n, kind == Junk::Ones ? 0xFF : 0x00);
    if (kind == Junk::Random)
    {
        std::mt19937 rng(20240601u);
        for (uint8_t& x : b)
            x = static_cast<uint8_t>(rng() >> 24);
    }
    return b;
}

struct JunkCase
{
    Junk Kind;
    bool BeforeAudio;  ///< the junk stands in front of audio, else alone
};
const JunkCase kJunkCases[] = {{Junk::Random, false}, {Junk::Random, true}, {Junk::Zeros, false},
                               {Junk::Zeros, true},   {Junk::Ones, false},  {Junk::Ones, true}};

std::string JunkName(const JunkCase& c)
{
    return std::string(c.Kind == Junk::Random ? "random" : c.Kind == Junk::Zeros ? "zeros" : "0xFF") +
           (c.BeforeAudio ? " before audio" : " alone");
}

/// n bytes of the case's junk, followed by the audio when the case puts audio behind it.
std::vector<uint8_t> JunkFile(const JunkCase& c, size_t n, const std::vector<uint8_t>& audio)
{
    std::vector<uint8_t> bytes = JunkBytes(c.Kind, n);
    if (c.BeforeAudio)
        bytes.insert(bytes.end(), audio.begin(), audio.end());
    return bytes;
}

// A stream buffer over bytes in memory that counts the seeks made on it (tellg is one).
class SeekCountingBuf : public std::stringbuf
{
public:
    explicit SeekCountingBuf(const std::vector<uint8_t>& b)
        : std::stringbuf(std::string(b.begin(), b.end()), std::ios::in)
    {
    }
    int Seeks = 0;

protected:
    pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override
    {
        ++Seeks;
        return std::stringbuf::seekoff(off, dir, which);
    }
    pos_type seekpos(pos_type pos, std::ios::openmode which) override
    {
        ++Seeks;
        return std::stringbuf::seekpos(pos, which);
    }
};

// The search after a lost sync reads the bytes in blocks instead of seeking and reading at
// every byte: over a megabyte of junk it seeks a few hundred times at most (at the rare words
// that could start a header), finds the audio behind it, or ends without a header.
TEST(ScanJunk, SearchReadsJunkInBlocks)
{
    const std::vector<uint8_t> audio =
        testsupport::ReadFileBytes(FixturePath("mp3-cbr128-44k-stereo-noinfo.mp3"));
    const size_t junk = 1024 * 1024 + 3;
    for (const JunkCase& c : kJunkCases)
    {
        SCOPED_TRACE(JunkName(c));
        SeekCountingBuf buf(JunkFile(c, junk, audio));
        std::istream in(&buf);
        CMP3Info info;
        MP3FRAMEHEADER h = 0;
        EXPECT_EQ(info.GetNextFrameHeader(in, &h, 0, false), c.BeforeAudio);
        if (c.BeforeAudio)
        {
            EXPECT_EQ(info.m_FrameOffsets, std::vector<int32_t>{static_cast<int32_t>(junk)});
        }
        EXPECT_LT(buf.Seeks, static_cast<int>(junk / 256)) << "seeks";
    }
}

// Junk alone is refused, by the controller too; junk before audio is stepped over, and
// the audio's frames are found as in the audio alone (across a refill of the scan's buffer).
TEST(ScanJunk, JunkIsRefusedAndSteppedOver)
{
    testsupport::ScopedTempDir dir;
    const std::string audioPath = FixturePath("mp3-vbr-44k-stereo.mp3");
    const std::vector<uint8_t> audio = testsupport::ReadFileBytes(audioPath);
    CMP3Info alone;
    ASSERT_TRUE(alone.Open(UTF82WSTR(audioPath), 0, true, nullptr));
    const size_t junk = CMP3Info::kBufferSize + 54321;  // the search crosses a refill
    for (const JunkCase& c : kJunkCases)
    {
        SCOPED_TRACE(JunkName(c));
        ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("junk.mp3"), JunkFile(c, junk, audio)));
        const std::wstring path = dir.FileW("junk.mp3");

        Mp3Controller ctrl;
        EXPECT_EQ(ctrl.OpenFile(path, false, nullptr), c.BeforeAudio);
        for (bool buffered : {true, false})
        {
            CMP3Info info;
            ASSERT_TRUE(info.Open(path, 0, buffered, nullptr));
            if (!c.BeforeAudio)
            {
                EXPECT_EQ(info.m_nFrames, 0);
                continue;
            }
            std::vector<int32_t> expected = alone.m_FrameOffsets;
            for (int32_t& at : expected)
                at += static_cast<int32_t>(junk);
            EXPECT_EQ(info.m_FrameOffsets, expected) << "buffered " << buffered;
            EXPECT_EQ(info.m_nFrames, alone.m_nFrames);
            EXPECT_EQ(info.m_bVBR, alone.m_bVBR);
        }
    }
}
}  // namespace
