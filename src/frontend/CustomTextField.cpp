// The split field.
// (placeholder bodies until the class is written)
#include "frontend/CustomTextField.h"

CustomTextField::CustomTextField(QWidget* parent) : QLineEdit(parent) {}

void CustomTextField::setFormatter(TimeFormatter*)
{}

void CustomTextField::setNumberValidator(const QValidator*)
{}

void CustomTextField::focusInEvent(QFocusEvent*)
{}

void CustomTextField::keyPressEvent(QKeyEvent*)
{}

