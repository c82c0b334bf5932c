// The time ruler's painting: major ticks with time labels and nine minor ticks between them.
#include "frontend/TimeRulerView.h"
#include "frontend/UiConstants.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "frontend/GraphView.h"

namespace
{
const QColor& tickColor()
{
    // Built once on first use; the labels and every tick are painted in this gray.
    static const QColor c = QColor::fromRgbF(0.682f, 0.682f, 0.682f);
    return c;
}
}

TimeRulerView::TimeRulerView(GraphView* view, QWidget* parent) : QWidget(parent), m_pView(view)
{
    setAccessibleName(QStringLiteral("Time ruler"));
    // The view paints its whole area itself, because drawBackgroundInRect fills the event rect
    // first, so Qt need not erase it beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedHeight(kThickness);
}

void TimeRulerView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The background goes first so that the labels and ticks land on top of it.
    drawBackgroundInRect(event->rect(), p);
    drawHashMarksAndLabelsInRect(event->rect(), p);
}

void TimeRulerView::drawBackgroundInRect(const QRect& rect, QPainter& p)
{
    p.fillRect(rect, GraphView::backgroundColor());
}

double TimeRulerView::zoom() const
{
    // Returns 0 while the view is disabled or has no columns, and majorStep then gives 0, so only
    // the background is painted.
    return m_pView->enabled() && m_pView->documentWidth() > 0 ? m_pView->zoom() : 0.0;
}

double TimeRulerView::majorStep() const
{
    const double zoom = this->zoom();
    // The negated test also turns NaN away, which `zoom <= 0` would let through.
    if (!(zoom > 0) || !std::isfinite(zoom))
        return 0;
    const int W = std::max(0, m_pView->visibleWidth());
    // About one label per 50 pixels; a ruler narrower than that still gets one.
    const int64_t u = std::max(1, W / 50);
    // t is the visible span in ms, u the number of labels wanted, and v the ms per label.
    const int64_t t = static_cast<int64_t>(std::trunc(W * zoom));
    const int64_t v = t / u;
    // 1, 2.5, 5, 10, 25, 50, ...: times 2.5, then 2, then 2.
    static const double kFactors[3] = {2.5, 2.0, 2.0};
    double before = 0.5, w = 1.0;
    // Grows w through 1, 2.5, 5, 10, 25, ... until w * u reaches t, with before holding the value
    // just below. Example: W 500 and zoom 400 give u 10, t 200000 and v 20000; the loop stops at w
    // 25000 with before 10000.
    for (int i = 0; static_cast<double>(t) > w * static_cast<double>(u); i = (i + 1) % 3)
    {
        before = w;
        w *= kFactors[i];
    }
    // The smaller step is kept when before exceeds v: before 2.5 against v 2, or before 0.5 when
    // the loop never ran and v is 0.
    if (before > static_cast<double>(v))
        w = before;
    return w;
}

bool TimeRulerView::stepPixels(double& step, double& stepMs) const
{
    stepMs = majorStep();
    if (stepMs <= 0)
        return false;
    // Converts ms to pixels; 25000 ms at 400 ms per pixel is 62.5 px.
    step = stepMs / zoom();
    return step > 0 && std::isfinite(step);
}

std::vector<TimeRulerView::Mark> TimeRulerView::majorMarks() const
{
    std::vector<Mark> marks;
    double step = 0, stepMs = 0;
    if (!stepPixels(step, stepMs))
        return marks;
    const int W = m_pView->visibleWidth();
    const int visX = m_pView->visibleX();
    // Label times advance by whole ms: trunc(ms + w) from 0 is k * trunc(w).
    const int64_t msStep = static_cast<int64_t>(std::trunc(stepMs));
    // Start at the last tick left of the edge, whose label may reach into view.
    const int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::floor(visX / step)) - 1);
    for (int64_t k = first;; ++k)
    {
        // Ruler coordinates: the scroll offset is subtracted, so ticks left of the edge are
        // negative.
        const double pos = -visX + static_cast<double>(k) * step;
        if (!(pos < W))
            break;
        // The column is rounded half up, and the label time is k whole steps of msStep.
        marks.push_back({pos, static_cast<int>(std::floor(pos + 0.5)), static_cast<int>(k * msStep)});
    }
    return marks;
}

QString TimeRulerView::labelText(int ms)
{
    return timeLabel(ms, kRulerHoursLabel, kMinutesLabel);
}

void TimeRulerView::drawHashMarksAndLabelsInRect(const QRect&, QPainter& p)
{
    double step = 0, stepMs = 0;
    if (!stepPixels(step, stepMs))
        return;
    const int W = m_pView->visibleWidth();
    const int H = height();
    // A tenth of the major step, which gives nine minor ticks between two majors.
    const double minor = step / 10;

    QFont f = font();
    f.setPixelSize(10);
    p.setFont(f);
    p.setPen(tickColor());
    // The descent lifts the baseline so that the glyphs sit above the ruler's bottom edge.
    const double descent = QFontMetricsF(f).descent();

    // Ticks run upward from the edge next to the waveform (y = 0 at the bottom here).
    std::vector<QRect> ticks;
    const std::vector<Mark> marks = majorMarks();
    ticks.reserve(marks.size() * 10);
    for (const Mark& mark : marks)
    {
        ticks.emplace_back(mark.x, H - 10, 1, 10);
        p.drawText(QPointF(mark.x + 3, H - 4 - descent), labelText(mark.ms));
        // Stops at the ninth minor tick by the ratio rather than by position, so accumulated float
        // drift cannot add a tick on top of the next major. It also stops at the right edge.
        for (double mp = mark.pos + minor; (mp - mark.pos) / minor < 10 && mp < W; mp += minor)
            ticks.emplace_back(static_cast<int>(std::floor(mp + 0.5)), H - 4, 1, 4);
    }
    // Ticks are filled only after every label has been drawn.
    for (const QRect& tick : ticks)
        p.fillRect(tick, tickColor());
}
