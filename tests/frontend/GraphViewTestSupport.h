// A shown waveform view of known size with synthetic draw data, its viewport grabbed into an
// image and read in the view's own coordinates (y up), plus mouse events sent to it.
#pragma once

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QtTest>

#include <cstdlib>
#include <vector>

#include "frontend/GraphView.h"
#include "frontend/UserDefaults.h"

namespace graphtest
{
/// The colours the waveform is drawn in, from their RGB components.
inline QColor rgb(float r, float g, float b) { return QColor::fromRgbF(r, g, b); }
inline QColor background() { return rgb(0.168f, 0.191f, 0.258f); }
inline QColor selectionFill() { return rgb(0.258f, 0.313f, 0.469f); }
inline QColor wave() { return rgb(0.89f, 0.554f, 0.116f); }
inline QColor waveHighlight() { return rgb(0.453f, 0.551f, 0.844f); }
inline QColor dropPrompt() { return rgb(0.582f, 0.582f, 0.582f); }
inline QColor white() { return QColor(Qt::white); }

inline bool sameColor(QRgb pixel, const QColor& c)
{
    return std::abs(qRed(pixel) - c.red()) <= 1 && std::abs(qGreen(pixel) - c.green()) <= 1 &&
           std::abs(qBlue(pixel) - c.blue()) <= 1;
}

/// Draw data of `columns` elements, all spanning min..max.
inline std::vector<GraphSample> flatData(int columns, uint8_t min, uint8_t max)
{
    return std::vector<GraphSample>(static_cast<size_t>(columns), GraphSample{min, max, 0, 0, 0});
}

/// Forgets the double-click hint's setting (tests run with isolated settings).
inline void resetSettings()
{
    QStandardPaths::setTestModeEnabled(true);
    UserDefaults::open().remove(UserDefaults::kHelpMessageHidden);
}

/// A shown view whose drawing area is `width` x 293 pixels, so that the vertical scale
/// (height - 38) / 255 is exactly 1 and level L is drawn at y = L + 19.
struct ShownView
{
    explicit ShownView(int width = 600, int documentWidth = 3000)
    {
        view.resize(width, 350);
        view.show();
        view.resize(width, 350 + (293 - view.boundsHeight()));
        view.resize(width + (width - view.visibleWidth()), view.height());
        view.setDocumentWidth(documentWidth);
        QCoreApplication::processEvents();
        // No keyboard focus (nor its mark) unless a test gives it.
        view.clearFocus();
        QCoreApplication::processEvents();
    }
    int H() const { return view.boundsHeight(); }

    /// Shows a document: the view enabled with this draw data and zoom, the hint hidden.
    void open(std::vector<GraphSample> data, double zoom)
    {
        view.setEnabled(true);
        view.hideHelpMsg();
        view.setDrawData(std::move(data), zoom);
    }

    /// The viewport as painted now.
    QImage grab() { return view.viewport()->grab().toImage(); }
    /// The viewport as it stands in the window's backing store: what the paints so far,
    /// partial ones included, have left there.
    QImage stored()
    {
        QWidget* port = view.viewport();
        const QPoint o = port->mapTo(&view, QPoint(0, 0));
        return view.screen()->grabWindow(view.winId(), o.x(), o.y(), port->width(), port->height()).toImage();
    }
    /// The pixel of view point (x, y), y from the bottom; the image must be a fresh grab.
    static QRgb at(const QImage& img, const GraphView& v, int x, int y)
    {
        return img.pixel(x - v.visibleX(), v.boundsHeight() - 1 - y);
    }
    QRgb at(const QImage& img, int x, int y) const { return at(img, view, x, y); }

    /// The viewport position of view point (x, y).
    QPoint local(int x, int y) const { return QPoint(x - view.visibleX(), H() - 1 - y); }

    void send(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QPoint pos = local(x, y);
        QMouseEvent e(type, QPointF(pos), QPointF(view.viewport()->mapToGlobal(pos)), button,
                      buttons, modifiers);
        QApplication::sendEvent(view.viewport(), &e);
    }
    void press(int x, int y, Qt::KeyboardModifiers m = Qt::NoModifier)
    { send(QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton, m); }
    void release(int x, int y) { send(QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton); }
    void dragTo(int x, int y) { send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::LeftButton); }
    void hover(int x, int y) { send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::NoButton); }
    /// What Qt delivers for a double click: press, release, double-click, release.
    void doubleClick(int x, int y)
    {
        press(x, y);
        release(x, y);
        send(QEvent::MouseButtonDblClick, x, y, Qt::LeftButton, Qt::LeftButton);
        release(x, y);
    }
    void drag(int x0, int x1, int y)
    {
        press(x0, y);
        dragTo((x0 + x1) / 2, y);
        dragTo(x1, y);
        release(x1, y);
    }

    GraphView view;
};
}
