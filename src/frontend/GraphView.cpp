// The waveform view: set-up, geometry of the scroll area and the display setters.
#include "frontend/GraphView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "frontend/ScrollBarStyle.h"
#include "frontend/TimeRulerView.h"

namespace
{
constexpr int kCursorBlinkMs = 500;
constexpr int kAutoScrollMs = 50;  // as Qt's item views
}

/// The images are compiled into this static library; nothing else references that object
/// file, so register them by name here (once), before the first view loads them.
static void initResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)done;
}

GraphView::GraphView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setAccessibleName(QStringLiteral("Waveform"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A frame of one pixel, painted by event(): the focus mark.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    horizontalScrollBar()->setAccessibleName(QStringLiteral("Waveform scroll bar"));
    // The thumb in contrast to its groove, in the scroll view's colours.
    auto* barStyle = new ScrollBarStyle;
    barStyle->setParent(this);  // goes after the scroll bar, one of the first children
    horizontalScrollBar()->setStyle(barStyle);

    m_pRuler = new TimeRulerView(this, this);
    setViewportMargins(0, TimeRulerView::kThickness, 0, 0);

    cursorTimer = new QTimer(this);
    cursorTimer->setInterval(kCursorBlinkMs);
    connect(cursorTimer, &QTimer::timeout, this, [this] { cursorTimerFire(); });
    m_pAutoScrollTimer = new QTimer(this);
    m_pAutoScrollTimer->setObjectName(QStringLiteral("autoScrollTimer"));
    m_pAutoScrollTimer->setInterval(kAutoScrollMs);
    connect(m_pAutoScrollTimer, &QTimer::timeout, this, [this] { autoScrollTimerFire(); });

    initMembers();
}

GraphView::~GraphView() = default;

void GraphView::initMembers()
{
    m_DrawData.clear();
    selection_ = FPoint();
    drawCursor_ = false;
    m_nCursorPos = -1;
    blinkCursor = true;
    m_Axis.setZoom(400.0);
    m_pMultiplicator = nullptr;
    m_bEnabled = false;
    m_LastDrawRet = QRectF();
    m_bShowText = true;
    m_bDrawHelpMsg = showHelpMsg();
    m_SplitList.clear();
    m_bDragingSplit = false;
    m_iDragedSplit = m_SplitList.end();
    m_SilenceIntervals.clear();
    m_bSilenceMode = false;
    m_nSilenceIntervalLimitIndx = -1;
    m_nRightClickPos = 0;
    m_TimePos = QPointF(-100, -100);
    m_bSelectingNow = false;

    cursorTimer->start();

    initResources();
    m_pCloseImg = QImage(QStringLiteral(":/images/close.png"));
    m_pScissorsImg = QImage(QStringLiteral(":/images/scissors.png"));
    m_pRemoveSilence = QImage(QStringLiteral(":/images/remove_silence.png"));
    m_pCornerLeft = QImage(QStringLiteral(":/images/corner_left.png"));
    m_pCornerRight = QImage(QStringLiteral(":/images/corner_right.png"));
}

// ---- geometry of the scroll area

void GraphView::setRulersVisible(bool visible)
{
    m_pRuler->setVisible(visible);
    setViewportMargins(0, visible ? TimeRulerView::kThickness : 0, 0, 0);
    m_pRuler->setGeometry(viewport()->x(), viewport()->y() - TimeRulerView::kThickness,
                          viewport()->width(), TimeRulerView::kThickness);
}

void GraphView::setDocumentWidth(int width)
{
    m_nDocumentWidth = std::max(0, width);
    updateScrollRange();
    viewport()->update();
    m_pRuler->update();
}

int GraphView::boundsHeight() const
{
    return viewport()->height();
}

int GraphView::visibleX() const
{
    return horizontalScrollBar()->value();
}

int GraphView::visibleWidth() const
{
    return viewport()->width();
}

void GraphView::scrollToX(int x)
{
    horizontalScrollBar()->setValue(std::max(0, x));
}

void GraphView::updateScrollRange()
{
    QScrollBar* bar = horizontalScrollBar();
    int page = viewport()->width();
    bar->setPageStep(std::max(1, page));
    bar->setSingleStep(20);
    bar->setRange(0, std::max(0, m_nDocumentWidth - page));
}

void GraphView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
    m_pRuler->setGeometry(viewport()->x(), viewport()->y() - TimeRulerView::kThickness,
                          viewport()->width(), TimeRulerView::kThickness);
}

void GraphView::scrollContentsBy(int, int)
{
    viewport()->update();
    m_pRuler->update();
}

bool GraphView::viewportEvent(QEvent* event)
{
    switch (event->type())
    {
    case QEvent::ContextMenu:
        // The mouse's context menu opens on the right button's release, not on Qt's
        // press-time event; the keyboard's opens at once.
        contextMenuEvent(static_cast<QContextMenuEvent*>(event));
        return true;
    case QEvent::Leave:
        leaveEvent(event);
        return false;
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}

void GraphView::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    if (std::abs(angle.x()) > std::abs(angle.y()))
    {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // To the horizontal scroll bar as a vertical wheel, which a horizontal slider takes too
    // (down moves right); without Shift, which would make it a page step.
    QWheelEvent forwarded(event->position(), event->globalPosition(), QPoint(0, event->pixelDelta().y()),
                          QPoint(0, angle.y()), event->buttons(), event->modifiers() & ~Qt::ShiftModifier,
                          event->phase(), event->inverted(), event->source());
    QCoreApplication::sendEvent(horizontalScrollBar(), &forwarded);
    event->setAccepted(forwarded.isAccepted());
}

void GraphView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    update();  // the focus mark
}

void GraphView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    update();
}

QPointF GraphView::toView(const QPoint& viewportPos) const
{
    // A pixel (c, r) of the viewport is the view's pixel whose lower-left corner is this point.
    return QPointF(viewportPos.x() + visibleX(), boundsHeight() - 1 - viewportPos.y());
}

QRectF GraphView::toViewport(const QRectF& viewRect) const
{
    return QRectF(viewRect.x() - visibleX(), boundsHeight() - viewRect.y() - viewRect.height(),
                  viewRect.width(), viewRect.height());
}

bool GraphView::pointInBounds(QPointF point) const
{
    return point.x() >= 0 && point.x() < m_nDocumentWidth && point.y() >= 0 &&
           point.y() < boundsHeight();
}

// ---- display setters

void GraphView::setEnabled(bool enabled)
{
    m_bEnabled = enabled;
    viewport()->update();
}

void GraphView::showText(bool show)
{
    m_bShowText = show;
    redrawAll();
}

void GraphView::setDrawData(std::vector<GraphSample> data, double zoom)
{
    m_Axis.setZoom(zoom);
    m_DrawData = std::move(data);
    redrawAll();
}

void GraphView::setMultiplicator(Multiplicator* multiplicator)
{
    m_pMultiplicator = multiplicator;
    viewport()->update();
}

void GraphView::redraw(int x, int width)
{
    if (width <= 0)
        return;
    // Over the whole height: the last painted rectangle may be a label's box or an area a
    // menu or panel uncovered, and a band of its height would leave the rest stale.
    QRectF viewRect(x, 0, width, boundsHeight());
    viewport()->update(toViewport(viewRect).toAlignedRect());
}

void GraphView::redrawAll()
{
    viewport()->repaint();
}

// ---- hit and button rectangles (view coordinates)

QRect GraphView::splitRect(int position) const
{
    int px = m_Axis.columnOf(position);
    return QRect(px - 2, 0, 5, boundsHeight() - 17);
}

QRect GraphView::closeRectForSplit(int position) const
{
    int px = m_Axis.columnOf(position);
    return QRect(px - 5, boundsHeight() - 12, 11, 10);
}

QRect GraphView::silenceLimitRect(int position) const
{
    int px = m_Axis.columnOf(position);
    return QRect(px - 2, 0, 5, boundsHeight());
}

QRect GraphView::removeSilenceRect(const SilenceInterval& interval) const
{
    int s = m_Axis.columnOf(interval.first);
    int e = m_Axis.columnOf(static_cast<double>(interval.first) + interval.second);
    int x = (e - s >= 13) ? e - 13 : s + (e - s) / 2 - 6;
    return QRect(x, boundsHeight() - 25, 13, 12);
}

QRect GraphView::leftCornerRect(const SilenceInterval& interval) const
{
    return QRect(m_Axis.columnOf(interval.first) - 6, boundsHeight() - 9, 6, 9);
}

QRect GraphView::rightCornerRect(const SilenceInterval& interval) const
{
    return QRect(m_Axis.columnOf(static_cast<double>(interval.first) + interval.second),
                 boundsHeight() - 9, 6, 9);
}

QRectF GraphView::documentVisibleRect() const
{
    int x = visibleX();
    int w = std::max(0, std::min(visibleWidth(), m_nDocumentWidth - x));
    return QRectF(x, 0, w, boundsHeight());
}
