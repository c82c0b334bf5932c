// The waveform-view driver of the view state: scrolling, zooming, cut lines and the draw-data cache.
#include "kernel/document/GraphController.h"

#include <gtest/gtest.h>

#include "base/IFormatController.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/IGraphView.h"

namespace
{
// A source of a given length whose draw data numbers its columns by their start time.
class FakeSource : public IFormatController
{
public:
    // Reports a fixed length, type and size and reads no file.
    FakeSource(int lengthMs, int type, int fileSize)
    {
        m_Info.Length = static_cast<uint32_t>(lengthMs);
        m_Info.FileType = type;
        m_Info.FileSize = fileSize;
    }
    // calls counts draw requests, lastColumns keeps the column count of the latest one, and fail
    // makes GetDrawData return false without samples.
    int calls = 0;
    int lastColumns = -1;
    bool fail = false;
    bool OpenFile(const std::wstring&, bool, IProgress*) override { return true; }
    void CloseFile() override {}
    bool Update() override { return false; }
    void SetTemp(bool) override {}
    bool Save() override { return true; }
    FileInfoStruct* GetFileInfo() override { return &m_Info; }
    bool GetDrawData(int fromMs, int, GraphSampleList& out, int columns, double msPerColumn) override
    {
        ++calls;
        lastColumns = columns;
        if (fail)
            return false;
        for (int i = 0; i < columns; ++i)
        {
            GraphSample g = kFillerSample;
            // Min holds the column's start time in tenths of a second modulo 256; at 400 ms per
            // column, column 1 of a request from 4000 gives (4000 + 400) / 100 = 44.
            g.Min = static_cast<uint8_t>((fromMs + static_cast<int>(i * msPerColumn)) / 100 % 256);
            out.push_back(g);
        }
        return true;
    }
    bool SaveFilePart(int, int, std::ostream&, const FileInfoStruct&, IProgress*) override { return false; }
    const GraphSampleVector* GetSampleData() override { return &m_Samples; }
    double GetSampleLength() override { return 10.0; }

private:
    FileInfoStruct m_Info;
    GraphSampleVector m_Samples;
};

// Records what the controller sets on it; its width gives 100 columns.
class FakeView : public IGraphView
{
public:
    int range = 0, scroll = 0, page = 0, width = 100, redraws = 0;
    double cursor = 0, dataZoom = 0;
    std::list<int> splits;
    // Every position set, in order, so smooth scrolling can be checked step by step.
    std::vector<int> scrolls;  // every SetScrollPos
    std::list<GraphSample> data;
    int dataFrom = -1, dataTo = -1;
    void SetRange(int ms) override { range = ms; }
    int GetRange() override { return range; }
    void SetScrollPos(int ms) override
    {
        scroll = ms;
        scrolls.push_back(ms);
    }
    int GetScrollPos() override { return scroll; }
    void SetPageLength(int ms) override { page = ms; }
    int GetPageLength() override { return page; }
    void SetCursorPos(double ms) override { cursor = ms; }
    double GetCursorPos() override { return cursor; }
    void SetCursorBlink(bool) override {}
    double GetDataZoom() override { return dataZoom; }
    int GetWidth() override { return width; }
    void SetDrawData(const std::list<GraphSample>& d, double zoom, int from, int to) override
    {
        data = d;
        dataZoom = zoom;
        dataFrom = from;
        dataTo = to;
    }
    void SetHasData(bool) override {}
    int Redraw(int) override { return ++redraws; }
    std::list<int> GetSplits() override { return splits; }
    void AddSplit(int ms) override { splits.push_back(ms); }
    void ClearSplits() override { splits.clear(); }
    // The ranges are handed out by pointer, so filling the vector later changes what the
    // controller sees.
    const std::vector<std::pair<int, int> >* GetRanges() override { return &ranges; }
    std::vector<std::pair<int, int> > ranges;
};

// source and file are declared before graph, so they are built before graph(&file) and the
// insertion uses them.
struct Fixture
{
    FakeSource source;
    AudioFile file;
    GraphController graph;
    FakeView view;
    Fixture(int lengthMs, int type = FileTypeMP3, int fileSize = 1 << 20)
        : source(lengthMs, type, fileSize), file(1, L"", L"Untitled 1"), graph(&file)
    {
        // One fragment covers the whole source, so the document is exactly lengthMs long.
        file.InsertFragment(0, &source, 0, lengthMs, false);
        graph.Init(&view);
    }
};
}  // namespace

// Without a view the queries give their "none" values and the commands leave the zoom at its 400
// default.
TEST(GraphControllerView, WithoutViewNothingHappens)
{
    GraphController g(nullptr);
    EXPECT_EQ(g.GetCursorPos(), -1);
    EXPECT_FALSE(g.IsCursorVisible());
    EXPECT_FALSE(g.ReadyToSplit());
    EXPECT_FALSE(g.SetScrollParams());
    g.ZoomMinus(false);
    g.ArrangeByCount(4);
    EXPECT_EQ(g.GetZoom(), 400.0);
}

struct ZoomCase
{
    double from;
    bool in;
    double to;
};

class ZoomSteps : public ::testing::TestWithParam<ZoomCase> {};

// ZoomMinus doubles the ms per column and ZoomPlus halves it, and the page length becomes zoom *
// width.
TEST_P(ZoomSteps, MoveThroughTheTable)
{
    Fixture f(3600000);
    f.graph.SetZoom(GetParam().from);
    if (GetParam().in)
        f.graph.ZoomPlus(false);
    else
        f.graph.ZoomMinus(false);
    EXPECT_EQ(f.graph.GetZoom(), GetParam().to);
    if (!(GetParam().in && GetParam().from == 1.0))  // zooming in at 1 does nothing at all
    {
        EXPECT_EQ(f.view.page, static_cast<int>(GetParam().to * f.view.width));
    }
}

// 6400 is the top and 1 the bottom; an off-table value such as 450 moves to the next step, 9000
// drops to 6400, and zooming in from 1.5 or 0.5 lands on 1.
INSTANTIATE_TEST_SUITE_P(Table, ZoomSteps,
                         ::testing::Values(ZoomCase{400, false, 800}, ZoomCase{6400, false, 6400},
                                           ZoomCase{450, false, 800}, ZoomCase{9000, false, 6400},
                                           ZoomCase{400, true, 200}, ZoomCase{1, true, 1},
                                           ZoomCase{1.5, true, 1}, ZoomCase{0.5, true, 1}));

struct ArrangeCase
{
    const char* mode;
    int length;
    int fileSize;
    int arg;
    std::list<int> lines;
};

class CutLines : public ::testing::TestWithParam<ArrangeCase> {};

// Each mode replaces the view's split lines with its own.
TEST_P(CutLines, ArePlacedAsAsked)
{
    const ArrangeCase& c = GetParam();
    Fixture f(c.length, FileTypeMP3, c.fileSize);
    f.view.splits = {1, 2, 3};  // replaced
    std::string mode = c.mode;
    if (mode == "count")
        f.graph.ArrangeByCount(c.arg);
    else if (mode == "time")
        f.graph.ArrangeByTime(c.arg);
    else
        f.graph.ArrangeBySize(c.arg);
    EXPECT_EQ(f.view.splits, c.lines);
}

// Count 4 over 10000 ms cuts at each quarter; counts that cannot split (1, or 10 over 5 ms) give
// none; time steps of 3000 over 9000 ms include the end, while size 1 against a 4 << 20 byte file
// gives four 60000 ms parts without a line at the end; a zero size, a zero time or a negative size
// give none.
INSTANTIATE_TEST_SUITE_P(
    Modes, CutLines,
    ::testing::Values(ArrangeCase{"count", 10000, 1, 4, {2500, 5000, 7500}},
                      ArrangeCase{"count", 5, 1, 10, {}}, ArrangeCase{"count", 10000, 1, 1, {}},
                      ArrangeCase{"time", 9000, 1, 3000, {3000, 6000, 9000}},
                      ArrangeCase{"time", 9000, 1, 0, {}},
                      ArrangeCase{"size", 240000, 4 << 20, 1, {60000, 120000, 180000}},
                      ArrangeCase{"size", 240000, 0, 1, {}}, ArrangeCase{"size", 240000, 4 << 20, -1, {}}));

TEST(GraphControllerView, WindowPastTheEndMovesBackOrShowsAll)
{
    // 100 columns at 400 ms: a page of 40 000 ms.
    Fixture f(42000);
    // 5000 + 40000 runs 3000 ms past the 42000 end, so the window moves back to 2000..42000 and
    // keeps all 100 columns.
    f.view.scroll = 5000;  // the window would run 3000 ms past the end
    f.graph.UpdateGraphData(false, true);
    EXPECT_EQ(f.view.dataFrom, 2000);
    EXPECT_EQ(f.view.dataTo, 42000);
    EXPECT_EQ(f.source.lastColumns, 100);

    // The 30000 ms document is shorter than the page, so it is shown from 0 with 100 * 30000 /
    // 40000 = 75 columns.
    Fixture g(30000);
    g.view.scroll = 1000;  // 11 000 ms too long and more than the scroll position
    g.graph.UpdateGraphData(false, true);
    EXPECT_EQ(g.view.dataFrom, 0);
    EXPECT_EQ(g.view.dataTo, 30000);
    EXPECT_EQ(g.source.lastColumns, 100 * 30000 / 40000);
}

TEST(GraphControllerView, ScrollingRightFetchesOnlyTheNewColumns)
{
    Fixture f(400000);
    f.graph.SetScrollParams();
    // The first scroll has no cache, so all 100 columns are fetched.
    f.graph.ScrollToPos(0);
    ASSERT_EQ(f.view.data.size(), 100u);
    EXPECT_EQ(f.source.lastColumns, 100);
    // 4000 ms is ten 400 ms columns; the other 90 are reused.
    f.graph.ScrollToPos(4000);  // ten columns on
    EXPECT_EQ(f.source.lastColumns, 10);
    ASSERT_EQ(f.view.data.size(), 100u);
    EXPECT_EQ(f.view.dataFrom, 4000);
    EXPECT_EQ(f.view.dataTo, 44000);
    EXPECT_EQ(f.view.data.front().Min, 40);   // the column that starts at 4000 ms
    // The last column starts at 4000 + 99 * 400 = 43600 ms.
    EXPECT_EQ(f.view.data.back().Min, 436 % 256);  // the column at 43 600 ms
    // Scrolling back fetches only the five columns added on the left.
    f.graph.ScrollToPos(2000);  // five columns back
    EXPECT_EQ(f.source.lastColumns, 5);
    ASSERT_EQ(f.view.data.size(), 100u);
    EXPECT_EQ(f.view.dataFrom, 2000);
    EXPECT_EQ(f.view.data.front().Min, 20);
    const int calls = f.source.calls;
    f.graph.ScrollToPos(2000);  // nothing new: served from the cache
    EXPECT_EQ(f.source.calls, calls);
    EXPECT_EQ(f.graph.GetScrollPos(), 2000.0);
}

TEST(GraphControllerView, PlayingCursorScrollsSmoothlyInSevenPercentSteps)
{
    Fixture f(1000000);
    f.graph.SetZoom(20);
    // 20 ms per column over 100 columns.
    f.graph.SetScrollParams();  // page 2000 ms
    ASSERT_EQ(f.view.page, 2000);
    f.view.scrolls.clear();
    // 1800 is at 90 % of the page; the target puts the cursor at 20 % (1800 - 400), and 140 ms is
    // 7 % of the 2000 ms page; the recorded steps stop at 1260.
    f.graph.OnPlayUpdateCursor(1800, true);
    EXPECT_EQ(f.view.cursor, 1800.0);
    // Target 1400, step 140: 140, 280, ..., 1260 (each position may be set more than once).
    std::vector<int> expected, seen;
    for (int t = 140; t < 1400; t += 140)
        expected.push_back(t);
    for (int x : f.view.scrolls)
        if (seen.empty() || seen.back() != x)
            seen.push_back(x);
    EXPECT_EQ(seen, expected);

    f.view.scrolls.clear();
    // A cursor off the page makes the first scroll jump straight to 20 % of a page before it.
    f.graph.OnPlayUpdateCursor(5000, true);  // off the page: lands at 20 %
    ASSERT_FALSE(f.view.scrolls.empty());
    EXPECT_EQ(f.view.scrolls.front(), 5000 - 400);
}

TEST(GraphControllerView, ReadyToSplitAndPartFiles)
{
    Fixture f(10000);
    // Split lines alone are not enough; the view must report at least one range.
    EXPECT_FALSE(f.graph.ReadyToSplit());
    f.view.ranges.push_back({0, 10});
    EXPECT_TRUE(f.graph.ReadyToSplit());
    f.view.splits = {5000};
    EXPECT_TRUE(f.graph.ReadyToSplit());
    // The document writes no part files here.
    EXPECT_TRUE(f.graph.SplitFile(L"/tmp", nullptr).empty());
}
