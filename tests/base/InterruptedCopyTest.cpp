// The journal of a copy in place: what it reads back, and that a journal cut short while it
// was written (or written by anything else) is no journal.
#include "base/InterruptedCopy.h"

#include <string>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace
{
struct JournalCase
{
    const char* name;
    std::string bytes;
    bool loads;
};

// Each field is followed by a NUL, the last one too, so Fields({"a", "b"}) gives the four bytes
// "a\0b\0"; a loader that splits on NUL therefore sees a cut-off final field as having no
// terminator.
std::string Fields(std::initializer_list<std::string> fields)
{
    std::string bytes;
    for (const std::string& f : fields)
        bytes += f + '\0';
    return bytes;
}

// A version-1 journal with three numeric fields after the path. The path holds a newline, which
// NUL separators allow, and the test checks that FilePath returns it unchanged.
const std::string kComplete = Fields({"quorvel in-place copy 1", "/music/take\nlive.mp3", "2049", "131077", "393216", "end"});
// With the file's state before the copy: its size (two pages), times and page digests.
const std::string kWithState =
    Fields({"quorvel in-place copy 2", "/music/take\nlive.mp3", "2049", "131077", "393216", "4097",
            "1700000000123456789", "1700000000123456790", "00000000000000ff" "0123456789abcdef", "end"});
// A version-2 journal where only the digest field changes. The cases below show that its size of
// 4097 needs two 16-hex-digit digests, so one digest, 31 digits or a non-hex digit is rejected.
std::string WithDigests(const std::string& digests)
{
    return Fields({"quorvel in-place copy 2", "/a.mp3", "1", "2", "3", "4097", "5", "6", digests, "end"});
}
}  // namespace

class InterruptedCopyJournal : public ::testing::TestWithParam<JournalCase>
{
};

TEST_P(InterruptedCopyJournal, LoadsOnlyACompleteJournal)
{
    const JournalCase& c = GetParam();
    testsupport::ScopedTempDir dir;
    // The journal is named after the staging file plus the suffix. A loaded copy must report
    // exactly this staging path, so the staging path is the journal path without its suffix.
    const std::string staging = dir.File(".KVR0badf00d-42-0123abcd.mp3");
    const std::string journal = staging + InterruptedCopy::Suffix();
    ASSERT_TRUE(testsupport::WriteFileBytes(journal, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end())));
    InterruptedCopy copy;
    // This is an ASSERT, so a mismatch stops the test before it reads the paths of a copy that
    // Load rejected or should have rejected.
    ASSERT_EQ(InterruptedCopy::Load(journal, &copy), c.loads);
    if (c.loads)
    {
        EXPECT_EQ(copy.StagingPath(), staging);
        EXPECT_EQ(copy.FilePath(), "/music/take\nlive.mp3");
        EXPECT_EQ(copy.JournalPath(), journal);
    }
}

// The lambda names each instance by its case name, so the names must stay unique and usable as
// gtest names. CutBeforeItsEnd drops the 4 bytes of "end\0". CutInThePath keeps 30 bytes: the
// header and its NUL take 24 of them, which stops the file 6 bytes into "/music".
// WithStateCutShort drops 20 bytes: "end\0", the digest field's NUL and its last 15 hex digits.
// AnotherHeader pairs a version-2 header with the version-1 field count.
INSTANTIATE_TEST_SUITE_P(
    Journals, InterruptedCopyJournal,
    ::testing::Values(JournalCase{"Complete", kComplete, true},
                      JournalCase{"CutBeforeItsEnd", kComplete.substr(0, kComplete.size() - 4), false},
                      JournalCase{"CutInThePath", kComplete.substr(0, 30), false},
                      JournalCase{"Empty", "", false},
                      JournalCase{"AnotherHeader", Fields({"quorvel in-place copy 2", "/a.mp3", "1", "2", "3", "end"}), false},
                      JournalCase{"NoFile", Fields({"quorvel in-place copy 1", "", "1", "2", "3", "end"}), false},
                      JournalCase{"NegativeSize", Fields({"quorvel in-place copy 1", "/a.mp3", "1", "2", "-3", "end"}), false},
                      JournalCase{"NotANumber", Fields({"quorvel in-place copy 1", "/a.mp3", "1", "2x", "3", "end"}), false},
                      JournalCase{"BytesAfterItsEnd", kComplete + "x", false},
                      JournalCase{"WithTheFilesState", kWithState, true},
                      JournalCase{"WithStateCutShort", kWithState.substr(0, kWithState.size() - 20), false},
                      JournalCase{"ADigestTooFew", WithDigests("00000000000000ff"), false},
                      JournalCase{"ADigestCutShort", WithDigests("00000000000000ff0123456789abcde"), false},
                      JournalCase{"ADigestNotHex", WithDigests("00000000000000ff0123456789abcdeg"), false}),
    [](const ::testing::TestParamInfo<JournalCase>& i) { return i.param.name; });
