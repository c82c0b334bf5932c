// Per-document view state: the waveform-view driver (draw-data cache, scrolling, zooming,
// cursor following, cut-line placement and part files).
#include "kernel/document/GraphController.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "base/FilePaths.h"
#include "base/FileInfoStruct.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/IGraphView.h"

namespace
{
int DocumentLength(AudioFile* file)
{
    // A null document counts as length 0; Length is narrowed to int.
    return file != nullptr ? static_cast<int>(file->GetFileInfo()->Length) : 0;
}
}  // namespace

int GraphController::GetCursorPos()
{
    if (m_pGraphView == nullptr)
        return -1;
    return static_cast<int>(m_pGraphView->GetCursorPos());
}

void GraphController::SetCursorPos(int ms)
{
    if (m_pGraphView != nullptr)
        m_pGraphView->SetCursorPos(ms);
}

void GraphController::SetCursorBlink(bool blink)
{
    if (m_pGraphView != nullptr)
        m_pGraphView->SetCursorBlink(blink);
}

bool GraphController::IsCursorVisible()
{
    if (m_pGraphView == nullptr)
        return false;
    // The cursor is truncated to whole milliseconds; both page edges count as visible here.
    const int c = static_cast<int>(m_pGraphView->GetCursorPos());
    const int s = m_pGraphView->GetScrollPos();
    return s <= c && c <= s + m_pGraphView->GetPageLength();
}

bool GraphController::SetScrollParams()
{
    if (m_pGraphView == nullptr || m_pAudioFile == nullptr)
        return false;
    const int L = DocumentLength(m_pAudioFile);
    // A Length of -1 leaves the view's range and page untouched.
    if (L == -1)
        return false;
    m_pGraphView->SetRange(L);
    const int r = m_pGraphView->GetRange();
    // The page is pixels times ms per pixel: 800 px at 400 gives 320000 ms.
    const int v = static_cast<int>(m_pGraphView->GetWidth() * m_dZoom);
    // Keeps the page inside the range after it grows. With range 300000 and page 320000 the scroll
    // goes to 0.
    if (m_pGraphView->GetScrollPos() + v > r)
        m_pGraphView->SetScrollPos(std::max(0, r - v));
    m_pGraphView->SetPageLength(v);
    return true;
}

int GraphController::ScrollToPos(int ms)
{
    if (m_pGraphView == nullptr)
        return 0;
    const int r = m_pGraphView->GetRange();
    const int p = m_pGraphView->GetPageLength();
    int x = ms;
    // The upper clamp runs first, so a page longer than the range still ends at 0. The result is
    // mirrored into m_dScrollPos, and the refresh may reuse the cache.
    if (x > r - p)
        x = r - p;
    x = std::max(0, x);
    m_pGraphView->SetScrollPos(x);
    m_dScrollPos = x;
    return UpdateGraphData(true, true);
}

int GraphController::UpdateGraphData(bool useCache, bool scroll)
{
    if (m_pGraphView == nullptr || m_pAudioFile == nullptr)
        return 0;
    const double z = m_dZoom;
    const int L = DocumentLength(m_pAudioFile);
    int from = m_pGraphView->GetScrollPos();
    int count = m_pGraphView->GetWidth();
    // The window is count columns of z ms each. From 1000, 800 columns at 10 give to 9000.
    int to = static_cast<int>(from + count * z);
    if (to > L)
    {
        // With L 8000 the overshoot is 1000, which is not more than from. The window slides back
        // to 0..8000 and keeps its width.
        const int d = to - L;
        if (d <= from)
        {
            to = L;
            from -= d;
        }
        else
        {
            // Too little room to slide, so the whole document is shown and the columns are scaled.
            // From 500 to 9000 with L 5000 gives 800*5000/8500 = 470 columns; the product is taken
            // in 64 bits.
            const int oldFrom = from, oldTo = to;
            from = 0;
            to = L;
            if (oldTo != oldFrom)
                count = static_cast<int>(static_cast<int64_t>(count) * L / (oldTo - oldFrom));
        }
    }

    // The view's data zoom must equal the current zoom exactly for any cached columns to be
    // reused.
    const bool sameZoom = m_pGraphView->GetDataZoom() == z;
    // On a full match nothing is fetched; the cached data is only handed to the view below.
    if (!(useCache && from == m_nCachedFrom && to == m_nCachedTo && count == m_nCachedCount && sameZoom))
    {
        const int type = m_pAudioFile->GetFileInfo()->FileType;
        // Only WAV and MP3 documents fetch draw data. For other types the cache is kept, yet the
        // window fields below are still updated.
        if (type == FileTypeWAV || type == FileTypeMP3)
        {
            // An empty window or zero columns leaves nothing to draw.
            if (from == to || count == 0)
            {
                m_CachedData.clear();
            }
            else if (useCache && sameZoom && to > m_nCachedTo && m_nCachedFrom <= from && from < m_nCachedTo)
            {
                // Moving right: fetch only the columns past the cached end.
                int k = static_cast<int>(std::floor((to - m_nCachedTo) / z + 0.5));
                // Example: z 10, cache 1000..9000 holding 800 columns, new to 9500 gives k = 50. k
                // is raised when the cache plus k would still fall short of count.
                if (static_cast<int>(m_CachedData.size()) + k < count)
                    k = count - static_cast<int>(m_CachedData.size());
                std::list<GraphSample> added;
                const bool ok = m_pAudioFile->GetDrawData(m_nCachedTo, to, added, k, z);
                // The end snaps to whole columns past the cached end: 9000 + 50*10 = 9500.
                to = static_cast<int>(m_nCachedTo + k * z);
                if (ok)
                {
                    // Drops the surplus from the front to keep count columns: 800 + 50 - 800 = 50
                    // dropped, so from becomes 1000 + 50*10 = 1500.
                    const int n = static_cast<int>(added.size() + m_CachedData.size()) - count;
                    for (int i = 0; i < n && !m_CachedData.empty(); ++i)
                        m_CachedData.pop_front();
                    from = static_cast<int>(m_nCachedFrom + n * z);
                    m_CachedData.splice(m_CachedData.end(), added);
                }
            }
            else if (useCache && sameZoom && from < m_nCachedFrom && m_nCachedFrom < to && to < m_nCachedTo)
            {
                // Moving left: fetch only the columns before the cached start.
                const int k = static_cast<int>(std::floor((m_nCachedFrom - from) / z + 0.5));
                std::list<GraphSample> added;
                const bool ok = m_pAudioFile->GetDrawData(from, m_nCachedFrom, added, k, z);
                from = static_cast<int>(m_nCachedFrom - k * z);
                if (ok)
                {
                    // The surplus is dropped from the back, and the cached end moves left by n
                    // columns.
                    const int n = static_cast<int>(added.size() + m_CachedData.size()) - count;
                    for (int i = 0; i < n && !m_CachedData.empty(); ++i)
                        m_CachedData.pop_back();
                    to = static_cast<int>(m_nCachedTo - n * z);
                    m_CachedData.splice(m_CachedData.begin(), added);
                }
            }
            else
            {
                // Any other move or a zoom change refetches the whole window into the cleared
                // cache.
                m_CachedData.clear();
                m_pAudioFile->GetDrawData(from, to, m_CachedData, count, z);
            }
        }
        // The window is recorded after every fetch attempt, so the next call compares against it.
        m_nCachedFrom = from;
        m_nCachedTo = to;
        m_nCachedCount = count;
        // Without scroll, the cache is refreshed but the view is neither given the data nor
        // redrawn.
        if (!scroll)
            return 0;
        // The view takes the possibly shifted start, so view and cache cover the same window.
        m_pGraphView->SetScrollPos(from);
    }
    // Also reached on a cache hit, which redraws without fetching.
    m_pGraphView->SetDrawData(m_CachedData, z, m_nCachedFrom, m_nCachedTo);
    m_pGraphView->SetHasData(!m_CachedData.empty());
    return m_pGraphView->Redraw(0);
}

void GraphController::AutoScroll(bool force)
{
    if (m_pGraphView == nullptr)
        return;
    const int c = static_cast<int>(m_pGraphView->GetCursorPos());
    const int s = m_pGraphView->GetScrollPos();
    const int p = m_pGraphView->GetPageLength();
    // The bounds are strict, so a cursor exactly on a page edge is re-centred, unlike in
    // IsCursorVisible.
    if (!force && s < c && c < s + p)
        return;
    const int r = m_pGraphView->GetRange();
    // Cursor 50000 with page 20000 gives 40000. The result is kept from passing the range end and
    // then from going below 0, and the cache is bypassed.
    int x = c - p / 2;
    if (x + p > r)
        x = r - p;
    m_pGraphView->SetScrollPos(std::max(0, x));
    UpdateGraphData(false, true);
}

void GraphController::OnPlayUpdateCursor(int ms, bool follow)
{
    // Negative positions are ignored entirely, cursor included.
    if (ms < 0 || m_pGraphView == nullptr)
        return;
    m_pGraphView->GetCursorPos();
    m_pGraphView->SetCursorPos(ms);
    if (!follow)
        return;
    const int s = m_pGraphView->GetScrollPos();
    const int p = m_pGraphView->GetPageLength();
    // Off the page, it jumps so the cursor sits 20% into the page: page 10000 and ms 55000 give
    // scroll 53000.
    if (ms < s || ms > s + p)
    {
        ScrollToPos(static_cast<int>(ms - 0.2 * p));
        return;
    }
    // Scrolls only once the cursor is in the last 20% of the page. With s 0, p 10000 and ms 8500,
    // 1500/10000 = 0.15, so it goes on.
    if (p <= 0 || static_cast<double>(s + p - ms) / p > 0.2)
        return;
    // Each step is 7% of the page: 10000 gives 700, so ten steps cover the 70% target.
    const int step = static_cast<int>(p * 0.7 * 0.1);
    // A page too short for a whole step is moved at once (a step of 0 would never end).
    if (m_dZoom > 10.0 && step > 0)
    {
        // Each step redraws and then blocks the calling thread 50 ms. It stops before the step
        // that would reach the target, or once the page passes the document end.
        const int target = static_cast<int>(s + 0.7 * p);
        const int L = DocumentLength(m_pAudioFile);
        for (int t = s; t + step < target;)
        {
            ScrollToPos(t + step);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (m_pAudioFile == nullptr)
                break;
            t += step;
            if (t + p > L)
                break;
        }
    }
    else
    {
        // At 10 ms per pixel or less, it jumps at once so the cursor sits 80% into the page.
        ScrollToPos(static_cast<int>(ms - 0.8 * p));
    }
}

void GraphController::ZoomMinus(bool toCursor)
{
    if (m_pGraphView == nullptr)
        return;
    const int w = m_pGraphView->GetWidth();
    // The centre is measured at the old zoom, before the step changes it.
    const int centre = static_cast<int>(m_pGraphView->GetScrollPos() + m_dZoom * w * 0.5);
    // At 6400 no step is larger, so the zoom stays. A zoom between steps snaps up to the next one.
    for (double step : m_dZooms)
    {
        if (step > m_dZoom)
        {
            m_dZoom = step;
            break;
        }
    }
    if (m_dZoom > 6400.0)
        m_dZoom = 6400.0;
    const int r = m_pGraphView->GetRange();
    const int v = static_cast<int>(m_dZoom * w);
    // Centred on the old middle and kept within the range; ScrollToPos clamps again with the page
    // that SetScrollParams sets.
    int x = std::max(0, centre - v / 2);
    if (x + v > r)
        x = v < r ? r - v : 0;
    SetScrollParams();
    if (toCursor)
        x = static_cast<int>(static_cast<int>(m_pGraphView->GetCursorPos()) - 0.8 * m_pGraphView->GetPageLength());
    ScrollToPos(x);
}

void GraphController::ZoomPlus(bool toCursor)
{
    // 1 is the smallest step, so zooming in stops there.
    if (m_pGraphView == nullptr || m_dZoom == 1.0)
        return;
    const int w = m_pGraphView->GetWidth();
    const int centre = static_cast<int>(m_pGraphView->GetScrollPos() + m_dZoom * w * 0.5);
    // Searches from the largest step down for the first one below the current zoom.
    for (int i = 12; i >= 0; --i)
    {
        if (m_dZooms[i] < m_dZoom)
        {
            m_dZoom = m_dZooms[i];
            break;
        }
    }
    if (m_dZoom < 1.0)
        m_dZoom = 1.0;
    SetScrollParams();
    const int x = toCursor ? static_cast<int>(static_cast<int>(m_pGraphView->GetCursorPos()) -
                                              0.8 * m_pGraphView->GetPageLength())
                           : static_cast<int>(centre - m_dZoom * w * 0.5);
    ScrollToPos(x);
}

void GraphController::ArrangeByCount(int n)
{
    if (m_pGraphView == nullptr)
        return;
    m_pGraphView->ClearSplits();
    // Fewer than two parts only clears the cut lines.
    if (n < 2 || m_pAudioFile == nullptr)
        return;
    const int64_t L = DocumentLength(m_pAudioFile);
    // L 10000 and n 3 give step 3333 and cuts at 3333 and 6666. The loop stops before L - step, so
    // the last part takes the remainder, 3334.
    const int64_t step = L / n;
    if (step <= 0)
        return;
    for (int64_t pos = step; pos <= L - step; pos += step)
        m_pGraphView->AddSplit(static_cast<int>(pos));
}

void GraphController::ArrangeByTime(int t)
{
    if (m_pGraphView == nullptr)
        return;
    m_pGraphView->ClearSplits();
    if (t <= 0 || m_pAudioFile == nullptr)
        return;
    const int64_t L = DocumentLength(m_pAudioFile);
    // L 10000 and t 3000 give cuts at 3000, 6000 and 9000.
    for (int64_t pos = t; pos <= L; pos += t)
        m_pGraphView->AddSplit(static_cast<int>(pos));
}

void GraphController::ArrangeBySize(int m)
{
    if (m_pGraphView == nullptr)
        return;
    m_pGraphView->ClearSplits();
    if (m == 0 || m_pAudioFile == nullptr)
        return;
    const int64_t size = m_pAudioFile->GetFileInfo()->FileSize;
    if (size == 0)
        return;
    const int64_t L = DocumentLength(m_pAudioFile);
    // Computed in 64 bits; a negative size or count gives no step.
    const int64_t step = static_cast<int64_t>(m) * L * 1048576 / size;
    if (step <= 0)
        return;
    for (int64_t pos = step; pos < L; pos += step)
        m_pGraphView->AddSplit(static_cast<int>(pos));
}

bool GraphController::ReadyToSplit()
{
    if (m_pGraphView == nullptr)
        return false;
    if (!m_pGraphView->GetSplits().empty())
        return true;
    // The ranges are only tested for emptiness; their contents are not read.
    const std::vector<std::pair<int, int> >* ranges = m_pGraphView->GetRanges();
    return ranges != nullptr && !ranges->empty();
}

std::vector<std::wstring> GraphController::SplitFile(const std::wstring& folder, IProgress* progress)
{
    std::vector<std::wstring> written;
    if (m_pGraphView == nullptr || m_pAudioFile == nullptr)
        return written;
    // Works on a copy of the info for all parts.
    const FileInfoStruct info = *m_pAudioFile->GetFileInfo();
    const int L = static_cast<int>(info.Length);
    std::list<int> splits = m_pGraphView->GetSplits();
    // Bounds are 0, the cut lines in the view's order, then L. Cuts 3000 and 6000 with L 10000
    // give parts 0-3000, 3000-6000 and 6000-10000.
    std::vector<int> bounds(1, 0);
    bounds.insert(bounds.end(), splits.begin(), splits.end());
    bounds.push_back(L);
    for (size_t i = 0; i + 1 < bounds.size(); ++i)
    {
        // Part numbers start at 1: "song.mp3" gives folder/song-01.mp3, and so on.
        const std::wstring path =
            FromPath(ToPath(folder) / ToPath(CreateFileName(info.FileName, static_cast<int>(i) + 1)));
        // A part that fails to save is left out of the result, but later parts keep their numbers.
        if (m_pAudioFile->SaveFilePart(bounds[i], bounds[i + 1], path, progress))
            written.push_back(path);
    }
    return written;
}
