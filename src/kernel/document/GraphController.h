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
