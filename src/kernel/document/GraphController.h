// Per-document view state: the gain envelope, zoom, scroll, cursor, selection and cut lines.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/GraphSample.h"
#include "base/Multiplicator.h"

class AudioFile;
class IGraphView;
class IProgress;
class PlatformUndoManager;

/// Bits of GraphController::GetState.
enum StateFlag
{
    StateInitialized = 1  ///< a view was attached with Init
};

/// One per document, made and destroyed with it by AudioFileManager. Does not own the document
/// or the view; owns its gain envelope and its platform undo manager object. Main thread only.
/// Times are milliseconds of document time; zoom is milliseconds per pixel.
class GraphController
{
public:
    typedef std::pair<int, int> Interval;  ///< (start ms, length ms)

    explicit GraphController(AudioFile* file);
    ~GraphController();
    GraphController(const GraphController&) = delete;
    GraphController& operator=(const GraphController&) = delete;

    AudioFile* GetAudioFile() const { return m_pAudioFile; }
    /// The document's gain envelope, owned by this controller.
    Multiplicator* GetMultiplicator() { return &m_Multiplicator; }
    PlatformUndoManager* GetUndoManager() const { return m_pUndoManager.get(); }

    double GetZoom() const { return m_dZoom; }
    void SetZoom(double zoom) { m_dZoom = zoom; }
    double GetScrollPos() const { return m_dScrollPos; }
    void SetScrollPos(double pos) { m_dScrollPos = pos; }
    int GetLastCursorPos() const { return m_nLastCursorPos; }
    void SetLastCursorPos(int pos) { m_nLastCursorPos = pos; }
    const Interval& GetSelection() const { return m_Selection; }
    void SetSelection(const Interval& selection) { m_Selection = selection; }
    int GetFrameWidth() const { return m_nFrameWidth; }
    void SetFrameWidth(int width) { m_nFrameWidth = width; }

    void EnableCursor(bool on) { m_bCursorEnabled = on; }
    void EnableSelection(bool on) { m_bSelectionEnabled = on; }
    void EnableSplits(bool on) { m_bSplitsEnabled = on; }
    void EnableMenu(bool on) { m_bMenuEnabled = on; }
    bool IsCursorEnabled() const { return m_bCursorEnabled; }
    bool IsSelectionEnabled() const { return m_bSelectionEnabled; }
    bool IsSplitsEnabled() const { return m_bSplitsEnabled; }
    bool IsMenuEnabled() const { return m_bMenuEnabled; }

    std::list<int> GetSplitList() const { return m_SplitList; }
    void SetSplitList(const std::list<int>& splits) { m_SplitList = splits; }
    std::vector<Interval> GetSilenceIntervals() const { return m_SilenceIntervals; }
    void SetSilenceIntervals(const std::vector<Interval>& intervals) { m_SilenceIntervals = intervals; }
    void ClearSilenceIntervals() { m_SilenceIntervals.clear(); }

    int GetState() const { return m_nState; }
    void SetFlag(StateFlag flag) { m_nState |= flag; }
    /// Clears a single-bit flag when it is set.
    void UnSetFlag(StateFlag flag);
    /// Attaches the view (not owned) and sets StateInitialized.
    void Init(IGraphView* view);

    // View operations: each does nothing without an attached view. The Qt window attaches
    // none: its cut lines and part names follow its own rules (frontend/SplitPlan).

    /// The view's cursor truncated to ms; -1 without a view.
    int GetCursorPos();
    void SetCursorPos(int ms);
    void SetCursorBlink(bool blink);
    /// True when the cursor lies on the visible page.
    bool IsCursorVisible();
    /// Gives the view the document's length and the page length of the zoom. False for a
    /// document whose Length is -1 (or no view).
    bool SetScrollParams();
    /// Scrolls to ms (kept within the range) and refreshes the draw data.
    int ScrollToPos(int ms);
    /// Refreshes the cached draw data for the visible window, reusing what a scroll keeps;
    /// with scroll, hands it to the view and returns the view's Redraw result.
    int UpdateGraphData(bool useCache, bool scroll);
    /// Centres the page on the cursor when it is off the page (always with force).
    void AutoScroll(bool force);
    /// Follows a playing cursor at ms; with follow the page scrolls along (smoothly above a
    /// zoom of 10 ms per pixel, blocking 50 ms per step).
    void OnPlayUpdateCursor(int ms, bool follow);
    /// One zoom step in or out, about the page centre or the cursor.
    void ZoomPlus(bool toCursor);
    void ZoomMinus(bool toCursor);
    /// Replaces the view's cut lines: n equal parts, every t ms, every m MiB.
    void ArrangeByCount(int n);
    void ArrangeByTime(int t);
    void ArrangeBySize(int m);
    /// True when the view has cut lines or ranges.
    bool ReadyToSplit();
    /// Writes one file per part between the view's cut lines into `folder`; the paths written.
    std::vector<std::wstring> SplitFile(const std::wstring& folder, IProgress* progress);

    /// Part file name n of a document named `name`: "track" and 3 give "track03",
    /// "song.mp3" and 12 give "song-12.mp3". Needs no view.
    static std::wstring CreateFileName(const std::wstring& name, int n);

    /// The zoom steps, ascending, in ms per pixel.
    static const double m_dZooms[13];

private:
    IGraphView* m_pGraphView;
    AudioFile* m_pAudioFile;
    int m_nState;
    std::list<GraphSample> m_CachedData;
    int m_nCachedFrom;
    int m_nCachedTo;
    int m_nCachedCount;
    double m_dZoom;
    double m_dScrollPos;
    std::list<int> m_SplitList;
    int m_nLastCursorPos;
    Interval m_Selection;
    bool m_bCursorEnabled;
    bool m_bSelectionEnabled;
    bool m_bSplitsEnabled;
    bool m_bMenuEnabled;
    std::vector<Interval> m_SilenceIntervals;
    Multiplicator m_Multiplicator;
    std::unique_ptr<PlatformUndoManager> m_pUndoManager;
    int m_nFrameWidth;
};
