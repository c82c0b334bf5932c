// The waveform view: set-up, geometry of the scroll area and the display setters.
// (placeholder bodies until the class is written)
#include "frontend/GraphView.h"

GraphView::GraphView(QWidget* parent) : QAbstractScrollArea(parent) {}
GraphView::~GraphView() {}

void GraphView::setRulersVisible(bool)
{}

void GraphView::setDocumentWidth(int)
{}

int GraphView::boundsHeight() const
{ return -1; }

int GraphView::visibleX() const
{ return -1; }

int GraphView::visibleWidth() const
{ return -1; }

void GraphView::scrollToX(int)
{}

void GraphView::setEnabled(bool)
{}

void GraphView::showText(bool)
{}

void GraphView::setDrawData(std::vector<GraphSample>, double)
{}

void GraphView::setMultiplicator(Multiplicator*)
{}

double GraphView::calcDrawYKoef(const QRectF&) const
{ return -1; }

bool GraphView::isSelection(int) const
{ return false; }

bool GraphView::isSilence(int) const
{ return false; }

bool GraphView::insideSilence(const SilenceInterval&) const
{ return false; }

QRect GraphView::splitRect(int) const
{ return {}; }

QRect GraphView::closeRectForSplit(int) const
{ return {}; }

QRect GraphView::silenceLimitRect(int) const
{ return {}; }

QRect GraphView::removeSilenceRect(const SilenceInterval&) const
{ return {}; }

void GraphView::addSplit(Split)
{}

void GraphView::removeSplit(int)
{}

void GraphView::moveSplit(int)
{}

void GraphView::clearSplitList()
{}

int GraphView::findSplit(QPointF) const
{ return -1; }

int GraphView::findSplitByCloseBtn(QPointF) const
{ return -1; }

void GraphView::setSelection(QPointF)
{}

void GraphView::setCursorPos(int)
{}

int GraphView::cursorPosPix() const
{ return -1; }

void GraphView::setCursorBlink(bool)
{}

void GraphView::setSilenceMode(bool)
{}

void GraphView::setSilenceIntervals(std::vector<SilenceInterval>)
{}

void GraphView::addSilence(SilenceInterval)
{}

void GraphView::removeSilence(SilenceInterval)
{}

void GraphView::removeEmptySilence()
{}

void GraphView::mergeSilences()
{}

SilenceInterval GraphView::findSilenceByCloseBtn(QPointF) const
{ return {}; }

int GraphView::silenceIntervalLimit(QPointF) const
{ return -1; }

QRect GraphView::silenceLimitRectByIndx(int) const
{ return {}; }

bool GraphView::pointInBounds(QPointF) const
{ return false; }

bool GraphView::showHelpMsg() const
{ return false; }

void GraphView::hideHelpMsg()
{}

void GraphView::onAddSplit()
{}

void GraphView::onRemoveAllSplits()
{}

bool GraphView::validateMenuItem(int) const
{ return false; }

void GraphView::redraw(int, int)
{}

void GraphView::redrawAll()
{}

void GraphView::paintEvent(QPaintEvent*)
{}

void GraphView::mousePressEvent(QMouseEvent*)
{}

void GraphView::mouseDoubleClickEvent(QMouseEvent*)
{}

void GraphView::mouseMoveEvent(QMouseEvent*)
{}

void GraphView::mouseReleaseEvent(QMouseEvent*)
{}

void GraphView::leaveEvent(QEvent*)
{}

void GraphView::resizeEvent(QResizeEvent*)
{}

void GraphView::scrollContentsBy(int, int)
{}

bool GraphView::viewportEvent(QEvent*)
{ return false; }

void GraphView::initMembers()
{}

void GraphView::updateScrollRange()
{}

QPointF GraphView::toView(const QPoint&) const
{ return {}; }

QRectF GraphView::toViewport(const QRectF&) const
{ return {}; }

void GraphView::drawRect(const QRectF&, QPainter&)
{}

void GraphView::drawBack(const QRectF&, QPainter&)
{}

void GraphView::drawGraph(const QRectF&, QPainter&)
{}

void GraphView::drawCursor(const QRectF&, QPainter&)
{}

void GraphView::drawSplits(const QRectF&, QPainter&)
{}

void GraphView::drawSilenceIntervals(const QRectF&, QPainter&)
{}

void GraphView::drawSilenceInterval(const SilenceInterval&, QPainter&)
{}

void GraphView::drawCloseSilence(const QRectF&, QPainter&)
{}

void GraphView::drawHelpMsg(const QRectF&, QPainter&)
{}

void GraphView::drawDropFilesHere(const QRectF&, QPainter&)
{}

void GraphView::drawTime(const QRectF&, QPainter&)
{}

void GraphView::mouseDown(QPointF, int, Qt::KeyboardModifiers)
{}

void GraphView::doubleClick(QPointF)
{}

void GraphView::mouseDragged(QPointF)
{}

void GraphView::mouseUp(QPointF)
{}

void GraphView::mouseMoved(QPointF)
{}

void GraphView::rightMouseUp(QPointF, const QPoint&)
{}

bool GraphView::mouseDownSilenceMode(QPointF)
{ return false; }

bool GraphView::mouseDraggedSilenceMode(float, float)
{ return false; }

void GraphView::mouseUpSilenceMode()
{}

void GraphView::cursorTimerFire()
{}

void GraphView::endSplitDrag()
{}

void GraphView::updateCursorShape(QPointF)
{}

