// The waveform view's painting: background, selection, silences, waveform, cursor, cut lines,
// texts and the hover time label, in view coordinates (y up) converted at the painter.
#include "frontend/GraphView.h"
#include "frontend/UiConstants.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QVector>

#include <algorithm>
#include <cmath>

#include "base/Multiplicator.h"
#include "frontend/FocusMark.h"

namespace
{
QColor rgb(float r, float g, float b) { return QColor::fromRgbF(r, g, b); }

const QColor& selectionColor() { static const QColor c = rgb(0.258f, 0.313f, 0.469f); return c; }
const QColor& waveColor() { static const QColor c = rgb(0.89f, 0.554f, 0.116f); return c; }
const QColor& waveHighlightColor() { static const QColor c = rgb(0.453f, 0.551f, 0.844f); return c; }
const QColor& dropPromptColor() { static const QColor c = rgb(0.582f, 0.582f, 0.582f); return c; }

}

// ---- queries used by the painting

const QColor& GraphView::backgroundColor()
{
    static const QColor c = rgb(0.168f, 0.191f, 0.258f);
    return c;
}

double GraphView::calcDrawYKoef(const QRectF&) const
{
    return static_cast<double>(static_cast<float>(boundsHeight()) - 38.0f) / 255;
}

bool GraphView::isSelection(int column) const
{
    if (selection_.y == 0)
        return false;
    float a = selection_.x + selection_.y;
    int lo = m_Axis.columnOf(std::min(a, selection_.x));
    int hi = m_Axis.columnOf(std::max(a, selection_.x));
    return lo <= column && column <= hi;
}

bool GraphView::isSilence(int column) const
{
    for (const SilenceInterval& q : m_SilenceIntervals)
    {
        if (m_Axis.columnOf(q.first) < column &&
            column < m_Axis.columnOf(static_cast<double>(q.first) + q.second))
            return true;
    }
    return false;
}

bool GraphView::insideSilence(const SilenceInterval& interval) const
{
    for (const SilenceInterval& q : m_SilenceIntervals)
    {
        if (q.first < interval.first &&
            static_cast<long long>(interval.first) + interval.second <
                static_cast<long long>(q.first) + q.second)
            return true;
    }
    return false;
}

// ---- painting

void GraphView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRect dirty = event->rect();
    // Past the end of a narrow document: the scroll view's own colour (its palette's window).
    p.fillRect(dirty, viewport()->palette().color(QPalette::Window));

    QRectF view(dirty.x() + visibleX(), boundsHeight() - dirty.y() - dirty.height(),
                dirty.width(), dirty.height());
    view = view.intersected(QRectF(0, 0, m_nDocumentWidth, boundsHeight()));
    if (view.isEmpty())
        return;
    p.setClipRect(toViewport(view));
    drawRect(view, p);
}

bool GraphView::event(QEvent* event)
{
    const bool handled = QAbstractScrollArea::event(event);
    if (event->type() == QEvent::Paint)
    {
        // The frame around ruler, waveform and scroll bar: the keyboard focus mark, or the
        // scroll view's colour.
        QPainter p(this);
        const QColor c = hasFocus() ? palette().color(QPalette::Highlight)
                                    : viewport()->palette().color(QPalette::Window);
        drawFocusMark(p, rect(), c);
    }
    return handled;
}

void GraphView::drawRect(const QRectF& rect, QPainter& p)
{
    m_LastDrawRet = rect;
    drawBack(rect, p);
    if (!m_bEnabled)
    {
        drawDropFilesHere(rect, p);
        return;
    }
    if (m_bSilenceMode)
        drawSilenceIntervals(rect, p);
    // A double click adds no cut line in silence mode: no hint there.
    if (m_bDrawHelpMsg && !m_bSilenceMode)
        drawHelpMsg(rect, p);
    drawGraph(rect, p);
    drawCursor(rect, p);
    if (m_bSilenceMode)
        drawCloseSilence(rect, p);
    else
        drawSplits(rect, p);
    drawTime(rect, p);
}

void GraphView::drawBack(const QRectF& rect, QPainter& p)
{
    p.fillRect(toViewport(rect), backgroundColor());
    if (selection_.y == 0)
        return;
    int sx = m_Axis.columnOf(selection_.x);
    int w = m_Axis.columnOf(selection_.y);
    QRectF fill = w > 0 ? QRectF(sx, 0, w, boundsHeight()) : QRectF(sx + w, 0, -w, boundsHeight());
    p.fillRect(toViewport(fill), selectionColor());
}

void GraphView::drawGraph(const QRectF& rect, QPainter& p)
{
    const int n = static_cast<int>(std::min<size_t>(m_DrawData.size(), INT32_MAX));
    if (n == 0)
        return;
    const int boundsWidth = m_nDocumentWidth;
    const int first = std::min({n - 1, static_cast<int>(std::trunc(rect.x())), boundsWidth});
    const int last = std::min({n - 1,
                               static_cast<int>(std::trunc(std::ceil(static_cast<float>(
                                   rect.x() + rect.width())))),
                               boundsWidth});
    if (first > last)
        return;

    const double k = calcDrawYKoef(rect);
    const double visX = visibleX();
    const double H = boundsHeight();
    // The y of a column's Min and Max points, the fade preview applied.
    auto levels = [&](int x) {
        double f = 1.0;
        double gain = 0;
        if (m_pMultiplicator && m_pMultiplicator->GetGainForPosition(m_Axis.timeAt(x), gain))
            f = std::pow(10.0, gain / 20);
        const GraphSample& sample = m_DrawData[static_cast<size_t>(x)];
        auto yOf = [&](uint8_t byte) {
            double level = std::clamp((byte - 128) * f + 128, 0.0, 255.0);
            return static_cast<float>(level * k + 19);
        };
        return std::make_pair(yOf(sample.Min), yOf(sample.Max));
    };

    // The polyline min, max, min, max... as filled columns: column x covers its own Min and
    // Max and the step up or down from the previous column's Max, each in the colour of its
    // column. Whole logical pixels, so that every device pixel ratio tiles them without gaps,
    // and no column depends on what lies right of it, so a partial paint matches a full one.
    QVector<QRectF> plain, highlighted;
    plain.reserve(last - first + 1);
    float previousMax = first > 0 ? levels(first - 1).second : levels(first).first;
    for (int x = first; x <= last; ++x)
    {
        const auto [yMin, yMax] = levels(x);
        const float lo = std::min({yMin, yMax, previousMax});
        const float hi = std::max({yMin, yMax, previousMax});
        previousMax = yMax;
        // A point at y lights the pixel row floor(H - y) of the painter (y down).
        const double top = std::floor(H - hi);
        const double bottom = std::floor(H - lo) + 1;
        const bool h = isSelection(x) || (m_bSilenceMode && isSilence(x));
        (h ? highlighted : plain).append(QRectF(x - visX, top, 1, bottom - top));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(waveColor());
    p.drawRects(plain);
    p.setBrush(waveHighlightColor());
    p.drawRects(highlighted);
    p.setBrush(Qt::NoBrush);
}

void GraphView::drawCursor(const QRectF& rect, QPainter& p)
{
    if (m_nCursorPos < 0 || !drawCursor_)
        return;
    int px = m_Axis.columnOf(m_nCursorPos);
    if (px < rect.x() || px > rect.x() + rect.width())
        return;
    if (blinkCursor && findSplit(QPointF(px, 20)) != -1)
        return;
    p.fillRect(toViewport(QRectF(px, 0, 1, boundsHeight())), Qt::white);
}

void GraphView::drawSplits(const QRectF&, QPainter& p)
{
    if (m_SplitList.empty())
        return;
    const int H = boundsHeight();
    // A dashed segment {5 on, 2 off} from y0 up to y1, the pattern starting at y0.
    auto dashes = [&](int px, int y0, int y1) {
        for (int y = y0; y < y1; y += 7)
            p.fillRect(toViewport(QRectF(px, y, 1, std::min(y + 5, y1) - y)), Qt::white);
    };
    for (const Split& split : m_SplitList)
    {
        if (split.Position == 0)
            continue;
        int px = m_Axis.columnOf(split.Position);
        dashes(px, 7, H - 12);
        dashes(px, H - 2, H);
        drawImageAt(p, px - 5, H - 12, m_pCloseImg);
        drawImageAt(p, px - 4, 0, m_pScissorsImg);
    }
}

void GraphView::drawSilenceIntervals(const QRectF&, QPainter& p)
{
    if (m_SilenceIntervals.empty() && selection_.y == 0)
        return;
    for (const SilenceInterval& interval : m_SilenceIntervals)
        drawSilenceInterval(interval, p);
    if (selection_.y != 0)
    {
        int start = static_cast<int>(std::trunc(std::min(selection_.x + selection_.y, selection_.x)));
        int length = std::abs(static_cast<int>(std::trunc(selection_.y)));
        drawSilenceInterval(SilenceInterval(start, length), p);
    }
}

void GraphView::drawSilenceInterval(const SilenceInterval& interval, QPainter& p)
{
    if (insideSilence(interval))
        return;
    int xs = m_Axis.columnOf(interval.first);
    int w = m_Axis.columnOf(interval.second);
    if ((xs < 0 && xs + w < 0) || w < 0)
        return;
    p.fillRect(toViewport(QRectF(xs, 0, w, boundsHeight())), selectionColor());
    drawImageAt(p, xs - 6, boundsHeight() - 9, m_pCornerLeft);
    drawImageAt(p, xs + w, boundsHeight() - 9, m_pCornerRight);
}

void GraphView::drawCloseSilence(const QRectF&, QPainter& p)
{
    for (const SilenceInterval& interval : m_SilenceIntervals)
    {
        QRect r = removeSilenceRect(interval);
        drawImageAt(p, r.x(), r.y(), m_pRemoveSilence);
    }
}

void GraphView::drawHelpMsg(const QRectF&, QPainter& p)
{
    if (!m_bShowText)
        return;
    QFont f = font();
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(Qt::white);
    drawTextAt(p, QPointF(0, 0), QStringLiteral("Double-click on the waveform to set a cut line"));
}

void GraphView::drawDropFilesHere(const QRectF&, QPainter& p)
{
    if (!m_bShowText)
        return;
    const QString text = QStringLiteral("Drop Audio File Here");
    QFont f = font();
    f.setPixelSize(25);
    p.setFont(f);
    p.setPen(dropPromptColor());
    QFontMetricsF fm(f);
    const double sx = visibleX(), sw = visibleWidth(), sh = boundsHeight();
    QSizeF r(std::min(fm.horizontalAdvance(text), sw), fm.lineSpacing());
    drawTextAt(p, QPointF(sx + (sw - r.width()) / 2, (sh - r.height()) / 2), text);
}

QFont GraphView::timeLabelFont() const
{
    QFont f = font();
    f.setPixelSize(10);
    return f;
}

GraphView::TimeLabel GraphView::timeLabelAt(QPointF pointer) const
{
    TimeLabel label;
    label.text = timeLabel(m_Axis.timeAt(pointer.x()), kHoverHoursLabel, kMinutesLabel);
    const QRectF v = documentVisibleRect();
    double x = pointer.x();
    if (x + 50 > v.x() + v.width())
        x -= 50;
    label.at = QPointF(x, pointer.y());
    const QFontMetricsF fm(timeLabelFont());
    // A backing of the background colour a pixel or two wider than the text, so that the
    // white text reads over the waveform too.
    const double left = std::floor(x) - 2;
    const double right = std::ceil(x + fm.horizontalAdvance(label.text)) + 2;
    const double bottom = std::floor(pointer.y()) - 1;
    const double top = std::ceil(pointer.y() + fm.height()) + 1;
    label.box = QRectF(left, bottom, right - left, top - bottom);
    return label;
}

void GraphView::drawTime(const QRectF&, QPainter& p)
{
    if (!pointInBounds(m_TimePos))
        return;
    const TimeLabel label = timeLabelAt(m_TimePos);
    p.fillRect(toViewport(label.box), backgroundColor());
    p.setFont(timeLabelFont());
    p.setPen(Qt::white);
    drawTextAt(p, label.at, label.text);
}

void GraphView::drawTextAt(QPainter& p, QPointF at, const QString& text) const
{
    QFontMetricsF fm(p.font());
    p.drawText(QPointF(at.x() - visibleX(), boundsHeight() - at.y() - fm.descent()), text);
}

void GraphView::drawImageAt(QPainter& p, int x, int y, const QImage& image) const
{
    if (image.isNull())
        return;
    p.drawImage(QPointF(x - visibleX(), boundsHeight() - y - image.height()), image);
}
