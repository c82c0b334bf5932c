// The waveform's scroll bar drawn in the colours of its palette, its thumb in clear contrast
// to its groove; the geometry and behaviour stay those of the application's style.
#pragma once

#include <QProxyStyle>

/// A proxy of the application's style that paints scroll bars only: the groove in the window
/// colour of the scroll area's palette (the bar's own outside one), the thumb and the arrows in
/// that colour mixed toward white (on a dark groove) or black (on a light one), far enough for
/// a contrast of 3:1 or more. Set on one scroll bar with QWidget::setStyle; it does not own the
/// widget, nor the widget it.
class ScrollBarStyle : public QProxyStyle
{
    Q_OBJECT
public:
    ScrollBarStyle();

    /// The thumb's colour over a groove of `groove`, as the state shows it (hovered, pressed).
    static QColor thumbColor(const QColor& groove, bool hovered, bool pressed);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};
