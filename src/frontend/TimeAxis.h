// Mapping between document time and pixel columns at one zoom, shared by the waveform view,
// the time ruler and the window controller.
#pragma once

#include <cmath>

/// A value: the zoom in ms per pixel (always > 0 while a document is shown).
class TimeAxis
{
public:
    explicit TimeAxis(double zoom = 400.0) : m_dZoom(zoom) {}

    double zoom() const { return m_dZoom; }
    void setZoom(double zoom) { m_dZoom = zoom; }

    /// Column of a time: trunc(ms / zoom), toward zero.
    int columnOf(double ms) const { return static_cast<int>(std::trunc(ms / m_dZoom)); }
    /// Time at a view x: trunc(x * zoom) ms, toward zero.
    int timeAt(double x) const { return static_cast<int>(std::trunc(x * m_dZoom)); }

    /// Document width in pixels for a file of `lengthMs` shown in `visibleWidth` pixels:
    /// the visible width while that gives 40 to 400 ms per pixel, else Length div 40
    /// (short files) or Length div 400 (long files).
    static int fittingWidth(unsigned lengthMs, int visibleWidth)
    {
        if (visibleWidth <= 0)
            return static_cast<int>(lengthMs / 40u);
        double r = static_cast<double>(lengthMs) / visibleWidth;
        if (r < 40.0)
            return static_cast<int>(lengthMs / 40u);
        if (r > 400.0)
            return static_cast<int>(lengthMs / 400u);
        return visibleWidth;
    }

private:
    double m_dZoom;
};
