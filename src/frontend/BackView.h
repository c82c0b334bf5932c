// The main window's background: the top and bottom panel strips, and the drop target for
// audio files and CUE sheets.
#pragma once

#include <QImage>
#include <QWidget>

/// The central widget of the main window; it gives the controls on its panels their style
/// sheet (resource "window.qss"). A drop is told by signals; a drag of anything the window
/// does not open is refused.
class BackView : public QWidget
{
    Q_OBJECT
public:
    explicit BackView(QWidget* parent = nullptr);

signals:
    /// The busy looks are to be shown (true, as a drop of a file begins) or taken away.
    void progressRequested(bool show);
    /// An audio file or CUE sheet was dropped; sent once the drop has returned.
    void openFileRequested(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QImage m_pTopPanelImage;  ///< an image, not a pointer (as its sibling)
    QImage m_pBottomPanelImage;
};
