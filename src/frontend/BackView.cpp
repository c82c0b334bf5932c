// The window background and drop target.
// (placeholder bodies until the class is written)
#include "frontend/BackView.h"

BackView::BackView(QWidget* parent) : QWidget(parent) {}

void BackView::paintEvent(QPaintEvent*)
{}

void BackView::dragEnterEvent(QDragEnterEvent*)
{}

void BackView::dragMoveEvent(QDragMoveEvent*)
{}

void BackView::dropEvent(QDropEvent*)
{}

