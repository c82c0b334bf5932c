// Defaults and value semantics of the shared records.
#include "base/FileInfoStruct.h"
#include "base/GraphSample.h"
#include "base/SaveSettings.h"
#include "base/SplitFragment.h"

#include <gtest/gtest.h>

// Copy assignment must carry the double frame duration, the wide title and the length fields, not
// only the flags.
TEST(Records, NewFileInfoIsEmptyAndCopiesWhole)
{
    FileInfoStruct info;
    EXPECT_EQ(info.FileType, FileTypeOther);
    EXPECT_FALSE(info.IsTemp || info.IsOpen || info.IsVBR || info.HasCRC || info.IsLSF);
    EXPECT_EQ(info.Length, 0u);
    EXPECT_EQ(info.FrameDuration, 0.0);
    EXPECT_TRUE(info.FilePath.empty() && info.Title.empty() && info.URL.empty());

    info.FrameDuration = 26.122448979591837;
    info.Title = L"T";
    info.DataLength = 77;
    FileInfoStruct copy;
    copy = info;
    EXPECT_EQ(copy.FrameDuration, info.FrameDuration);
    EXPECT_EQ(copy.Title, L"T");
    EXPECT_EQ(copy.DataLength, 77u);
}

// Start and Length default to -1 in both records rather than 0.
TEST(Records, DefaultsOfSplitFragmentAndSaveSettings)
{
    SplitFragment f;
    EXPECT_EQ(f.Start, -1);
    EXPECT_EQ(f.Length, -1);
    EXPECT_TRUE(f.Title.empty() && f.Performer.empty() && f.Album.empty() && f.Date.empty());

    SaveSettings s;
    EXPECT_TRUE(s.UseTempFile && s.WriteTags && s.ReOpen && s.CloseCtrlrs);
    EXPECT_EQ(s.Start, -1);
    EXPECT_EQ(s.Length, -1);
    EXPECT_TRUE(s.FilePath.empty());
}

// Two samples taking 10 bytes shows there is no padding. The filler sample sits at 128 for both
// Min and Max.
TEST(Records, GraphSampleIsFivePackedBytes)
{
    GraphSample samples[2] = {kFillerSample, {1, 2, 0, 0, 0}};
    EXPECT_EQ(sizeof(samples), 10u);
    EXPECT_EQ(samples[0].Min, 128);
    EXPECT_EQ(samples[0].Max, 128);
}
