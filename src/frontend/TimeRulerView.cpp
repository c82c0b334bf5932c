// The time ruler's painting.
// (placeholder bodies until the class is written)
#include "frontend/TimeRulerView.h"

TimeRulerView::TimeRulerView(GraphView* view, QWidget* parent) : QWidget(parent), m_pView(view) {}

void TimeRulerView::paintEvent(QPaintEvent*)
{}

void TimeRulerView::drawBackgroundInRect(const QRect&, QPainter&)
{}

void TimeRulerView::drawHashMarksAndLabelsInRect(const QRect&, QPainter&)
{}

