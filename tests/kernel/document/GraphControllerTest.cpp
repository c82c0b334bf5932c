// View state: defaults, flags and part file names.
#include "kernel/document/GraphController.h"

#include <gtest/gtest.h>

// A controller without a document starts at 400 ms per column, with no scroll, cursor or frame
// width (-1), an empty selection at -1, every interaction enabled and no state bits set.
TEST(GraphController, NewControllerDefaults)
{
    GraphController g(nullptr);
    EXPECT_EQ(g.GetZoom(), 400.0);
    EXPECT_EQ(g.GetScrollPos(), -1.0);
    EXPECT_EQ(g.GetLastCursorPos(), -1);
    EXPECT_EQ(g.GetSelection(), GraphController::Interval(-1, 0));
    EXPECT_EQ(g.GetFrameWidth(), -1);
    EXPECT_TRUE(g.IsCursorEnabled() && g.IsSelectionEnabled() && g.IsSplitsEnabled() &&
                g.IsMenuEnabled());
    EXPECT_EQ(g.GetState(), 0);
    EXPECT_NE(g.GetUndoManager(), nullptr);
    EXPECT_EQ(g.GetMultiplicator()->GetFileDuration(), -1);
    EXPECT_FALSE(g.GetMultiplicator()->HasGain());
}

TEST(GraphController, FlagsSetAndClearSingleBits)
{
    GraphController g(nullptr);
    g.UnSetFlag(StateInitialized);  // clearing an unset bit must not set it
    EXPECT_EQ(g.GetState(), 0);
    // Init sets StateInitialized, the bit with value 1.
    g.Init(nullptr);
    EXPECT_EQ(g.GetState(), 1);
    g.UnSetFlag(StateInitialized);
    EXPECT_EQ(g.GetState(), 0);
}

struct NameCase
{
    const wchar_t* name;
    int n;
    const wchar_t* expected;
};

class PartFileName : public ::testing::TestWithParam<NameCase> {};

// Without an extension the two-digit number is appended directly; with one, "-" and the number go
// before the last dot; numbers over 99 keep all their digits.
TEST_P(PartFileName, NumbersBeforeLastExtension)
{
    EXPECT_EQ(GraphController::CreateFileName(GetParam().name, GetParam().n), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Names, PartFileName,
                         ::testing::Values(NameCase{L"track", 3, L"track03"},
                                           NameCase{L"name", 7, L"name07"},
                                           NameCase{L"song.mp3", 12, L"song-12.mp3"},
                                           NameCase{L"a.b.c", 1, L"a.b-01.c"},
                                           NameCase{L"long.mp3", 123, L"long-123.mp3"}));
