// Document edits over fragment lists: insert, remove, selections, draw data, descriptions,
// and the document manager's names, numbers and lookups.
#include <gtest/gtest.h>

#include "kernel/document/FakeSources.h"
#include "kernel/document/GraphController.h"
#include "kernel/document/UndoManager.h"

namespace
{
using fakes::FakeController;
using fakes::Ranges;
// Matches the return type of fakes::Ranges, so a list of (Start, Length) pairs can be compared
// with EXPECT_EQ directly.
typedef std::vector<std::pair<int, int> > RangeList;

// KernelTest swaps in FakeController for every source and, at tear-down, expects no document,
// controller or fake to be left, so every test here closes each document and source it opens.
class AudioFileTest : public fakes::KernelTest
{
protected:
    /// A document holding one 60 000 ms source, opened as the application opens files.
    AudioFile* OpenSixtySeconds(FakeController** source = nullptr)
    {
        // These fields become what the fake controller reports for the path; MakeSource then
        // overwrites FileType and Length.
        FileInfoStruct info;
        info.Title = L"Title";
        info.Artist = L"Artist";
        info.SampleRate = 44100;
        info.MPEGVersionNum = 1;
        // MakeSource writes MP3 header bytes so the file is detected as MP3, and registers the
        // description under the returned path.
        std::wstring path = MakeSource("source.mp3", FileTypeMP3, 60000, info);
        AudioFile* file = App()->OpenFile(path, nullptr);
        // The source is read only when both the out-pointer and the document exist; fragment 0 is
        // then the single fragment spanning the whole source.
        if (source && file)
            *source = dynamic_cast<FakeController*>(file->GetAudioFragments()[0].Ctrlr);
        return file;
    }
};

// An opened file takes its name, path and tags from its only source; an empty document with its
// own path keeps that path and its "Untitled" name but still takes the source's tags.
TEST_F(AudioFileTest, InsertingIntoAnEmptyDocumentTakesTheSourcesDescription)
{
    FakeController* source = nullptr;
    AudioFile* file = OpenSixtySeconds(&source);
    ASSERT_TRUE(file && source);
    EXPECT_EQ((RangeList{{0, 60000}}), Ranges(file->GetAudioFragments()));
    EXPECT_EQ(L"source.mp3", file->GetFileInfo()->FileName);
    EXPECT_EQ(source->GetFileInfo()->FilePath, file->GetFileInfo()->FilePath);
    EXPECT_EQ(L"Title", file->GetFileInfo()->Title);
    EXPECT_EQ(44100, file->GetFileInfo()->SampleRate);
    EXPECT_EQ(60000u, file->GetFileInfo()->Length);
    EXPECT_FALSE(file->IsModified());

    // NewDocument passes an empty path, so the manager gives the document an "Untitled N" name.
    AudioFile* doc = NewDocument();
    doc->SetFilePath(L"/out/doc.mp3");
    // The last argument false records no undo snapshot, as the removal test below shows with true.
    doc->InsertFragment(0, source, 0, 60000, false);
    EXPECT_EQ(L"/out/doc.mp3", doc->GetFileInfo()->FilePath);
    // Setting a path does not rename the document: the name stays the one given at creation.
    EXPECT_EQ(L"Untitled 1", doc->GetFileInfo()->FileName);
    EXPECT_EQ(L"Artist", doc->GetFileInfo()->Artist);
    // Emptying the document before closing it leaves only the opened file's use of the source,
    // which CloseFile then ends.
    doc->RemoveAllFragments(false);
    Docs()->CloseAudioFile(doc);
    App()->CloseFile(file);
}

// Inserting inside a fragment cuts it in two around the new fragment, and the document length
// grows by the inserted length.
TEST_F(AudioFileTest, InsertSplitsTheFragmentAtThePosition)
{
    FakeController* source = nullptr;
    AudioFile* file = OpenSixtySeconds(&source);
    ASSERT_TRUE(file);
    FakeController* clip = OpenSource("clip.mp3", FileTypeMP3, 5000);

    // Position 10000 lies inside the single {0, 60000} fragment, so it becomes {0, 10000} and
    // {10000, 50000} around the clip, and the length becomes 60000 + 5000 = 65000.
    file->InsertFragment(10000, clip, 0, 5000, false);
    std::vector<AudioFragment> list = file->GetAudioFragments();
    EXPECT_EQ((RangeList{{0, 10000}, {0, 5000}, {10000, 50000}}), Ranges(list));
    EXPECT_EQ(source, list[0].Ctrlr);
    EXPECT_EQ(clip, list[1].Ctrlr);
    EXPECT_EQ(source, list[2].Ctrlr);
    EXPECT_EQ(65000u, file->GetFileInfo()->Length);
    EXPECT_TRUE(file->IsModified());

    // At a fragment boundary the new fragment goes before the later one, whole; at the end
    // it is appended; a zero length inside changes nothing.
    file->InsertFragment(10000, clip, 1000, 1000, false);
    // 66000 is the length after the previous insert (65000 + 1000), so this lands at the end.
    file->InsertFragment(66000, clip, 2000, 1000, false);
    file->InsertFragment(0, clip, 0, 0, false);
    EXPECT_EQ((RangeList{{0, 10000}, {1000, 1000}, {0, 5000}, {10000, 50000}, {2000, 1000}}),
              Ranges(file->GetAudioFragments()));
    // Invalid arguments do nothing.
    file->InsertFragment(0, nullptr, 0, 100, false);
    file->InsertFragment(0, clip, -1, 100, false);
    file->InsertFragment(0, clip, 0, -1, false);
    // Still the five fragments of the list above.
    EXPECT_EQ(5, file->GetFragmentsCount());
    App()->CloseFile(file);  // closes both sources: the document held one use of each
}

// One RemoveFragment call and the fragment list expected after it.
struct RemoveCase
{
    // Document position in ms, not a position inside a source.
    int Start;
    int Length;
    RangeList Expected;  ///< of the list {0,10000} {0,5000}(clip) {10000,50000}
};

class RemoveFragmentTest : public AudioFileTest, public ::testing::WithParamInterface<RemoveCase>
{
};

TEST_P(RemoveFragmentTest, CutsTheRangeOutOfTheList)
{
    AudioFile* file = OpenSixtySeconds();
    ASSERT_TRUE(file);
    FakeController* clip = OpenSource("clip.mp3", FileTypeMP3, 5000);
    file->InsertFragment(10000, clip, 0, 5000, false);
    file->SetModified(false);

    const RemoveCase& c = GetParam();
    file->RemoveFragment(c.Start, c.Length, false);
    EXPECT_EQ(c.Expected, Ranges(file->GetAudioFragments()));
    // The document length must equal the sum of the remaining fragment lengths, so Length is
    // recomputed after every removal.
    int total = 0;
    for (const auto& r : c.Expected)
        total += r.second;
    EXPECT_EQ(static_cast<uint32_t>(total), file->GetFileInfo()->Length);
    App()->CloseFile(file);
}

// Worked cases: {5000, 1000} cuts the first fragment into {0, 5000} and {6000, 4000}; {8000,
// 10000} takes 2000 ms from the first fragment, the whole clip and 3000 ms of the last, leaving
// {13000, 47000}; {60000, 10000} is clipped to the 65000 ms end and takes the last 5000 ms; a
// start at or past the length, a zero length or a negative start change nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, RemoveFragmentTest,
    ::testing::Values(
        RemoveCase{10000, 5000, {{0, 10000}, {10000, 50000}}},           // the inserted clip
        RemoveCase{5000, 1000, {{0, 5000}, {6000, 4000}, {0, 5000}, {10000, 50000}}},
        RemoveCase{8000, 10000, {{0, 8000}, {13000, 47000}}},            // across three
        RemoveCase{0, 65000, {}},                                        // everything
        RemoveCase{60000, 10000, {{0, 10000}, {0, 5000}, {10000, 45000}}},  // past the end
        RemoveCase{65000, 10, {{0, 10000}, {0, 5000}, {10000, 50000}}},  // start at Length
        RemoveCase{100, 0, {{0, 10000}, {0, 5000}, {10000, 50000}}},     // length 0
        RemoveCase{-1, 100, {{0, 10000}, {0, 5000}, {10000, 50000}}}));

// A source leaves the controller manager only when neither the fragment list nor the undo history
// refers to it any more.
TEST_F(AudioFileTest, RemovingWithoutUndoClosesSourcesNoLongerUsed)
{
    FakeController* source = nullptr;
    AudioFile* file = OpenSixtySeconds(&source);
    ASSERT_TRUE(file);
    FakeController* clip = OpenSource("clip.mp3", FileTypeMP3, 5000);
    // The path is copied now because the clip may be destroyed before the lookups below.
    std::wstring clipPath = clip->GetFileInfo()->FilePath;
    file->InsertFragment(10000, clip, 0, 5000, false);

    // Cuts the first 1000 ms, leaving {1000, 9000}; true records an undo snapshot that still lists
    // the clip.
    file->RemoveFragment(0, 1000, true);      // the "Remove" snapshot holds the clip
    // After the first cut every position moved back 1000 ms, so the clip now starts at 9000 and
    // this removes exactly it.
    file->RemoveFragment(9000, 5000, false);  // the clip leaves the list, not the history
    EXPECT_EQ((RangeList{{1000, 9000}, {10000, 50000}}), Ranges(file->GetAudioFragments()));
    // The snapshot from the first removal keeps the clip registered.
    EXPECT_EQ(clip, Ctrlrs()->GetCtrlrByPath(clipPath));
    file->GetUndoManager()->ClearUndoStack();  // its last user is gone
    EXPECT_EQ(nullptr, Ctrlrs()->GetCtrlrByPath(clipPath));
    EXPECT_EQ(1, FakeController::s_nAlive);

    // Removes {1000, 9000}; {10000, 50000} still uses the source, so its use count is 1.
    file->RemoveFragment(0);  // the index form: the source still has a fragment
    EXPECT_EQ(1, Ctrlrs()->GetUseCount(source));
    file->RemoveFragment(5);  // out of range: nothing
    file->RemoveFragment(0);
    // Removing the last fragment closes the source even though the document stays open.
    EXPECT_EQ(0, FakeController::s_nAlive);
    EXPECT_EQ(0, file->GetFragmentsCount());
    App()->CloseFile(file);
}

struct SelectionCase
{
    int Start;
    int Length;
    // The list covers document 0..30000 from a and 30000..60000 from b at source positions
    // 100000..130000.
    RangeList Expected;  ///< of the list {0,30000} {100000,30000}
};

class SelectionTest : public AudioFileTest, public ::testing::WithParamInterface<SelectionCase>
{
};

TEST_P(SelectionTest, GivesTheSourceRangesOfTheSelection)
{
    AudioFile* file = NewDocument();
    FakeController* a = OpenSource("a.wav", FileTypeWAV, 30000);
    FakeController* b = OpenSource("b.wav", FileTypeWAV, 200000);
    file->AddFragment(a, 0, 30000, false);
    file->AddFragment(b, 100000, 30000, false);
    const SelectionCase& c = GetParam();
    // Only reads the fragment list: the document still has its two fragments afterwards.
    EXPECT_EQ(c.Expected, Ranges(file->GetFragmentsOfSelection(c.Start, c.Length)));
    EXPECT_EQ(2, file->GetFragmentsCount());
    App()->CloseFile(file);
}

// Document 25000..35000 spans both fragments, giving 25000..30000 of a and 100000..105000 of b;
// document 59000 maps to b's 129000 and is clipped at the end to 1000 ms; a start of -500 is read
// as 0 with the length kept; a start at the 60000 end gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectionTest,
    ::testing::Values(SelectionCase{10000, 5000, {{10000, 5000}}},
                      SelectionCase{25000, 10000, {{25000, 5000}, {100000, 5000}}},
                      SelectionCase{30000, 1000, {{100000, 1000}}},
                      SelectionCase{59000, 11000, {{129000, 1000}}},  // runs past the end
                      SelectionCase{-500, 1000, {{0, 1000}}},         // counts from 0
                      SelectionCase{0, 60000, {{0, 30000}, {100000, 30000}}},
                      SelectionCase{60000, 1000, {}}));

// Each fragment gets a share of the columns in proportion to its part of the range, and each
// source is asked in its own time.
TEST_F(AudioFileTest, DrawDataSpreadsColumnsOverTheFragments)
{
    AudioFile* file = NewDocument();
    FakeController* a = OpenSource("a.wav", FileTypeWAV, 30000);
    FakeController* b = OpenSource("b.wav", FileTypeWAV, 60000);
    file->AddFragment(a, 0, 30000, false);
    file->AddFragment(b, 5000, 30000, false);

    std::list<GraphSample> out;
    // 600 columns over 60000 ms; each fragment covers half, so each gets 300, and b is asked for
    // its source range 5000..35000 instead of document 30000..60000.
    ASSERT_TRUE(file->GetDrawData(0, 60000, out, 600, 100.0));
    EXPECT_EQ(600u, out.size());
    EXPECT_EQ((std::vector<std::tuple<int, int, int> >{{0, 30000, 300}}), a->DrawCalls);
    EXPECT_EQ((std::vector<std::tuple<int, int, int> >{{5000, 35000, 300}}), b->DrawCalls);

    // A range that ends exactly at the first fragment's end asks only the first source; an
    // uneven split gives the last piece the columns still missing.
    a->DrawCalls.clear();
    b->DrawCalls.clear();
    out.clear();
    ASSERT_TRUE(file->GetDrawData(20000, 30000, out, 7, 100.0));
    EXPECT_EQ((std::vector<std::tuple<int, int, int> >{{20000, 30000, 7}}), a->DrawCalls);
    EXPECT_TRUE(b->DrawCalls.empty());
    out.clear();
    // 3000 ms over 10 columns: a's 1000 ms gets 3 (10 * 1000 / 3000, truncated) and b's 2000 ms,
    // source 5000..7000, the remaining 7, which make the 10 samples.
    ASSERT_TRUE(file->GetDrawData(29000, 32000, out, 10, 100.0));
    EXPECT_EQ(10u, out.size());
    EXPECT_EQ((std::vector<std::tuple<int, int, int> >{{5000, 7000, 7}}), b->DrawCalls);

    // A negative start, an end before the start and a range past the document's end all fail.
    EXPECT_FALSE(file->GetDrawData(-1, 100, out, 10, 1.0));
    EXPECT_FALSE(file->GetDrawData(100, 50, out, 10, 1.0));
    EXPECT_FALSE(file->GetDrawData(70000, 80000, out, 10, 1.0));  // no source asked
    App()->CloseFile(file);
}

TEST_F(AudioFileTest, ResultDescriptionOfWavTakesTheLargestFormat)
{
    FileInfoStruct narrow;
    narrow.SampleRate = 22050;
    narrow.ChannelCount = 1;
    narrow.BitsPerSample = 8;
    FileInfoStruct wide;
    wide.SampleRate = 44100;
    wide.ChannelCount = 2;
    wide.BitsPerSample = 16;
    AudioFile* file = NewDocument();
    file->AddFragment(OpenSource("narrow.wav", FileTypeWAV, 1000, narrow), 0, 1000, false);
    file->AddFragment(OpenSource("wide.wav", FileTypeWAV, 1000, wide), 0, 1000, false);

    FileInfoStruct result;
    // For WAV fragments the result takes the highest sample rate, channel count and bit depth
    // found among them.
    ASSERT_TRUE(file->GetResultFileInfo(result));
    EXPECT_EQ(44100, result.SampleRate);
    EXPECT_EQ(2, result.ChannelCount);
    EXPECT_EQ(16, result.BitsPerSample);

    FakeController* mp3 = OpenSource("x.mp3", FileTypeMP3, 1000);
    file->AddFragment(mp3, 0, 1000, false);
    // One MP3 among WAV fragments means the document has no single format, and no result
    // description.
    EXPECT_FALSE(file->AllFragmentsHasOneFormat());
    EXPECT_FALSE(file->GetResultFileInfo(result));
    App()->CloseFile(file);

    AudioFile* mixed = NewDocument();
    EXPECT_FALSE(mixed->GetResultFileInfo(result));  // an empty document has no format
    mixed->AddFragment(OpenSource("y.mp3", FileTypeMP3, 1000), 0, 1000, false);
    mixed->AddFragment(OpenSource("z.wav", FileTypeWAV, 1000), 0, 1000, false);
    EXPECT_FALSE(mixed->GetResultFileInfo(result));
    App()->CloseFile(mixed);
}

TEST_F(AudioFileTest, DescriptionFollowsTheFragments)
{
    FileInfoStruct vbr;
    vbr.IsVBR = true;
    FileInfoStruct pcm;
    // With 1000 frames per second and 2 channels of 16 bits, every ms is 4 bytes; the data is
    // 10000 ms after a 44-byte header.
    pcm.SampleRate = 1000;  // 1 ms per sample frame
    pcm.ChannelCount = 2;
    pcm.BitsPerSample = 16;
    pcm.BeginData = 44;
    pcm.FileSize = 44 + 4 * 10000;
    AudioFile* file = NewDocument();
    FakeController* wav = OpenSource("a.wav", FileTypeWAV, 10000, pcm);
    file->AddFragment(wav, 0, 10000, false);
    // 9000 + 2000 runs 1000 ms past the source's 10000 ms of data.
    file->AddFragment(wav, 9000, 2000, false);  // runs past the end of the data
    // Size counts only the data inside each source: 40000 bytes, plus 4000 for the 1000 ms of the
    // second fragment that exist, without the header; Length still counts the full 2000 ms.
    EXPECT_EQ(4 * 10000 + 4 * 1000, file->GetFileInfo()->FileSize);
    EXPECT_EQ(12000u, file->GetFileInfo()->Length);
    EXPECT_FALSE(file->GetFileInfo()->IsVBR);
    file->AddFragment(OpenSource("b.wav", FileTypeWAV, 10, vbr), 0, 10, false);
    // One VBR fragment makes the whole document VBR.
    EXPECT_TRUE(file->GetFileInfo()->IsVBR);

    SplitFragment part;
    part.Title = L"Part title";
    part.Date = L"1999";
    FileInfoStruct tags;
    tags.Title = L"Old";
    tags.Artist = L"Band";
    tags.GenreIndex = 7;
    file->SetTags(tags);
    // The part's title and date replace the title and year, the artist stays, and the genre index
    // is reset to 0.
    file->SetTagsFromFragment(part);
    EXPECT_EQ(L"Part title", file->GetFileInfo()->Title);
    EXPECT_EQ(L"Band", file->GetFileInfo()->Artist);
    EXPECT_EQ(L"1999", file->GetFileInfo()->Year);
    EXPECT_EQ(0, file->GetFileInfo()->GenreIndex);
    // A part that is no track of its own (a sheet's pregap) has no track number.
    tags.Track = L"4/9";
    file->SetTags(tags);
    part.Track = -1;
    file->SetTagsFromFragment(part);
    EXPECT_EQ(L"", file->GetFileInfo()->Track);
    part.Track = 5;
    part.TrackCount = 6;
    file->SetTags(tags);
    file->SetTagsFromFragment(part);
    EXPECT_EQ(L"5/6", file->GetFileInfo()->Track);
    EXPECT_FALSE(file->SaveFilePart(0, 10, L"/tmp/none", nullptr));
    App()->CloseFile(file);
}

// The manager numbers "Untitled" names by the lowest free number, gives each new document the next
// ID, and finds documents by path, name, ID and index.
TEST_F(AudioFileTest, ManagerNamesNumbersAndFindsDocuments)
{
    AudioFile* first = NewDocument();
    AudioFile* second = NewDocument();
    EXPECT_EQ(L"Untitled 1", first->GetFileInfo()->FileName);
    EXPECT_EQ(L"Untitled 2", second->GetFileInfo()->FileName);
    EXPECT_NE(nullptr, first->GetGraphCtrlr());
    EXPECT_EQ(first, first->GetGraphCtrlr()->GetAudioFile());
    const int firstID = first->GetID();
    EXPECT_EQ(firstID + 1, second->GetID());
    Docs()->CloseAudioFile(first);
    // Closing "Untitled 1" frees that name for the next document, even one created with a path,
    // but IDs are not reused: this is firstID + 2.
    AudioFile* third = Docs()->CreateAudioFile(L"/x/Song.mp3");
    EXPECT_EQ(L"Untitled 1", third->GetFileInfo()->FileName);
    EXPECT_EQ(firstID + 2, third->GetID());

    // Paths are compared exactly; names without regard to case.
    EXPECT_EQ(third, Docs()->GetAudioFileByPath(L"/x/Song.mp3"));
    EXPECT_EQ(nullptr, Docs()->GetAudioFileByPath(L"/x/song.mp3"));
    EXPECT_EQ(nullptr, Docs()->GetAudioFileByPath(L""));
    // Creating with a path already open returns that document; a path differing only in case is a
    // new one.
    EXPECT_EQ(third, Docs()->CreateAudioFile(L"/x/Song.mp3"));
    EXPECT_NE(third, Docs()->CreateAudioFile(L"/x/song.mp3"));
    second->SetRealFilePath(L"/real/path.mp3");
    // The real path set here is found by path lookup too.
    EXPECT_EQ(second, Docs()->GetAudioFileByPath(L"/real/path.mp3"));
    EXPECT_EQ(second, Docs()->GetAudioFileByName(L"untitled 2"));
    EXPECT_EQ(third, Docs()->GetAudioFileByID(firstID + 2));
    // The closed document's ID is found no more.
    EXPECT_EQ(nullptr, Docs()->GetAudioFileByID(firstID));
    // first is closed, so second is at index 0 and third at 1.
    EXPECT_EQ(1, Docs()->GetAudioFileIndex(third));
    EXPECT_EQ(nullptr, Docs()->GetAudioFileByIndex(3));
    // second, third and the one for "/x/song.mp3".
    EXPECT_EQ(3, Docs()->GetFilesCount());
    // Always closes index 0, since closing moves the remaining documents up.
    while (Docs()->GetFilesCount() > 0)
        Docs()->CloseAudioFile(Docs()->GetAudioFileByIndex(0));
    // Closing a null document is accepted.
    Docs()->CloseAudioFile(nullptr);
}
}  // namespace
