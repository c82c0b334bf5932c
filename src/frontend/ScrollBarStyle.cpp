// The scroll bar's painting: groove, rounded thumb and two arrowheads, in logical pixels so
// that every device pixel ratio draws them solid.
#include "frontend/ScrollBarStyle.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPolygonF>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace
{
/// `from` moved the fraction `t` of the way to `to`.
QColor mix(const QColor& from, const QColor& to, double t)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

/// The end of the lightness scale away from `groove`.
QColor farEnd(const QColor& groove)
{
    return groove.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
}

// How far toward the far end the parts are drawn.
constexpr double kThumb = 0.5;
constexpr double kThumbHovered = 0.62;
constexpr double kThumbPressed = 0.74;
constexpr double kArrow = 0.85;
constexpr double kArrowDisabled = 0.3;
constexpr double kButtonPressed = 0.15;
constexpr double kThumbInset = 3;   // across the bar, on either side
constexpr double kArrowHalf = 3.5;  // half the arrowhead's base
}  // namespace

ScrollBarStyle::ScrollBarStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

QColor ScrollBarStyle::thumbColor(const QColor& groove, bool hovered, bool pressed)
{
    return mix(groove, farEnd(groove), pressed ? kThumbPressed : hovered ? kThumbHovered : kThumb);
}

void ScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar)
    {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    QColor groove = bar->palette.color(QPalette::Window);
    for (const QWidget* w = widget; w; w = w->parentWidget())
    {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w))
        {
            // A style sheet of the window may keep the bar's own palette from following.
            groove = area->palette().color(QPalette::Window);
            break;
        }
    }
    const QColor far = farEnd(groove);
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const bool enabled = (bar->state & State_Enabled) && bar->maximum > bar->minimum;
    const bool sunken = bar->state & State_Sunken;
    painter->save();
    painter->fillRect(bar->rect, groove);
    painter->setPen(Qt::NoPen);
    painter->setRenderHint(QPainter::Antialiasing, true);

    const QRect slider = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    if (enabled && slider.isValid())
    {
        const bool active = bar->activeSubControls & SC_ScrollBarSlider;
        const QRectF thumb = horizontal ? QRectF(slider).adjusted(1, kThumbInset, -1, -kThumbInset)
                                        : QRectF(slider).adjusted(kThumbInset, 1, -kThumbInset, -1);
        painter->setBrush(thumbColor(groove, active && (bar->state & State_MouseOver), active && sunken));
        const double radius = std::min(thumb.width(), thumb.height()) / 2;
        painter->drawRoundedRect(thumb, radius, radius);
    }

    // The arrow buttons: toward the start, then toward the end.
    struct Button
    {
        SubControl part;
        bool towardEnd;
    };
    for (const Button& button : {Button{SC_ScrollBarSubLine, false}, Button{SC_ScrollBarAddLine, true}})
    {
        const QRect r = subControlRect(CC_ScrollBar, bar, button.part, widget);
        if (!r.isValid())
            continue;
        if (sunken && (bar->activeSubControls & button.part))
            painter->fillRect(r, mix(groove, far, kButtonPressed));
        const bool canMove = enabled && (button.towardEnd ? bar->sliderPosition < bar->maximum
                                                          : bar->sliderPosition > bar->minimum);
        painter->setBrush(mix(groove, far, canMove ? kArrow : kArrowDisabled));
        const QPointF c = QRectF(r).center();
        const double h = kArrowHalf, d = button.towardEnd ? 1 : -1;
        QPolygonF head;
        if (horizontal)
            head << QPointF(c.x() + d * h * 0.6, c.y()) << QPointF(c.x() - d * h * 0.6, c.y() - h)
                 << QPointF(c.x() - d * h * 0.6, c.y() + h);
        else
            head << QPointF(c.x(), c.y() + d * h * 0.6) << QPointF(c.x() - h, c.y() - d * h * 0.6)
                 << QPointF(c.x() + h, c.y() - d * h * 0.6);
        painter->drawPolygon(head);
    }
    painter->restore();
}
