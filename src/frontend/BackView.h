// The main window's background: the top and bottom panel strips, and the drop target for
// audio files and CUE sheets.
#pragma once

#include <QImage>
#include <QWidget>

class VantrelAppDelegate;

/// The central widget of the main window. The delegate is lent.
class BackView : public QWidget
{
    Q_OBJECT
public:
    explicit BackView(QWidget* parent = nullptr);
    void setAppDelegate(VantrelAppDelegate* delegate) { appDelegate = delegate; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    VantrelAppDelegate* appDelegate = nullptr;
    QImage m_pTopPanelImage;
    QImage m_pBottomPanelImage;
};
