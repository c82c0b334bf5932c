// The time ruler above the waveform: ticks and labels that scroll with it at its zoom.
#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class GraphView;
class QPainter;

/// A child of the waveform's scroll area, 18 px high, laid in the viewport's top margin.
/// Reads the view's zoom, scroll offset and visible width; owns nothing.
class TimeRulerView : public QWidget
{
    Q_OBJECT
public:
    explicit TimeRulerView(GraphView* view, QWidget* parent = nullptr);

    static constexpr int kThickness = 18;

    /// ms per pixel: the view's zoom while it shows a document (enabled, one column or
    /// more), else 0, where only the background is painted. The view owns the zoom.
    double zoom() const;

    /// A major tick: its unrounded position and pixel column in ruler coordinates, and the
    /// time of its label in ms.
    struct Mark
    {
        double pos;
        int x;
        int ms;
    };
    /// The major step in ms for the view's visible width at the current zoom; 0 at zoom 0.
    double majorStep() const;
    /// The major ticks that are painted (visible ones and the one just left of the edge).
    std::vector<Mark> majorMarks() const;
    /// A label's text: two-digit hours from one hour on.
    static QString labelText(int ms);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawBackgroundInRect(const QRect& rect, QPainter& p);
    void drawHashMarksAndLabelsInRect(const QRect& rect, QPainter& p);

    /// Pixels between major ticks; false when nothing can be laid out.
    bool stepPixels(double& step, double& stepMs) const;

    GraphView* m_pView;
};
