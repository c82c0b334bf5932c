// The keyboard focus mark of the window's own-drawn controls (waveform, pop-ups).
#pragma once

#include <QColor>
#include <QPainter>
#include <QRect>

/// Frames `r` (logical pixels) with a line of one logical pixel in `color`, filled so that
/// it stays solid at any device pixel ratio.
inline void drawFocusMark(QPainter& p, const QRect& r, const QColor& color)
{
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), color);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), color);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), color);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), color);
}
