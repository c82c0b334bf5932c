// The waveform view's interaction: cut lines, selection, play cursor and its blink, silence
// intervals, the mouse (click, double click, drag, release, hover), the context menu and the
// double-click hint.
#include "frontend/GraphView.h"
#include "frontend/UiConstants.h"
#include "frontend/UserDefaults.h"

#include <QAction>
#include <QMenu>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>


namespace
{

/// Half-open containment, as the hit rectangles are pixel areas.
bool contains(const QRect& r, QPointF p)
{
    // A point on the right or bottom edge is outside: for r.x() 10 and width 12, x from 10 up to
    // but not including 22 hits.
    return p.x() >= r.x() && p.x() < r.x() + r.width() && p.y() >= r.y() &&
           p.y() < r.y() + r.height();
}

// Truncates toward zero, so -2.7 gives -2 and 2.7 gives 2; a band that starts left of column 0 is
// not pushed one column further left.
int truncInt(double v) { return static_cast<int>(std::trunc(v)); }

/// How far viewport x lies left (< 0) or right (> 0) of a viewport `width` wide; 0 inside.
int overshoot(const QPoint& pos, int width)
{
    // For a viewport 800 wide: x -30 gives -30, x 850 gives 50, and x 0 to 800 give 0.
    return pos.x() < 0 ? pos.x() : std::max(0, pos.x() - width);
}
}

// ---- cut lines

void GraphView::addSplit(Split split)
{
    // Negative times are refused. A line at 0 is stored, but drawSplits and both hit tests skip
    // it.
    if (split.Position < 0)
        return;
    m_SplitList.push_back(std::move(split));
    // The old selection is read before setSelection clears it, so that its band can be repainted.
    // With s 4000, l -2000 and zoom 400 the band starts at column min(5, 10) - 2 = 3 and is 5 + 4
    // = 9 wide.
    const float s = selection_.x, l = selection_.y;
    // setSelection clamps the start to 0, so this leaves an empty selection at 0.
    setSelection(QPointF(-1, 0));
    const double zoom = m_Axis.zoom();
    redraw(truncInt(std::min((s + l) / zoom, s / zoom)) - 2, truncInt(std::abs(l / zoom)) + 4);
}

void GraphView::removeSplit(int position)
{
    // m_iDragedSplit points into the list, and remove_if would erase its node, so the drag is
    // ended first.
    if (m_bDragingSplit && m_iDragedSplit->Position == position)
        endSplitDrag();
    // Every line at this position goes, duplicates included.
    m_SplitList.remove_if([position](const Split& s) { return s.Position == position; });
    // Twelve columns around the line cover the close image drawn from px - 5 and the scissors
    // image drawn from px - 4.
    redraw(m_Axis.columnOf(position) - 6, 12);
}

void GraphView::moveSplit(int position)
{
    // Only while a line is dragged. Times of 0 or less are ignored, so a line cannot be dragged to
    // 0, where it would stop being drawn or hit.
    if (!m_bDragingSplit || position <= 0)
        return;
    // The old column is taken before the overwrite, so that one band covers both places. For old
    // 20 and new 35 that is redraw(14, 27).
    const int oldPx = m_Axis.columnOf(m_iDragedSplit->Position);
    *m_iDragedSplit = Split(position);
    const int newPx = m_Axis.columnOf(position);
    redraw(std::min(oldPx, newPx) - 6, std::abs(newPx - oldPx) + 12);
}

void GraphView::clearSplitList()
{
    endSplitDrag();
    m_SplitList.clear();
}

void GraphView::endSplitDrag()
{
    m_bDragingSplit = false;
    // end() marks "no dragged line"; removeSplit reads the iterator only while m_bDragingSplit is
    // set.
    m_iDragedSplit = m_SplitList.end();
}

int GraphView::findSplit(QPointF point) const
{
    // Returns the first line in list order whose grab rectangle holds the point. -1 means none and
    // never matches a stored line, as negative times are refused.
    for (const Split& split : m_SplitList)
        if (split.Position != 0 && contains(splitRect(split.Position), point))
            return split.Position;
    return -1;
}

int GraphView::findSplitByCloseBtn(QPointF point) const
{
    for (const Split& split : m_SplitList)
        if (split.Position != 0 && contains(closeRectForSplit(split.Position), point))
            return split.Position;
    return -1;
}

// ---- selection and cursor

void GraphView::setSelection(QPointF selection)
{
    // The start is clamped first, then the length, so that the end is not before 0. (3000, -5000)
    // becomes (3000, -3000), and (-1, 0) becomes (0, 0).
    float start = std::max(0.0f, static_cast<float>(selection.x()));
    float length = static_cast<float>(selection.y());
    if (start + length < 0)
        length = -start;
    selection_.x = start;
    selection_.y = length;
}

// Converts milliseconds to columns and adds 2 columns on each side. A zero length repaints
// nothing.
void GraphView::redrawSelection(float start, float length)
{
    const double zoom = m_Axis.zoom();
    if (length > 0)
        redraw(truncInt(start / zoom) - 2, truncInt(length / zoom) + 4);
    else if (length < 0)
        redraw(truncInt((start + length) / zoom) - 2, truncInt(-length / zoom) + 4);
}

void GraphView::setCursorPos(int ms)
{
    // During a mouse selection, placements from outside are ignored. mouseDown and mouseDragged
    // write m_nCursorPos directly, so they are not blocked.
    if (m_bSelectingNow)
        return;
    const int oldPx = cursorPosPix();
    m_nCursorPos = ms;
    const int newPx = cursorPosPix();
    // Nothing is repainted when the new time falls in the same column.
    if (newPx != oldPx)
        redraw(std::min(oldPx, newPx) - 2, std::abs(newPx - oldPx) + 4);
}

int GraphView::cursorPosPix() const
{
    return m_Axis.columnOf(m_nCursorPos);
}

void GraphView::setCursorBlink(bool blink)
{
    blinkCursor = blink;
    // When blinking, the timer toggles drawCursor_ on each tick. When not blinking, the cursor is
    // shown steadily and the whole view repaints.
    if (blink)
    {
        cursorTimer->start();
        return;
    }
    cursorTimer->stop();
    drawCursor_ = true;
    viewport()->update();
}

void GraphView::cursorTimerFire()
{
    // A disabled view, or one that is not blinking, keeps the cursor's current state.
    if (!m_bEnabled || !blinkCursor)
        return;
    drawCursor_ = !drawCursor_;
    redraw(cursorPosPix() - 1, 3);
}

// ---- silence mode and intervals

void GraphView::setSilenceMode(bool on)
{
    // A repeated call is a no-op, so it does not wipe lines or intervals. Turning the mode on
    // drops the cut lines (ending any drag); turning it off drops the silences. The selection is
    // cleared either way.
    if (on == m_bSilenceMode)
        return;
    m_bSilenceMode = on;
    setSelection(QPointF(-1, 0));
    if (on)
        clearSplitList();
    else
        m_SilenceIntervals.clear();
    viewport()->update();
}

void GraphView::setSilenceIntervals(std::vector<SilenceInterval> intervals)
{
    // Replaces the list as given; no merging or removal of empty intervals happens here.
    m_SilenceIntervals = std::move(intervals);
    viewport()->update();
}

void GraphView::addSilence(SilenceInterval interval)
{
    // Removing an equal interval first keeps it from being stored twice.
    removeSilence(interval);
    m_SilenceIntervals.push_back(interval);
}

void GraphView::removeSilence(SilenceInterval interval)
{
    // Only the first interval equal in both start and length goes; a miss changes nothing and
    // repaints nothing.
    auto it = std::find(m_SilenceIntervals.begin(), m_SilenceIntervals.end(), interval);
    if (it == m_SilenceIntervals.end())
        return;
    m_SilenceIntervals.erase(it);
    viewport()->update();
}

void GraphView::removeEmptySilence()
{
    // Zero lengths come from dragging a start edge past the end (mouseDraggedSilenceMode). No
    // repaint is done here.
    m_SilenceIntervals.erase(std::remove_if(m_SilenceIntervals.begin(), m_SilenceIntervals.end(),
                                            [](const SilenceInterval& q) { return q.second == 0; }),
                             m_SilenceIntervals.end());
}

void GraphView::mergeSilences()
{
    std::vector<SilenceInterval>& v = m_SilenceIntervals;
    bool merged = true;
    // Each pass looks for an interval i whose start lies after j's start and no later than j's
    // end. i is widened back to j's start and out to the later end, and j is erased. After each
    // merge the scan restarts, because the erase shifts the indices. For example, (1200, 800) and
    // (1000, 500) become (1000, 1000).
    while (merged)
    {
        merged = false;
        for (size_t i = 0; i < v.size() && !merged; ++i)
        {
            for (size_t j = 0; j < v.size(); ++j)
            {
                const SilenceInterval p = v[i], q = v[j];
                if (q.first < p.first && p.first <= q.first + q.second)
                {
                    v[i] = SilenceInterval(q.first,
                                           std::max(p.first + p.second, q.first + q.second) - q.first);
                    v.erase(v.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                    break;
                }
            }
        }
    }
    // Then any interval lying strictly within another is dropped; i advances only when nothing was
    // erased at it.
    for (size_t i = 0; i < v.size();)
    {
        if (insideSilence(v[i]))
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

SilenceInterval GraphView::findSilenceByCloseBtn(QPointF point) const
{
    // The first interval whose remove button holds the point is returned; (-1, -1) means none, and
    // mouseDownSilenceMode compares against it.
    for (const SilenceInterval& q : m_SilenceIntervals)
        if (contains(removeSilenceRect(q), point))
            return q;
    return SilenceInterval(-1, -1);
}

// Handle indices are 2k for interval k's start (its limit rectangle or left corner) and 2k + 1 for
// its end. Starts are checked before ends and earlier intervals before later ones, so the end of
// the third interval gives 5.
int GraphView::silenceIntervalLimit(QPointF point) const
{
    for (size_t k = 0; k < m_SilenceIntervals.size(); ++k)
    {
        const SilenceInterval& q = m_SilenceIntervals[k];
        const int start = static_cast<int>(2 * k);
        if (contains(silenceLimitRect(q.first), point) || contains(leftCornerRect(q), point))
            return start;
        if (contains(silenceLimitRect(q.first + q.second), point) ||
            contains(rightCornerRect(q), point))
            return start + 1;
    }
    return -1;
}

QRect GraphView::silenceLimitRectByIndx(int index) const
{
    // index / 2 picks the interval and the parity picks the edge. A negative or out-of-range index
    // gives an empty QRect.
    if (index < 0 || static_cast<size_t>(index / 2) >= m_SilenceIntervals.size())
        return {};
    const SilenceInterval& q = m_SilenceIntervals[static_cast<size_t>(index / 2)];
    return silenceLimitRect(index % 2 == 0 ? q.first : q.first + q.second);
}

// ---- the double-click hint

bool GraphView::showHelpMsg() const
{
    // The hint shows unless the stored value reads as the integer 1; a missing or unparsable value
    // leaves it showing.
    bool ok = false;
    int value = UserDefaults::open().value(UserDefaults::kHelpMessageHidden).toInt(&ok);
    return !(ok && value == 1);
}

void GraphView::hideHelpMsg()
{
    // Hides the hint in this view at once and stores the choice for later runs.
    m_bDrawHelpMsg = false;
    UserDefaults::open().setValue(UserDefaults::kHelpMessageHidden, 1);
}

// ---- context menu

void GraphView::onAddSplit()
{
    // m_nRightClickPos comes from rightMouseUp. Times below 1 are refused, as a line at 0 would
    // not be drawn.
    if (m_nRightClickPos < 1)
        return;
    addSplit(Split(m_nRightClickPos));
    // addSplit repaints only the old selection's band, so the new line's own band is repainted
    // here.
    redraw(m_Axis.columnOf(m_nRightClickPos) - 6, 12);
    emit partsChanged();
}

void GraphView::onRemoveAllSplits()
{
    // clearSplitList repaints nothing itself.
    clearSplitList();
    // The removed lines must not stay painted when the fade preview repaints nothing.
    viewport()->update();
    emit partsChanged();
}

bool GraphView::validateMenuItem(int tag) const
{
    // Only the remove-all item depends on state; every other tag is enabled.
    return tag != uitag::kContextRemoveAllCutLines || !m_SplitList.empty();
}

void GraphView::rightMouseUp(QPointF p, const QPoint& globalPos)
{
    // A disabled view, or a point outside the bounds, opens no menu and keeps the previous click
    // time.
    if (!m_bEnabled || !pointInBounds(p))
        return;
    // The time under the click is saved before the menu check; onAddSplit places its line there.
    m_nRightClickPos = m_Axis.timeAt(p.x());
    if (!contextMenu)
        return;
    // Each action's state follows its "tag" property; an action without one reads as tag 0.
    for (QAction* action : contextMenu->actions())
        action->setEnabled(validateMenuItem(action->property("tag").toInt()));
    contextMenu->popup(globalPos);
}

void GraphView::showContextMenuAtCursor()
{
    const QRectF visible = documentVisibleRect();
    if (!m_bEnabled || visible.width() < 1)
        return;
    // The cursor column is used when it lies in [left, right) of the visible part; otherwise the
    // menu goes to the horizontal middle. In both cases it opens at half the height.
    double x = cursorPosPix();
    if (m_nCursorPos < 0 || x < visible.left() || x >= visible.right())
        x = visible.left() + visible.width() / 2;
    const QPointF at(std::floor(x), boundsHeight() / 2);
    // The view point goes back to viewport pixels: x less the scroll offset, and y flipped so that
    // view row 0 is the viewport's last row.
    const QPoint local(truncInt(at.x()) - visibleX(), boundsHeight() - 1 - truncInt(at.y()));
    rightMouseUp(at, viewport()->mapToGlobal(local));
}

void GraphView::keyPressEvent(QKeyEvent* event)
{
    // The modifiers must match exactly, so Shift+Menu or Ctrl+Shift+F10 go to the base class with
    // every other key.
    const bool menuKey = event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier;
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (!menuKey && !shiftF10)
    {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    showContextMenuAtCursor();
}

void GraphView::contextMenuEvent(QContextMenuEvent* event)
{
    // The mouse's menu opens on the right button's release (mouseReleaseEvent).
    event->accept();
    // Only the keyboard reason opens a menu here; the accept keeps every reason from reaching the
    // parent.
    if (event->reason() == QContextMenuEvent::Keyboard)
        showContextMenuAtCursor();
}

// ---- Qt's mouse events, converted to view coordinates

void GraphView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
    {
        mouseMoved(QPointF(-100, -100));  // the hover label goes while the button is held
        // One click; mouseDoubleClickEvent passes 2 for the second press.
        mouseDown(toView(event->position().toPoint()), 1, event->modifiers());
    }
}

void GraphView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends press, release, then this in place of the second press.
    event->accept();
    if (event->button() == Qt::LeftButton)
    {
        mouseMoved(QPointF(-100, -100));
        mouseDown(toView(event->position().toPoint()), 2, event->modifiers());
    }
}

void GraphView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // Auto-scroll ends on the left release, before mouseUp ends the drag.
    if (event->button() == Qt::LeftButton)
        m_pAutoScrollTimer->stop();
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton)
    {
        mouseUp(toView(pos));
        // The label is back at the pointer, when the pointer is over the waveform.
        if (viewport()->rect().contains(pos) && event->buttons() == Qt::NoButton)
            mouseMoved(toView(pos));
    }
    else if (event->button() == Qt::RightButton)
        rightMouseUp(toView(pos), viewport()->mapToGlobal(pos));
}

void GraphView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    const QPoint pos = event->position().toPoint();
    if (event->buttons() & Qt::LeftButton)
    {
        // Dragging past an edge scrolls the document by the overshoot, and goes on scrolling
        // on the timer while the pointer stays there.
        m_AutoScrollPos = pos;
        // The overshoot is measured against the viewport's width, not the document's.
        const int over = overshoot(pos, viewport()->width());
        // Edge scrolling works only while a selection can be made (no cut lines) or a line is
        // dragged. The scroll bar clamps the new value to its range.
        if (m_bEnabled && (allowSelection() || m_bDragingSplit) && over != 0)
        {
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() + over);
            if (!m_pAutoScrollTimer->isActive())
                m_pAutoScrollTimer->start();
        }
        else
        {
            m_pAutoScrollTimer->stop();
        }
        // toView uses the new scroll offset, so the selection or line follows the document under
        // the pointer.
        mouseDragged(toView(pos));
    }
    else if (event->buttons() == Qt::NoButton)
    {
        // With no button held, the hover label and the cursor shape follow the pointer.
        QPointF p = toView(pos);
        mouseMoved(p);
        updateCursorShape(p);
    }
}

void GraphView::autoScrollTimerFire()
{
    // Uses the last pointer position from mouseMoveEvent. The conditions are checked again on each
    // tick, as the mode or the lines may have changed in between.
    const int over = overshoot(m_AutoScrollPos, viewport()->width());
    QScrollBar* bar = horizontalScrollBar();
    const int before = bar->value();
    if (!m_bEnabled || !(allowSelection() || m_bDragingSplit) || over == 0)
    {
        m_pAutoScrollTimer->stop();
        return;
    }
    // Half the distance past the edge per tick, at least 2 pixels: 40 px/s just past it,
    // 2000 px/s at 200 pixels.
    const int step = std::max(2, std::abs(over) / 2);
    bar->setValue(before + (over < 0 ? -step : step));
    // An unchanged value means the scroll bar clamped the step, so there is nothing more to
    // scroll.
    if (bar->value() == before)
    {
        m_pAutoScrollTimer->stop();  // at the document's end
        return;
    }
    mouseDragged(toView(m_AutoScrollPos));
}

void GraphView::leaveEvent(QEvent*)
{
    // mouseMoved stores the off-view point, so the old label's box is repainted without a label.
    mouseMoved(QPointF(-100, -100));
}

void GraphView::updateCursorShape(QPointF p)
{
    // Over a cut line, outside silence mode, the pointer becomes a horizontal resize arrow.
    if (!m_bSilenceMode && findSplit(p) != -1)
        viewport()->setCursor(Qt::SizeHorCursor);
    else
        viewport()->unsetCursor();
}

// ---- the mouse steps

void GraphView::mouseDown(QPointF p, int clickCount, Qt::KeyboardModifiers modifiers)
{
    if (!m_bEnabled)
        return;
    // The old selection is kept so that its band can be repainted after the reset below.
    const FPoint old = selection_;
    // A press in the empty area past the document's end (a window wider than the file)
    // starts a selection at the end, rather than leaving the previous anchor in place.
    const bool pastEnd = p.x() >= m_nDocumentWidth && p.y() >= 0 && p.y() < boundsHeight();
    // Past the end, x is clamped to the document width, so the new selection starts at the last
    // column.
    if (pastEnd)
        p.setX(m_nDocumentWidth);
    else if (!pointInBounds(p))
        return;
    // Ctrl+click opens the context menu as a right click would, at the click's global position.
    if (!pastEnd && (modifiers & Qt::ControlModifier))
    {
        QPoint local(truncInt(p.x()) - visibleX(), boundsHeight() - 1 - truncInt(p.y()));
        rightMouseUp(p, viewport()->mapToGlobal(local));
        return;
    }
    if (pastEnd)
    {
        // Nothing lies there to be hit: no cut line, no silence handle.
    }
    else if (m_bSilenceMode)
    {
        // True when a silence edge was grabbed, which starts no selection. Pressing a remove
        // button returns false, so a selection starts there too.
        if (mouseDownSilenceMode(p))
            return;
    }
    else
    {
        // Pressing a close button removes the line and goes on; with a second click, doubleClick
        // still adds a line at this point.
        int closed = findSplitByCloseBtn(p);
        if (closed != -1)
            removeSplit(closed);
        if (clickCount == 2)
        {
            doubleClick(p);
            return;
        }
        int hit = findSplit(p);
        if (hit != -1)
        {
            // The first list entry equal to Split(hit) becomes the dragged line.
            m_iDragedSplit = std::find(m_SplitList.begin(), m_SplitList.end(), Split(hit));
            m_bDragingSplit = true;
            return;
        }
    }

    // Blocks setCursorPos until mouseUp.
    m_bSelectingNow = true;
    // The press sets the anchor in ms: x 25 at zoom 400 gives 10000. The cursor jumps to the
    // press.
    const float v = static_cast<float>(p.x() * m_Axis.zoom());
    selection_.x = std::max(0.0f, v);
    selection_.y = 0;
    const int oldColumn = cursorPosPix();
    m_nCursorPos = m_Axis.timeAt(p.x());
    // The old selection, the old cursor column and the new one are repainted.
    redrawSelection(old.x, old.y);
    redraw(oldColumn - 1, 3);
    redraw(cursorPosPix() - 1, 3);
    emit cursorMoved();
    emit selectionMoved();
}

void GraphView::doubleClick(QPointF p)
{
    // The line goes at the time under the pointer; addSplit also clears the selection.
    addSplit(Split(m_Axis.timeAt(p.x())));
    viewport()->setCursor(Qt::SizeHorCursor);
    redraw(truncInt(p.x()) - 6, 12);
    emit partsChanged();
    // The first double click that adds a line hides the hint for good.
    if (m_bDrawHelpMsg)
    {
        hideHelpMsg();
        viewport()->update();
    }
}

void GraphView::mouseDragged(QPointF p)
{
    if (!m_bEnabled)
        return;
    // x is clamped to the visible part of the document; auto-scroll moves that part. The max
    // guards an empty width.
    const QRectF visible = documentVisibleRect();
    const float x = static_cast<float>(
        std::clamp(p.x(), visible.x(), std::max(visible.x(), visible.x() + visible.width())));
    if (m_bSilenceMode)
    {
        // True while a silence edge is dragged; otherwise the drag goes on as a selection.
        if (mouseDraggedSilenceMode(x, static_cast<float>(p.y())))
            return;
    }
    else if (m_bDragingSplit)
    {
        moveSplit(m_Axis.timeAt(x));
        return;
    }
    // With cut lines there is no selection. The length is the pointer's time less the anchor,
    // truncated: anchor 10000 and x 20 at zoom 400 give -2000.
    if (allowSelection())
    {
        const float s = selection_.x;
        float start = std::max(0.0f, std::trunc(s));
        float length = static_cast<float>(std::trunc(static_cast<double>(x) * m_Axis.zoom() - s));
        if (start + length < 0)
            length = -start;
        selection_.x = start;
        selection_.y = length;
    }
    // The cursor follows the drag; 8 columns of margin on each side.
    const int oldColumn = cursorPosPix();
    m_nCursorPos = m_Axis.timeAt(x);
    const int newColumn = cursorPosPix();
    redraw(std::min(oldColumn, newColumn) - 8, std::abs(newColumn - oldColumn) + 16);
    emit selectionMoved();
}

void GraphView::mouseUp(QPointF p)
{
    // Cleared even when disabled, so that setCursorPos is not left blocked.
    m_bSelectingNow = false;
    if (!m_bEnabled)
        return;
    if (m_bSilenceMode)
    {
        mouseUpSilenceMode();
        return;
    }
    if (m_bDragingSplit)
        endSplitDrag();
    if (findSplit(p) == -1)
        viewport()->unsetCursor();
    // A selection of 3 columns or less counts as a click and is dropped. At zoom 400, 1200 ms is
    // dropped and 1600 ms is kept.
    if (std::abs(std::trunc(selection_.y)) / m_Axis.zoom() <= 3.0)
    {
        const FPoint old = selection_;
        selection_.y = 0;
        redrawSelection(old.x, old.y);
    }
    // Sent on every left release outside silence mode, the click included.
    emit partsChanged();
}

bool GraphView::mouseDownSilenceMode(QPointF p)
{
    if (!m_bSilenceMode)
        return false;
    // Pressing a remove button deletes that interval, and the press then starts a selection.
    SilenceInterval button = findSilenceByCloseBtn(p);
    if (button != SilenceInterval(-1, -1))
    {
        removeSilence(button);
        return false;
    }
    // The grabbed edge index is kept for the drag until mouseUpSilenceMode resets it.
    m_nSilenceIntervalLimitIndx = silenceIntervalLimit(p);
    return m_nSilenceIntervalLimitIndx >= 0;
}

bool GraphView::mouseDraggedSilenceMode(float x, float)
{
    if (!m_bSilenceMode || m_nSilenceIntervalLimitIndx < 0)
        return false;
    const size_t k = static_cast<size_t>(m_nSilenceIntervalLimitIndx / 2);
    // If the interval is gone since the press, the drag is swallowed.
    if (k >= m_SilenceIntervals.size())
        return true;
    const double zoom = m_Axis.zoom();
    const int ms = m_Axis.timeAt(x);
    SilenceInterval& q = m_SilenceIntervals[k];
    const int s = q.first, l = q.second;
    float a;
    // The start edge moves and the end s + l stays put. For (1000, 500): ms 1200 gives (1200,
    // 300), while ms 1600 collapses it to (1500, 0), which removeEmptySilence drops on release.
    if (m_nSilenceIntervalLimitIndx % 2 == 0)
    {
        a = static_cast<float>(s / zoom);
        q = (s + l - ms > 0) ? SilenceInterval(ms, s + l - ms) : SilenceInterval(s + l, 0);
    }
    else
    {
        a = static_cast<float>((s + l) / zoom);
        // The end edge moves; the length cannot go below 0.
        q.second = std::max(0, ms - s);
    }
    const float b = static_cast<float>(ms / zoom);
    // a is the old edge's column and b the new one; the 15-column margin covers the corner images.
    redraw(truncInt(std::min(a, b)) - 15, std::abs(truncInt(b - a)) + 30);
    return true;
}

void GraphView::mouseUpSilenceMode()
{
    if (!m_bSilenceMode)
        return;
    m_nSilenceIntervalLimitIndx = -1;
    const float s = selection_.x, l = selection_.y;
    // The selection becomes a silence only when it is at least 4 columns wide (1600 ms at zoom
    // 400). Its start is the lower end and its length is the absolute value.
    if (std::abs(truncInt(l / m_Axis.zoom())) >= 4)
        addSilence(SilenceInterval(truncInt(std::min(s + l, s)), std::abs(truncInt(l))));
    selection_.y = 0;
    // Empty intervals go before merging, so that they take no part in it.
    removeEmptySilence();
    mergeSilences();
    emit partsChanged();
    viewport()->update();
}

// ---- hover label

void GraphView::redrawTimeLabel(QPointF pointer)
{
    if (!pointInBounds(pointer))
        return;
    // Widened by a pixel on each side to cover rounding at the box's edges.
    viewport()->update(toViewport(timeLabelAt(pointer).box).toAlignedRect().adjusted(-1, -1, 1, 1));
}

void GraphView::mouseMoved(QPointF p)
{
    // The old box is repainted without the label and the new one with it; a point out of bounds
    // repaints nothing.
    const QPointF old = m_TimePos;
    m_TimePos = pointInBounds(p) ? p : QPointF(-100, -100);
    redrawTimeLabel(old);
    redrawTimeLabel(m_TimePos);
}
