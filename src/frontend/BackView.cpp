// The window background: the top and bottom panel strips, and the drop target that opens
// the first dropped audio file or CUE sheet and refuses every other drag.
#include "frontend/BackView.h"
#include "frontend/UiConstants.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPaintEvent>
#include <QUrl>


namespace
{
/// The first local file among the dragged URLs; empty when there is none.
QString firstLocalFile(const QMimeData* data)
{
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}

/// True when the window opens the file by its extension (audio files and CUE sheets).
bool opens(const QString& path)
{
    return openableExtensions().contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
}

/// Answers a drag or drop of file URLs whose first local file the window opens: a drag the
/// source lets the target choose for gets Copy, else Link, never Move (which would let the
/// source delete the user's file). Any other drag is refused (no drop cursor): false.
bool answerDrag(QDropEvent* event)
{
    Qt::DropAction action = Qt::IgnoreAction;
    if (event->mimeData()->hasUrls() && opens(firstLocalFile(event->mimeData())))
    {
        const Qt::DropActions possible = event->possibleActions();
        if (possible & Qt::CopyAction)
            action = Qt::CopyAction;
        else if (possible & Qt::LinkAction)
            action = Qt::LinkAction;
    }
    if (action == Qt::IgnoreAction)
    {
        event->ignore();
        return false;
    }
    event->setDropAction(action);
    event->accept();
    return true;
}

/// Draws `image` with its left edge at every column of [from, to), top at `y`.
void tile(QPainter& p, const QImage& image, int from, int to, int y)
{
    for (int x = std::max(0, from - image.width() + 1); x < to; ++x)
        p.drawImage(QPoint(x, y), image);
}
}  // namespace

BackView::BackView(QWidget* parent)
    : QWidget(parent),
      m_pTopPanelImage(QStringLiteral(":/images/top_panel.png")),
      m_pBottomPanelImage(QStringLiteral(":/images/bottom_panel.png"))
{
    setAcceptDrops(true);
    // The looks of the controls on the panels (not of the dialogs, which are other windows).
    QFile style(QStringLiteral(":/window.qss"));
    if (style.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(style.readAll()));
}

void BackView::paintEvent(QPaintEvent* event)
{
    if (m_pTopPanelImage.isNull())
        return;
    const int w = width();
    const int h = height();
    const int from = event->rect().left();
    const int to = std::min(w, event->rect().right() + 1);
    QPainter p(this);
    // The strips' bottom edges sit 39 px below the top and on the bottom edge.
    tile(p, m_pTopPanelImage, from, to, 39 - m_pTopPanelImage.height());
    if (!m_pBottomPanelImage.isNull() && w > 0)
        tile(p, m_pBottomPanelImage, from, to, h - m_pBottomPanelImage.height());
}

void BackView::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

void BackView::dragMoveEvent(QDragMoveEvent* event)
{
    answerDrag(event);
}

void BackView::dropEvent(QDropEvent* event)
{
    if (!answerDrag(event))
        return;
    const QString path = firstLocalFile(event->mimeData());
    emit progressRequested(true);
    // Opened once the drop has returned: a message shown inside an X11 drop would stall the
    // drag source.
    QMetaObject::invokeMethod(this, [this, path] { emit openFileRequested(path); },
                              Qt::QueuedConnection);
}
