// Silent files: every MP3 template row and WAV, decoded by ffmpeg; refusals; deletion on close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/FilePaths.h"
#include "base/IFormatController.h"
#include "base/StringConversions.h"
#include "kernel/app/PlatformFunctions.h"
#include "kernel/app/SplitApp.h"
#include "kernel/silence/SilenceCreator.h"
#include "kernel/silence/SilenceTemplates.h"
#include "support/ScopedTempFolder.h"
#include "support/TestSupport.h"
#include "support/WorkingCopies.h"

using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace
{
// The templates the build wrote beside the application; temporary files go to a scratch
// folder so that what a call leaves behind can be seen.
class SilenceCreatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Points the application folder at the build's src/app directory, where the tests expect
        // the silence templates; the temp-folder holder is then built on the scratch directory's
        // path.
        SetAppFolder(UTF82WSTR(std::string(QUORVEL_BINARY_DIR) + "/src/app"));
        m_TempFolder.emplace(m_Temp.Path());
    }
    void TearDown() override
    {
        // Clears the application folder and drops the temp-folder holder before the scratch
        // directory member is destroyed.
        SetAppFolder(std::wstring());
        m_TempFolder.reset();
    }
    size_t TempFiles() const { return testsupport::FilesStartingWith(m_Temp.Path(), "").size(); }

    testsupport::ScopedTempDir m_Temp;
    // Kept in an optional so it can be built in SetUp, after m_Temp exists, and released in
    // TearDown.
    std::optional<testsupport::ScopedTempFolder> m_TempFolder;
    SilenceCreator m_Creator;
};

struct SilentRow
{
    // Holds a KVFileType value as a plain int; the test casts it back before calling
    // CreateSilense.
    int Type;  // KVFileType
    int Rate;
    bool Mono;
};

class SilentFileTest : public SilenceCreatorTest, public ::testing::WithParamInterface<SilentRow>
{
};

// ffmpeg's reading of a file: "samples max_volume" per channel.
std::string Decode(const std::string& path, long& samples, double& maxVolume, int& rate, int& channels)
{
    std::string out;
    // stderr is merged into the captured text because ffmpeg prints the volumedetect report and
    // the stream description there.
    RunCommand("ffmpeg -hide_banner -nostats -i " + ShellQuote(path) + " -af volumedetect -f null - 2>&1", &out);
    // A samples value of -1 means no "n_samples" line was found in the report.
    samples = -1;
    maxVolume = 0;
    rate = channels = 0;
    size_t p = out.find("n_samples: ");
    if (p != std::string::npos)
        samples = std::atol(out.c_str() + p + 11);
    p = out.find("max_volume: ");
    if (p != std::string::npos)
        maxVolume = std::atof(out.c_str() + p + 12);
    p = out.find("Audio: ");
    if (p != std::string::npos)
    {
        size_t hz = out.find(" Hz, ", p);
        // The rate is the number between the last ", " before " Hz, " and that marker; in "Audio:
        // mp3, 44100 Hz, mono" it is 44100.
        size_t comma = out.rfind(", ", hz);
        rate = std::atoi(out.c_str() + comma + 2);
        // Any layout word other than "mono" after " Hz, " counts as two channels.
        channels = out.compare(hz + 5, 4, "mono") == 0 ? 1 : 2;
    }
    return out;
}
}  // namespace

TEST_P(SilentFileTest, DecodesToDigitalSilenceOfTheComputedLength)
{
    const SilentRow& row = GetParam();
    const int count = 3;
    IFormatController* ctrlr = m_Creator.CreateSilense(static_cast<KVFileType>(row.Type), row.Rate, row.Mono, count);
    ASSERT_NE(nullptr, ctrlr);
    FileInfoStruct* info = ctrlr->GetFileInfo();
    std::wstring wpath = info->FilePath;
    std::string path = WSTR2UTF8(wpath);
    EXPECT_TRUE(info->IsTemp);
    // The temporary file's name must begin with "KVI".
    EXPECT_EQ(0u, FromPath(ToPath(info->FilePath).filename()).find(L"KVI"));

    long expectedSamples;
    int expectedRate = row.Rate;
    int expectedChannels = row.Mono ? 1 : 2;
    if (row.Type == FileTypeMP3)
    {
        std::vector<uint8_t> unit = SilenceTemplates::SilentMp3(row.Rate, row.Mono);
        std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
        // The MP3 must be exactly count back-to-back copies of the template unit.
        ASSERT_EQ(unit.size() * count, bytes.size());
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(0, std::memcmp(bytes.data() + i * unit.size(), unit.data(), unit.size()));
        // MPEG-1 rates (32000 Hz and above) use 1152 samples per frame; lower rates use 576.
        int samplesPerFrame = row.Rate >= 32000 ? 1152 : 576;
        long frames = static_cast<long>(info->NumFrames);
        // Each unit holds about one second of frames, rounded to the nearest frame: at 44100 Hz,
        // (44100 + 576) / 1152 = 38, so 3 units give 114 frames.
        EXPECT_EQ(count * ((row.Rate + samplesPerFrame / 2) / samplesPerFrame), frames);
        expectedSamples = frames * samplesPerFrame;
        // For example, 114 × 1152 × 1000 / 44100 ≈ 2978 ms, and Length must be within 1 ms of
        // that.
        EXPECT_NEAR(frames * samplesPerFrame * 1000.0 / row.Rate, info->Length, 1.0);
    }
    else
    {
        // WAV silence ignores the requested rate and mono flag and comes out as 8000 Hz mono,
        // count seconds long.
        expectedRate = 8000;
        expectedChannels = 1;
        expectedSamples = count * 8000;
        EXPECT_EQ(static_cast<uint32_t>(count * 1000), info->Length);
    }

    long samples;
    double maxVolume;
    int rate, channels;
    std::string log = Decode(path, samples, maxVolume, rate, channels);
    // ffmpeg's n_samples counts across all channels, so the per-channel count is multiplied by the
    // channel count.
    EXPECT_EQ(expectedSamples * expectedChannels, samples) << log;
    EXPECT_LE(maxVolume, -91.0) << log;
    EXPECT_EQ(expectedRate, rate) << log;
    EXPECT_EQ(expectedChannels, channels) << log;

    // Closing through the manager must delete the temporary file; FileSizeOf then returns -1.
    wxGetApp()->GetFileCtrlrManager()->CloseFileCtrlr(ctrlr);
    EXPECT_EQ(-1, FileSizeOf(wpath)) << "deleted on close";
}

static std::vector<SilentRow> SilentRows()
{
    std::vector<SilentRow> rows;
    // One MP3 row per template rate, stereo then mono, plus a single WAV row.
    for (int rate : SilenceTemplates::SampleRates())
        for (bool mono : {false, true})
            rows.push_back({FileTypeMP3, rate, mono});
    rows.push_back({FileTypeWAV, 44100, false});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Rows, SilentFileTest, ::testing::ValuesIn(SilentRows()),
                         [](const ::testing::TestParamInfo<SilentRow>& i) {
                             return std::string(i.param.Type == FileTypeMP3 ? "Mp3_" : "Wav_") +
                                    std::to_string(i.param.Rate) + (i.param.Mono ? "_mono" : "_stereo");
                         });

TEST_F(SilenceCreatorTest, WaveSilenceLayout)
{
    IFormatController* ctrlr = m_Creator.CreateWaveSilence(2);
    ASSERT_NE(nullptr, ctrlr);
    std::vector<uint8_t> bytes = testsupport::ReadFileBytes(WSTR2UTF8(ctrlr->GetFileInfo()->FilePath));
    // 44 header bytes plus 2 s × 8000 one-byte mono samples.
    ASSERT_EQ(44u + 16000u, bytes.size());
    // The RIFF size field is the file size minus 8: 16044 − 8 = 16036.
    EXPECT_EQ(16036u, bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (static_cast<uint32_t>(bytes[7]) << 24));
    EXPECT_EQ(16000u, bytes[40] | (bytes[41] << 8) | (bytes[42] << 16) | (static_cast<uint32_t>(bytes[43]) << 24));
    std::vector<uint8_t> header = SilenceTemplates::WavHeader();
    EXPECT_EQ(0, std::memcmp(bytes.data(), header.data(), 4));
    // Compares the header except its two size fields, which change with the length.
    EXPECT_EQ(0, std::memcmp(bytes.data() + 8, header.data() + 8, 32));
    for (size_t i = 44; i < bytes.size(); ++i)
        ASSERT_EQ(0x80, bytes[i]) << i;
    wxGetApp()->GetFileCtrlrManager()->CloseFileCtrlr(ctrlr);
    EXPECT_EQ(0u, TempFiles());
}

TEST_F(SilenceCreatorTest, RefusalsLeaveNothingBehind)
{
    // A zero or negative count and unsupported file types are refused.
    EXPECT_EQ(nullptr, m_Creator.CreateSilense(FileTypeMP3, 44100, false, 0));
    EXPECT_EQ(nullptr, m_Creator.CreateSilense(FileTypeWAV, 44100, false, -1));
    EXPECT_EQ(nullptr, m_Creator.CreateSilense(FileTypeAAC, 44100, false, 3));
    EXPECT_EQ(nullptr, m_Creator.CreateSilense(FileTypeOther, 44100, false, 3));
    // No template for 96000 Hz: no silence of another format instead.
    EXPECT_EQ(nullptr, m_Creator.CreateSilense(FileTypeMP3, 96000, true, 3));
    EXPECT_EQ(0u, TempFiles());

    // With the application folder pointing at a path that does not exist, the templates cannot be
    // read, so both creators must fail without leaving a file.
    SetAppFolder(UTF82WSTR(m_Temp.File("nowhere")));
    EXPECT_EQ(nullptr, m_Creator.CreateMp3Silence(44100, false, 1));
    EXPECT_EQ(nullptr, m_Creator.CreateWaveSilence(1));
    EXPECT_EQ(0u, TempFiles());
}

TEST_F(SilenceCreatorTest, FileByMultiplyingChecksItsWrites)
{
    std::string source = m_Temp.File("unit.bin");
    ASSERT_TRUE(testsupport::WriteFileBytes(source, std::vector<uint8_t>(1000, 7)));
    std::wstring target = UTF82WSTR(m_Temp.File("out.bin"));
    ASSERT_TRUE(SilenceCreator::FileByMultiplying(UTF82WSTR(source), target, 5));
    // 1000 bytes written 5 times give 5000 bytes.
    EXPECT_EQ(std::vector<uint8_t>(5000, 7), testsupport::ReadFileBytes(WSTR2UTF8(target)));
    // A zero count and a missing source both fail.
    EXPECT_FALSE(SilenceCreator::FileByMultiplying(UTF82WSTR(source), target, 0));
    EXPECT_FALSE(SilenceCreator::FileByMultiplying(UTF82WSTR(m_Temp.File("missing")), target, 2));
    // A device that takes no bytes: the short write is a failure, not a success.
    EXPECT_FALSE(SilenceCreator::FileByMultiplying(UTF82WSTR(source), L"/dev/full", 100));
}
