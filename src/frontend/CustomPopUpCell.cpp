// The pop-up buttons' own look.
// (placeholder bodies until the class is written)
#include "frontend/CustomPopUpCell.h"

CustomPopUpCell::CustomPopUpCell(QWidget* parent) : QComboBox(parent) {}

int CustomPopUpCell::selectedTag() const
{ return -1; }

bool CustomPopUpCell::selectItemWithTag(int)
{ return false; }

void CustomPopUpCell::paintEvent(QPaintEvent*)
{}

void CustomPopUpCell::drawArrowsInRect(QRectF, QPainter&)
{}

