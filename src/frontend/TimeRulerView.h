// The time ruler above the waveform: ticks and labels that scroll with it at its zoom.
#pragma once

#include <QWidget>

class GraphView;
class QPainter;

/// A child of the waveform's scroll area, 18 px high, laid in the viewport's top margin.
/// Reads the view's scroll offset and visible width; owns nothing.
class TimeRulerView : public QWidget
{
    Q_OBJECT
public:
    explicit TimeRulerView(GraphView* view, QWidget* parent = nullptr);

    static constexpr int kThickness = 18;

    /// ms per pixel; 0 = no document (only the background is painted). Does not repaint.
    double zoom() const { return m_dZoom; }
    void setZoom(double zoom) { m_dZoom = zoom; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawBackgroundInRect(const QRect& rect, QPainter& p);
    void drawHashMarksAndLabelsInRect(const QRect& rect, QPainter& p);

    GraphView* m_pView;
    double m_dZoom = 0.0;
};
