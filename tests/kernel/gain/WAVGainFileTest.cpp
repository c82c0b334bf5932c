// WAV gain: the file operations (headroom, normalisation, fades) on real files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/StringConversions.h"
#include "kernel/app/SplitApp.h"
#include "kernel/gain/WAVGain.h"
#include "support/TestSupport.h"

namespace
{
std::vector<int16_t> Samples16(const std::vector<uint8_t>& file, size_t begin)
{
    // Reads the bytes from begin on as native 16-bit samples, dropping an odd trailing byte.
    // Requires begin <= file.size().
    std::vector<int16_t> v((file.size() - begin) / 2);
    std::memcpy(v.data(), file.data() + begin, v.size() * 2);
    return v;
}

// sox's reading of a file's peak in dBFS.
double PeakDb(const std::string& path)
{
    std::string out;
    // sox stats prints to stderr, hence the redirect into the captured output.
    testsupport::RunCommand("sox " + testsupport::ShellQuote(path) + " -n stats 2>&1", &out);
    size_t p = out.find("Pk lev dB");
    // The number is parsed just after the 9-character label. A missing label gives 1e9, which
    // fails every "below 0 dBFS" check.
    return p == std::string::npos ? 1e9 : std::atof(out.c_str() + p + 9);
}
}  // namespace

TEST(WAVGain, NormaliseByTheHeadroomNeverClips)
{
    // A tone peaking just below -6 dBFS: about 6 dB of headroom.
    testsupport::ScopedTempDir dir;
    std::string path = dir.File("tone.wav");
    std::vector<uint8_t> original = testsupport::ReadFileBytes(testsupport::FixturePath("wav-tone-6db1.wav"));
    ASSERT_TRUE(testsupport::WriteFileBytes(path, original));
    int gainDb = 0;
    // Whole decibels of headroom are reported, so a peak a little under -6 dBFS gives 6.
    ASSERT_TRUE(WAVGain::CalculateFileGain(UTF82WSTR(path), gainDb));
    EXPECT_EQ(6, gainDb);

    WAVGain gain;
    // The empty string means success. Afterwards the peak must land within 0.3 dB under full
    // scale.
    ASSERT_EQ(L"", gain.Normalize(UTF82WSTR(path), 0, true, nullptr));
    double peak = PeakDb(path);
    EXPECT_LT(peak, 0.0);
    EXPECT_GT(peak, -0.3);
    std::vector<uint8_t> after = testsupport::ReadFileBytes(path);
    ASSERT_EQ(original.size(), after.size());
    // The data is read from byte 44 on, past the fixture's header, and no sample may reach 32767.
    for (int16_t v : Samples16(after, 44))
        ASSERT_LT(std::abs(v), 32767);
    // After the operation no file controller is left registered.
    EXPECT_EQ(0u, wxGetApp()->GetFileCtrlrManager()->GetCtrlrsCount());
}

TEST(WAVGain, GainBeyondTheHeadroomSaturatesAndNeverWraps)
{
    testsupport::ScopedTempDir dir;
    std::string path = dir.File("tone.wav");
    std::vector<uint8_t> original = testsupport::ReadFileBytes(testsupport::FixturePath("wav-tone-6db1.wav"));
    ASSERT_TRUE(testsupport::WriteFileBytes(path, original));
    WAVGain gain;
    // 12 dB is about twice the headroom, so many samples must clip.
    ASSERT_EQ(L"", gain.Normalize(UTF82WSTR(path), 12, false, nullptr));
    std::vector<int16_t> before = Samples16(original, 44);
    std::vector<int16_t> after = Samples16(testsupport::ReadFileBytes(path), 44);
    ASSERT_EQ(before.size(), after.size());
    int saturated = 0;
    for (size_t i = 0; i < before.size(); ++i)
    {
        // A sign flip between input and output would mean the value wrapped instead of saturating.
        ASSERT_FALSE((before[i] > 0 && after[i] < 0) || (before[i] < 0 && after[i] > 0)) << i;
        // The negative limit is -32767, not -32768.
        ASSERT_GE(after[i], -32767);
        saturated += std::abs(after[i]) == 32767;
    }
    EXPECT_GT(saturated, 0);
}

TEST(WAVGain, OperationsThatChangeNothing)
{
    testsupport::ScopedTempDir dir;
    std::string path = dir.File("tone.wav");
    std::vector<uint8_t> original = testsupport::ReadFileBytes(testsupport::FixturePath("wav-tone-6db1.wav"));
    ASSERT_TRUE(testsupport::WriteFileBytes(path, original));
    WAVGain gain;
    // Null arguments and a zero gain must leave the file unchanged, checked byte for byte at the
    // end.
    EXPECT_EQ(L"", gain.ApplyTheGain(UTF82WSTR(path), nullptr, nullptr));
    EXPECT_EQ(L"", gain.Normalize(UTF82WSTR(path), 0, false, nullptr));
    // The three calls check the messages for a missing file and for a 100-byte file of zeros that
    // is no WAV.
    EXPECT_EQ(L"Invalid gain parameters.", gain.FadeIn(UTF82WSTR(dir.File("missing.wav")), nullptr));
    std::string mp3 = dir.File("not-a-wav.wav");
    ASSERT_TRUE(testsupport::WriteFileBytes(mp3, std::vector<uint8_t>(100, 0)));
    EXPECT_EQ(L"Unable to apply gain.", gain.FadeOut(UTF82WSTR(mp3), nullptr));
    EXPECT_EQ(L"Invalid gain value.", gain.Normalize(UTF82WSTR(mp3), 0, true, nullptr));
    EXPECT_EQ(original, testsupport::ReadFileBytes(path));
}
