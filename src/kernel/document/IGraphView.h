// The abstract waveform view that a GraphController drives.
#pragma once

#include <list>
#include <utility>
#include <vector>

#include "base/GraphSample.h"

/// Implemented by a view and attached with GraphController::Init; the controller does not own it.
/// Times are milliseconds of document time.
class IGraphView
{
public:
    virtual ~IGraphView() {}

    /// Length of the scrollable range (the document's Length).
    virtual void SetRange(int ms) = 0;
    virtual int GetRange() = 0;
    /// First visible millisecond.
    virtual void SetScrollPos(int ms) = 0;
    virtual int GetScrollPos() = 0;
    /// Milliseconds visible at once.
    virtual void SetPageLength(int ms) = 0;
    virtual int GetPageLength() = 0;
    virtual void SetCursorPos(double ms) = 0;
    virtual double GetCursorPos() = 0;
    virtual void SetCursorBlink(bool blink) = 0;
    /// Zoom (ms per pixel) of the draw data the view shows.
    virtual double GetDataZoom() = 0;
    /// Width of the drawing area in pixels (columns).
    virtual int GetWidth() = 0;
    /// The draw data to show, its zoom and the window [fromMs, toMs) it covers.
    virtual void SetDrawData(const std::list<GraphSample>& data, double zoom, int fromMs,
                             int toMs) = 0;
    virtual void SetHasData(bool hasData) = 0;
    virtual int Redraw(int flags) = 0;
    /// The view's cut lines (ms).
    virtual std::list<int> GetSplits() = 0;
    virtual void AddSplit(int ms) = 0;
    virtual void ClearSplits() = 0;
    /// The view's ranges; only tested for emptiness. May be null.
    virtual const std::vector<std::pair<int, int> >* GetRanges() = 0;
};
