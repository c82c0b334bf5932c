// The MP3 frame walks on encoded files: only global_gain bits and CRCs change, the files stay
// valid, and the decoded level follows the gain.
#include "kernel/gain/MP3Gain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "base/Multiplicator.h"
#include "base/StringConversions.h"
#include "kernel/gain/MP3GainFrames.h"
#include "kernel/gain/MP3GainTestUtil.h"
#include "kernel/mp3/CMP3Info.h"
#include "kernel/mp3/Mp3Controller.h"
#include "support/TestSupport.h"

using namespace gaintest;
using testsupport::FixturePath;
using testsupport::ScopedTempDir;

namespace
{
// Runs the envelope walk over `path` into the returned bytes.
Bytes WalkEnvelope(const std::string& path, Multiplicator& m, std::vector<int32_t>* table = nullptr,
                   double* frameDuration = nullptr)
{
    // Opening the file fills the controller's frame table and file info, which ApplyGain uses to
    // find the frames and which are copied out afterwards. EXPECT rather than ASSERT, since
    // gtest's ASSERT macros need a void function; a failure is recorded and the walk still runs.
    Mp3Controller ctrlr;
    EXPECT_TRUE(ctrlr.OpenFile(UTF82WSTR(path), false, nullptr));
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    MP3Gain gain;
    // An empty string means success; out receives the whole rewritten file, tags and bytes outside
    // frames included.
    EXPECT_EQ(gain.ApplyGain(in, &ctrlr, out, &m, nullptr), L"");
    if (table)
        *table = ctrlr.GetInformer()->m_FrameOffsets;
    if (frameDuration)
        *frameDuration = ctrlr.GetFileInfo()->FrameDuration;
    std::string s = out.str();
    return Bytes(s.begin(), s.end());
}
}  // namespace

class EncodedLayouts : public ::testing::TestWithParam<const char*> {};

// A constant +3 dB (two steps) changes every global_gain field of every frame, the last one
// included, and no other bit but the CRC; CRCs stay valid.
TEST_P(EncodedLayouts, OnlyGlobalGainAndCrcBitsChange)
{
    const std::string path = FixturePath(GetParam());
    Bytes before = testsupport::ReadFileBytes(path);
    ASSERT_FALSE(before.empty()) << path;
    Multiplicator m;
    // Start 0 and a length of 1 << 30 cover the whole file at a constant +3 dB, which StepsForGain
    // turns into the 2 steps the check below uses.
    m.SetGainForFragment(0, 1 << 30, 3.0, 3.0);
    std::vector<int32_t> table;
    Bytes after = WalkEnvelope(path, m, &table);
    ASSERT_EQ(after.size(), before.size());
    // More than ten frames, so the walk covers a real frame table and not just a few frames.
    ASSERT_GT(table.size(), 10u);

    Bytes mask(before.size(), 0);
    size_t changedFrames = 0;
    for (size_t i = 0; i < table.size(); ++i)
    {
        const size_t at = static_cast<size_t>(table[i]);
        // FieldsOf reads the frame at its table offset and gives its validity, the gain field bit
        // positions relative to the frame start, whether it has a CRC and how many bytes that CRC
        // covers.
        FrameFields f = FieldsOf(&before[at]);
        ASSERT_TRUE(f.valid) << "frame " << i;
        bool changed = false;
        for (long bit : f.gainBits)
        {
            // Frame-relative bits map to file bytes through at + j / 8.
            for (long j = bit; j < bit + 8; ++j)
                mask[at + static_cast<size_t>(j / 8)] |= static_cast<unsigned char>(0x80 >> (j % 8));
            int v0 = mp3gain::Peek8Bits(&before[at + static_cast<size_t>(bit / 8)], bit % 8);
            int v1 = mp3gain::Peek8Bits(&after[at + static_cast<size_t>(bit / 8)], bit % 8);
            ASSERT_EQ(v1, mp3gain::AdjustGlobalGain(v0, 2)) << "frame " << i;
            changed = changed || v1 != v0;
        }
        if (f.hasCrc)
        {
            mask[at + 4] = mask[at + 5] = 0xFF;
            // The stored CRC of each rewritten frame must match one recomputed over its CRC range.
            ASSERT_EQ(CrcOf(&after[at], f.crcLength), (after[at + 4] << 8) | after[at + 5]) << "frame " << i;
        }
        changedFrames += changed ? 1 : 0;
    }
    // Bytes outside every mask, including tags and bytes between frames, must stay identical.
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ(before[i] & ~mask[i], after[i] & ~mask[i]) << "byte " << i;
    EXPECT_EQ(changedFrames, table.size());  // the tones never have a global_gain of 0

    // mp3val is optional; when it is found, its report on the rewritten file must mention neither
    // CRC nor ERROR.
    if (testsupport::HaveTool("mp3val"))
    {
        ScopedTempDir dir;
        ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("out.mp3"), after));
        std::string report;
        testsupport::RunCommand("mp3val -si " + testsupport::ShellQuote(dir.File("out.mp3")), &report);
        EXPECT_EQ(report.find("CRC"), std::string::npos) << report;
        EXPECT_EQ(report.find("ERROR"), std::string::npos) << report;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, EncodedLayouts,
                         ::testing::Values("gain-mpeg1-stereo.mp3", "gain-mpeg1-stereo-crc.mp3",
                                           "gain-mpeg1-joint.mp3", "gain-mpeg1-joint-crc.mp3",
                                           "gain-mpeg1-mono.mp3", "gain-mpeg1-mono-crc.mp3",
                                           "gain-mpeg2-stereo.mp3", "gain-mpeg2-stereo-crc.mp3",
                                           "gain-mpeg2-mono-crc.mp3", "gain-mpeg25-stereo.mp3",
                                           "gain-mpeg25-mono-crc.mp3", "mp3-vbr-44k-stereo.mp3",
                                           "mp3-tags-v1v2.mp3"));

TEST(MP3Gain, TwoStepsRaiseTheDecodedPeakByThreeDb)
{
    if (!testsupport::HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    const std::string path = FixturePath("gain-mpeg1-joint-crc.mp3");
    Multiplicator m;
    m.SetGainForFragment(0, 1 << 30, 3.0, 3.0);
    ScopedTempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("loud.mp3"), WalkEnvelope(path, m)));
    // Both files must decode to the same number of samples before their peaks are compared; two
    // steps of 1.5 dB must raise the peak by 3 dB within 0.1 dB.
    std::vector<float> a = DecodeMono(path), b = DecodeMono(dir.File("loud.mp3"));
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NEAR(Db(Peak(b, 0, b.size())) - Db(Peak(a, 0, a.size())), 3.0, 0.1);
}

// The fades that ApplyFade builds: 5 s in and 5 s out on a steady 16 s tone.
TEST(MP3Gain, FadeEnvelopeShapesTheDecodedLevel)
{
    if (!testsupport::HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    const std::string path = FixturePath("gain-tone-16s.mp3");
    Mp3Controller probe;
    ASSERT_TRUE(probe.OpenFile(UTF82WSTR(path), false, nullptr));
    // The length is used in the same unit as the 5000 that stands for 5 s below.
    const int L = static_cast<int>(probe.GetFileInfo()->Length);
    Multiplicator m;
    m.SetFileDuration(L);
    // Fade in over the first 5000, -40 dB rising to 0 dB; fade out over the last 5000, 0 dB
    // falling to -40 dB; the middle keeps its level.
    m.SetGainForFragment(0, 5000, -40.0, 0.0);
    m.SetGainForFragment(L - 5000, 5000, 0.0, -40.0);
    std::vector<int32_t> table;
    double fd = 0;
    Bytes before = testsupport::ReadFileBytes(path);
    Bytes after = WalkEnvelope(path, m, &table, &fd);
    // The original and rewritten bytes are judged against the frame table, the frame duration and
    // the length taken from the walk and the probe.
    ExpectFadeShape(before, after, table, fd, L, path);
}
