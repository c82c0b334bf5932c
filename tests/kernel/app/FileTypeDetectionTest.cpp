// File type detection: content first, then extension.
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kernel/app/FileCtrlrManager.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "support/TestSupport.h"

namespace
{
// One row of the content table: a file name inside a fresh temporary folder, the exact bytes
// written under it, and the file type constant that DetectFileType must return for that file.
struct ContentCase
{
    const char* Name;
    std::vector<uint8_t> Bytes;
    int Expected;
};

// Builds a RIFF header of "RIFF", a fixed four-byte size field and the form characters, padded
// with zeros to 20 bytes. For example, Riff("WAVEfmt ") gives 8 + 8 = 16 bytes, then four zeros.
// The result is always past the 15-byte minimum.
std::vector<uint8_t> Riff(const char* form)
{
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0x24, 0, 0, 0};
    for (const char* p = form; *p; ++p)
        b.push_back(static_cast<uint8_t>(*p));
    // resize pads a short header with zeros; a form longer than 12 characters would be cut off at
    // byte 20.
    b.resize(20, 0);
    return b;
}

// Pads `head` with zeros to `size` bytes. For example, Starting({0xFF, 0xFB}, 15) gives those two
// bytes followed by 13 zeros. Starting({}, 15) gives 15 zeros, which match no content rule, so the
// extension decides.
std::vector<uint8_t> Starting(std::vector<uint8_t> head, size_t size)
{
    head.resize(size, 0);
    return head;
}

class DetectFileTypeTest : public ::testing::TestWithParam<ContentCase>
{
};

// Each case writes its bytes to a real file, so detection reads them from disk rather than from
// memory.
TEST_P(DetectFileTypeTest, DetectsByContentThenExtension)
{
    testsupport::ScopedTempDir dir;
    const ContentCase& c = GetParam();
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.File(c.Name), c.Bytes));
    EXPECT_EQ(c.Expected, FileCtrlrManager::DetectFileType(dir.FileW(c.Name)));
}

// Read the rows in groups. AAC extensions override content. Recognised content overrides the other
// extensions. Otherwise the extension decides, and below 15 bytes the result is Other whatever the
// name. "movie.wav" with an AVI RIFF form is WAV only through its extension, as "movie.avi" shows.
INSTANTIATE_TEST_SUITE_P(
    Table, DetectFileTypeTest,
    ::testing::Values(
        // The AAC extensions win over any content.
        ContentCase{"song.m4a", Riff("WAVEfmt "), FileTypeAAC},
        ContentCase{"song.M4B", Starting({0xFF, 0xFB}, 15), FileTypeAAC},
        ContentCase{"a.m4r", Starting({}, 15), FileTypeAAC},
        ContentCase{"a.aac", Starting({}, 15), FileTypeAAC},
        // Content wins over the other extensions.
        ContentCase{"song.mp3", Riff("WAVEfmt "), FileTypeWAV},
        ContentCase{"a.wav", Starting({0xFF, 0xFB}, 15), FileTypeMP3},
        ContentCase{"a.txt", Starting({0xFF, 0xE0}, 15), FileTypeMP3},
        ContentCase{"tagged", Starting({'I', 'D', '3', 4, 0}, 15), FileTypeMP3},
        // An MP4 file ("ftyp" at byte 4) is AAC whatever its name says.
        ContentCase{"song.mp3", Starting({0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A'}, 15),
                    FileTypeAAC},
        ContentCase{"clip.wav", Starting({0, 0, 0, 0x18, 'f', 't', 'y', 'p'}, 15), FileTypeAAC},
        ContentCase{"noext", Starting({0, 0, 0, 0x1C, 'f', 't', 'y', 'p'}, 15), FileTypeAAC},
        ContentCase{"a.mp3", Starting({0, 0, 0, 0x1C, 'f', 't', 'y', 'x'}, 15), FileTypeMP3},
        // Unrecognised content falls back to the extension.
        ContentCase{"a.WAVE", Starting({}, 15), FileTypeWAV},
        ContentCase{"A.MP3", Starting({}, 15), FileTypeMP3},
        ContentCase{"a.txt", Starting({}, 15), FileTypeOther},
        ContentCase{"b.txt", Starting({0xFF, 0xDF}, 15), FileTypeOther},
        ContentCase{"movie.avi", Riff("AVI LIST"), FileTypeOther},
        ContentCase{"movie.wav", Riff("AVI LIST"), FileTypeWAV},
        // Fewer than 15 bytes: nothing is recognised, not even the extension.
        ContentCase{"x.mp3", Starting({0xFF, 0xFB}, 14), FileTypeOther},
        ContentCase{"x.m4a", Starting({}, 14), FileTypeOther},
        ContentCase{"empty.wav", {}, FileTypeOther}));

// A missing file, an empty path and a folder all give Other, even with a .mp3 or .m4a name. The
// extension fallback is reached only when content can be read.
TEST(DetectFileTypeTest, MissingFileOrFolderIsOther)
{
    testsupport::ScopedTempDir dir;
    EXPECT_EQ(FileTypeOther, FileCtrlrManager::DetectFileType(dir.FileW("missing.mp3")));
    EXPECT_EQ(FileTypeOther, FileCtrlrManager::DetectFileType(dir.FileW("missing.m4a")));
    std::string folder = dir.File("folder.mp3");
    // The folder is created through the shell, with the path quoted so that the temporary folder's
    // name cannot split the command.
    ASSERT_EQ(0, testsupport::RunCommand("mkdir " + testsupport::ShellQuote(folder)));
    EXPECT_EQ(FileTypeOther, FileCtrlrManager::DetectFileType(dir.FileW("folder.mp3")));
    EXPECT_EQ(FileTypeOther, FileCtrlrManager::DetectFileType(std::wstring()));
}

// A FIFO or a device behind a song's name is no song: found without waiting for a writer or
// reading for ever, and the open refuses it.
TEST(DetectFileTypeTest, AFifoOrADeviceIsNoSong)
{
    testsupport::ScopedTempDir dir;
    // The FIFO has no writer, so a blocking open for reading would wait for ever. The test only
    // finishes if detection avoids that.
    ASSERT_EQ(0, ::mkfifo(dir.File("x.mp3").c_str(), 0644));
    // Reading /dev/zero never reaches end of file, so detection must bound how much it reads.
    ASSERT_EQ(0, ::symlink("/dev/zero", dir.File("zero.mp3").c_str()));
    for (const char* name : {"x.mp3", "zero.mp3"})
    {
        EXPECT_EQ(FileTypeOther, FileCtrlrManager::DetectFileType(dir.FileW(name))) << name;
        EXPECT_EQ(nullptr, wxGetApp()->OpenFile(dir.FileW(name), nullptr)) << name;
    }
}

// Files of other formats behind an .mp3 name: an M4A opens as AAC, a Layer II file is
// refused; neither is changed.
TEST(DetectFileTypeTest, MisnamedFilesOpenByTheirContentOrAreRefused)
{
    testsupport::ScopedTempDir dir;
    for (const char* fixture : {"m4a-named-mp3.mp3", "mp2-named-mp3.mp3"})
    {
        SCOPED_TRACE(fixture);
        const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(testsupport::FixturePath(fixture));
        ASSERT_TRUE(testsupport::WriteFileBytes(dir.File(fixture), bytes));
        AudioFile* doc = wxGetApp()->OpenFile(dir.FileW(fixture), nullptr);
        // rfind with position 0 is a prefix test: only the fixture whose name starts with "m4a" is
        // expected to open.
        if (std::string(fixture).rfind("m4a", 0) == 0)
        {
            ASSERT_NE(doc, nullptr);
            EXPECT_EQ(doc->GetFileInfo()->FileType, FileTypeAAC);
            EXPECT_GT(doc->GetFileInfo()->Length, 2900u);
        }
        else
        {
            EXPECT_EQ(doc, nullptr);
        }
        // CloseFile is called even when the open was refused; it accepts null.
        wxGetApp()->CloseFile(doc);
        // Whether the open succeeds or fails, the file's bytes must be left unchanged.
        EXPECT_EQ(testsupport::ReadFileBytes(dir.File(fixture)), bytes);
    }
}

// The same path checked against two extension tables. The App column comes from SplitApp, the
// Manager column from FileCtrlrManager.
struct ExtensionCase
{
    const wchar_t* Path;
    int App;      ///< SplitApp::DetectFileTypeByExt
    int Manager;  ///< FileCtrlrManager::DetectFileTypeByExt
};

class DetectByExtensionTest : public ::testing::TestWithParam<ExtensionCase>
{
};

// Only the last extension of the file name counts. "a.mp3.txt" and "/x.mp3/readme" give Other, and
// so does a bare "mp3" with no dot. Both tables map .m4a to Other, even though DetectFileType
// gives AAC for that extension.
TEST_P(DetectByExtensionTest, ComparesTheLastExtensionWithoutCase)
{
    const ExtensionCase& c = GetParam();
    EXPECT_EQ(c.App, SplitApp::DetectFileTypeByExt(c.Path));
    EXPECT_EQ(c.Manager, FileCtrlrManager::DetectFileTypeByExt(c.Path));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DetectByExtensionTest,
    ::testing::Values(ExtensionCase{L"/x/A.MP3", FileTypeMP3, FileTypeMP3},
                      ExtensionCase{L"/x/a.cue", FileTypeCUE, FileTypeOther},
                      ExtensionCase{L"/x/a.CUE", FileTypeCUE, FileTypeOther},
                      ExtensionCase{L"/x/a.wav", FileTypeWAV, FileTypeWAV},
                      ExtensionCase{L"/x/a.Wave", FileTypeWAV, FileTypeWAV},
                      ExtensionCase{L"/x/a.mp3.txt", FileTypeOther, FileTypeOther},
                      ExtensionCase{L"/x/a.m4a", FileTypeOther, FileTypeOther},
                      ExtensionCase{L"/x.mp3/readme", FileTypeOther, FileTypeOther},
                      ExtensionCase{L"mp3", FileTypeOther, FileTypeOther}));
}  // namespace
