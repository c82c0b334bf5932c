// The pop-up buttons' own look: background image, two arrowheads and the title, white while
// enabled and grey while disabled.
#include "frontend/CustomPopUpCell.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

#include "frontend/FocusMark.h"

namespace
{
const QColor& disabledColor()
{
    static const QColor c = QColor::fromRgbF(0.614f, 0.614f, 0.614f);
    return c;
}
// Widths of the arrow area at the regular control size: bordered and not.
constexpr double kArrowAreaBordered = 21;
constexpr double kArrowAreaPlain = 11;
constexpr double kArrowDy = 2.0;
constexpr double kArrowHalfWidth = 2.5;
// The title ends this far left of the control's right edge, before the separator line of
// the background images (drawn 19 px from their right edge) with a small gap.
constexpr double kTitleRightInset = 23;
// The background's right end (separator and arrow area) is drawn as it is; the part left of
// it stretches when the control is wider or narrower than the image.
constexpr int kFixedBackRight = 24;

void drawBackground(QPainter& p, const QImage& back, int width)
{
    if (back.width() == width || back.width() <= kFixedBackRight || width <= kFixedBackRight)
    {
        p.drawImage(QPointF(0, 0), back);
        return;
    }
    const int h = back.height();
    const int left = back.width() - kFixedBackRight;
    p.drawImage(QRectF(0, 0, width - kFixedBackRight, h), back, QRectF(0, 0, left, h));
    p.drawImage(QRectF(width - kFixedBackRight, 0, kFixedBackRight, h), back,
                QRectF(left, 0, kFixedBackRight, h));
}
}

CustomPopUpCell::CustomPopUpCell(QWidget* parent) : QComboBox(parent) {}

int CustomPopUpCell::selectedTag() const
{
    if (currentIndex() < 0)
        return -1;
    bool ok = false;
    int tag = itemData(currentIndex(), Qt::UserRole).toInt(&ok);
    return ok ? tag : -1;
}

bool CustomPopUpCell::selectItemWithTag(int tag)
{
    int index = findData(tag, Qt::UserRole);
    if (index < 0)
        return false;
    setCurrentIndex(index);
    return true;
}

void CustomPopUpCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool enabled = isEnabled();
    const QImage& back = enabled ? backImage : disabledBackImage;
    if (!back.isNull())
        drawBackground(p, back, width());
    if (hasFocus())
        drawFocusMark(p, rect(), palette().color(QPalette::Highlight));

    const QRectF frame = rect();
    // The cell's natural height; the arrows sit in it even when the control is taller.
    const double cellHeight = std::min<double>(sizeHint().height(), frame.height());
    QRectF arrows(frame.x() + 0.5 + 3, frame.y() + 0.5 + 2, frame.width() - 7, cellHeight - 7);
    p.setRenderHint(QPainter::Antialiasing, true);
    drawArrowsInRect(arrows, p);

    const QString title = shownTitle();
    if (title.isEmpty())
        return;
    QRectF f = frame;
    if (hasFrame())
        f.setHeight(f.height() - 2);
    const QFontMetricsF fm(font());
    QRectF titleRect(titleLeft(), f.y() + f.height() / 2 - fm.height() / 2, titleRoom(), fm.height());
    p.setPen(enabled ? QColor(Qt::white) : disabledColor());
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
}

double CustomPopUpCell::titleLeft() const
{
    return hasFrame() ? 10 : 5;
}

double CustomPopUpCell::titleRoom() const
{
    return std::max(0.0, width() - kTitleRightInset - titleLeft());
}

QString CustomPopUpCell::shownTitle() const
{
    return QFontMetricsF(font()).elidedText(currentText(), Qt::ElideRight, titleRoom());
}

QSize CustomPopUpCell::minimumSizeHint() const
{
    const QFontMetricsF fm(font());
    double widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, fm.horizontalAdvance(itemText(i)));
    return QSize(int(std::ceil(titleLeft() + widest + kTitleRightInset)), QComboBox::minimumSizeHint().height());
}

QSize CustomPopUpCell::sizeHint() const
{
    return QComboBox::sizeHint().expandedTo(minimumSizeHint());
}

void CustomPopUpCell::drawArrowsInRect(QRectF r, QPainter& p)
{
    r.moveTop(r.y() + 2);
    const double aw = hasFrame() ? kArrowAreaBordered : kArrowAreaPlain;
    const double x = r.x() + r.width() - aw;
    const double cx = x + aw / 2, cy = r.y() + r.height() / 2;
    const double dy = kArrowDy, hw = kArrowHalfWidth;
    // Drawn top-down: the first arrowhead points up, the second down.
    const QPolygonF up({QPointF(cx - hw, cy - dy), QPointF(cx + hw, cy - dy),
                        QPointF(cx, cy - 2 * dy - 2)});
    const QPolygonF down({QPointF(cx - hw, cy + dy), QPointF(cx + hw, cy + dy),
                          QPointF(cx, cy + 2 * dy + 2)});
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? QColor(Qt::white) : disabledColor());
    p.drawPolygon(up);
    p.drawPolygon(down);
}
