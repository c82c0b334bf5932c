// The waveform editor: draw data, selection, cut lines, silence intervals, play cursor and
// hover label, in a horizontally scrolling area whose document width is a number of pixels.
#pragma once

#include <QAbstractScrollArea>
#include <QPointF>
#include <QRect>
#include <QColor>
#include <QImage>

#include <list>
#include <utility>
#include <vector>

#include "base/GraphSample.h"
#include "frontend/Split.h"
#include "frontend/TimeAxis.h"

class Multiplicator;
class QMenu;
class QPainter;
class QTimer;
class TimeRulerView;

typedef std::pair<int, int> SilenceInterval;  ///< (start ms, length ms)

/// View coordinates are those of the document: x from 0 at time 0 to documentWidth(), y from
/// 0 at the bottom edge upward (converted once from Qt's y-down at painting and events).
/// The viewport paints only the exposed columns. The multiplicator is lent, not
/// owned; what the user changed is told by signals; the ruler is a child widget in the viewport's top margin (owned by Qt).
class GraphView : public QAbstractScrollArea
{
    Q_OBJECT
signals:
    /// The cut lines, the silences or the selection's end changed: the parts and their fade
    /// preview are to be worked out again.
    void partsChanged();
    /// The play cursor was placed by a click.
    void cursorMoved();
    /// The selection was changed by the mouse.
    void selectionMoved();

public:
    explicit GraphView(QWidget* parent = nullptr);
    ~GraphView() override;

    // --- set-up by the window controller
    void setContextMenu(QMenu* menu) { contextMenu = menu; }
    QMenu* getContextMenu() const { return contextMenu; }
    TimeRulerView* ruler() const { return m_pRuler; }
    /// Shows or hides the ruler (the top margin goes with it).
    void setRulersVisible(bool visible);

    // --- geometry of the scroll view and the document (pixels)
    /// The document ("frame") width; the horizontal scroll range follows it.
    int documentWidth() const { return m_nDocumentWidth; }
    void setDocumentWidth(int width);
    /// Height of the drawing area (the bounds' height), the ruler excluded.
    int boundsHeight() const;
    /// The visible rectangle's x (the scroll offset) and width (the viewport's, which may
    /// exceed a narrow document), in view coordinates.
    int visibleX() const;
    int visibleWidth() const;
    /// Scrolls so that view x `x` is at the left edge (clamped by the scroll range; < 0 is 0).
    void scrollToX(int x);

    // --- display setters (drawing)
    void setEnabled(bool enabled);
    bool enabled() const { return m_bEnabled; }
    void showText(bool show);
    void setDrawData(std::vector<GraphSample> data, double zoom);
    void setZoom(double zoom) { m_Axis.setZoom(zoom); }
    double zoom() const { return m_Axis.zoom(); }
    const TimeAxis& axis() const { return m_Axis; }
    void setMultiplicator(Multiplicator* multiplicator);
    const std::vector<GraphSample>& drawData() const { return m_DrawData; }

    /// The waveform's background, shared with the time ruler.
    static const QColor& backgroundColor();
    double calcDrawYKoef(const QRectF& rect) const;
    bool isSelection(int column) const;
    bool isSilence(int column) const;
    bool insideSilence(const SilenceInterval& interval) const;
    QRect splitRect(int position) const;
    QRect closeRectForSplit(int position) const;
    QRect silenceLimitRect(int position) const;
    QRect removeSilenceRect(const SilenceInterval& interval) const;

    // --- cut lines, selection, cursor, silence intervals (interaction)
    void addSplit(Split split);
    void removeSplit(int position);
    void moveSplit(int position);
    void clearSplitList();
    std::list<Split> splitList() const { return m_SplitList; }
    bool allowSelection() const { return m_SplitList.empty(); }
    int findSplit(QPointF point) const;
    int findSplitByCloseBtn(QPointF point) const;
    /// (start ms, signed length ms) as floats; start clamped to >= 0, start + length >= 0.
    void setSelection(QPointF selection);
    QPointF selection() const { return QPointF(selection_.x, selection_.y); }
    void setCursorPos(int ms);
    int cursorPos() const { return m_nCursorPos; }
    int cursorPosPix() const;
    void setCursorBlink(bool blink);
    bool cursorBlinks() const { return blinkCursor; }
    void setSilenceMode(bool on);
    bool isSilenceMode() const { return m_bSilenceMode; }
    void setSilenceIntervals(std::vector<SilenceInterval> intervals);
    std::vector<SilenceInterval> silenceIntervals() const { return m_SilenceIntervals; }
    void clearSilenceIntervals() { m_SilenceIntervals.clear(); }
    void addSilence(SilenceInterval interval);
    void removeSilence(SilenceInterval interval);
    void removeEmptySilence();
    void mergeSilences();
    SilenceInterval findSilenceByCloseBtn(QPointF point) const;
    int silenceIntervalLimit(QPointF point) const;
    QRect silenceLimitRectByIndx(int index) const;
    bool pointInBounds(QPointF point) const;
    bool showHelpMsg() const;
    void hideHelpMsg();

    /// Ends a cut-line drag (the line keeps its position); nothing without one. The list
    /// operations that can remove the dragged line call it first.
    void endSplitDrag();

    // --- context menu actions
    void onAddSplit();
    void onRemoveAllSplits();
    /// Enabled state of a context-menu item by its tag (1201: only with cut lines).
    bool validateMenuItem(int tag) const;

    /// Requests a repaint of the band of view columns [x, x + width) over the view's height.
    void redraw(int x, int width);
    /// Repaints the whole visible area now.
    void redrawAll();
    /// Asks for a repaint of the whole visible area once the current event is handled, so
    /// that changes made after the request (cut lines added, say) are painted too.
    void setNeedsDisplay() { viewport()->update(); }

protected:
    /// Paints the one-pixel frame around the scroll area (the focus mark).
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    /// The keyboard's context-menu keys (Menu, Shift+F10) open the context menu at the play
    /// cursor, as Qt's keyboard context-menu event does in every Qt view.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    /// The view scrolls only horizontally: a vertical wheel (Shift held or not) scrolls it
    /// as a horizontal wheel does, by lines; the horizontal wheel keeps Qt's handling.
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct FPoint { float x = 0; float y = 0; };

    void initMembers();
    void updateScrollRange();
    QPointF toView(const QPoint& viewportPos) const;   ///< viewport pixel -> view coordinates
    QRectF toViewport(const QRectF& viewRect) const;   ///< view rectangle -> viewport pixels

    // drawing layers (GraphViewDrawing.cpp); `rect` in view coordinates
    void drawRect(const QRectF& rect, QPainter& p);
    void drawBack(const QRectF& rect, QPainter& p);
    void drawGraph(const QRectF& rect, QPainter& p);
    void drawCursor(const QRectF& rect, QPainter& p);
    void drawSplits(const QRectF& rect, QPainter& p);
    void drawSilenceIntervals(const QRectF& rect, QPainter& p);
    void drawSilenceInterval(const SilenceInterval& interval, QPainter& p);
    void drawCloseSilence(const QRectF& rect, QPainter& p);
    void drawHelpMsg(const QRectF& rect, QPainter& p);
    void drawDropFilesHere(const QRectF& rect, QPainter& p);
    void drawTime(const QRectF& rect, QPainter& p);

    // mouse handling (GraphViewInteraction.cpp); points in view coordinates
    void mouseDown(QPointF p, int clickCount, Qt::KeyboardModifiers modifiers);
    void doubleClick(QPointF p);
    void mouseDragged(QPointF p);
    void mouseUp(QPointF p);
    void mouseMoved(QPointF p);
    void rightMouseUp(QPointF p, const QPoint& globalPos);
    /// The context menu for the keyboard: at the play cursor where it is in sight, else at
    /// the middle of what is visible of the document.
    void showContextMenuAtCursor();
    bool mouseDownSilenceMode(QPointF p);
    bool mouseDraggedSilenceMode(float x, float y);
    void mouseUpSilenceMode();
    void cursorTimerFire();
    /// While the button is held with the pointer past the left or right edge: scrolls by a
    /// step that grows with the distance past the edge, and drags on from there.
    void autoScrollTimerFire();
    void updateCursorShape(QPointF p);

    QRect leftCornerRect(const SilenceInterval& interval) const;
    QRect rightCornerRect(const SilenceInterval& interval) const;
    /// The part of the document that is visible: x and width (at most the document's).
    QRectF documentVisibleRect() const;
    /// The hover label of a pointer at view point `pointer`: its text, the text's bottom-left
    /// corner and the box of its backing (whole pixels), in view coordinates.
    struct TimeLabel
    {
        QString text;
        QPointF at;
        QRectF box;
    };
    TimeLabel timeLabelAt(QPointF pointer) const;
    QFont timeLabelFont() const;
    /// Repaints the hover label's box, when the pointer `pointer` shows one.
    void redrawTimeLabel(QPointF pointer);
    /// Paints `text` with its bottom-left corner at view point `at`.
    void drawTextAt(QPainter& p, QPointF at, const QString& text) const;
    void drawImageAt(QPainter& p, int x, int y, const QImage& image) const;
    /// Redraws the old selection (start, signed length) with 2 pixels on each side.
    void redrawSelection(float start, float length);

    QMenu* contextMenu = nullptr;
    TimeRulerView* m_pRuler = nullptr;
    int m_nDocumentWidth = 3000;

    std::vector<GraphSample> m_DrawData;
    FPoint selection_;
    QTimer* cursorTimer = nullptr;
    QTimer* m_pAutoScrollTimer = nullptr;  ///< runs while a drag is held past an edge
    QPoint m_AutoScrollPos;                ///< the pointer of that drag, viewport pixels
    bool drawCursor_ = false;
    int m_nCursorPos = -1;
    bool blinkCursor = true;
    TimeAxis m_Axis{400.0};           ///< the zoom (ms per pixel) and its mapping
    Multiplicator* m_pMultiplicator = nullptr;
    bool m_bEnabled = false;
    QRectF m_LastDrawRet;
    bool m_bShowText = true;
    bool m_bDrawHelpMsg = true;
    std::list<Split> m_SplitList;
    // The m_p prefix notwithstanding, these hold the images themselves, not pointers.
    QImage m_pCloseImg;
    QImage m_pScissorsImg;
    QImage m_pRemoveSilence;
    QImage m_pCornerLeft;
    QImage m_pCornerRight;
    bool m_bDragingSplit = false;
    std::list<Split>::iterator m_iDragedSplit;
    std::vector<SilenceInterval> m_SilenceIntervals;
    bool m_bSilenceMode = false;
    int m_nSilenceIntervalLimitIndx = -1;
    int m_nRightClickPos = 0;
    QPointF m_TimePos;
    bool m_bSelectingNow = false;
};
