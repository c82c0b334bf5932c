// A pop-up button drawn with a background image, two white arrows and a white title.
#pragma once

#include <QComboBox>
#include <QImage>

class QPainter;

/// The fade and split-mode pop-ups. Items carry their tag as item data (Qt::UserRole).
/// The images are set by the window controller and copied (implicitly shared).
class CustomPopUpCell : public QComboBox
{
    Q_OBJECT
public:
    explicit CustomPopUpCell(QWidget* parent = nullptr);

    void setBackground(const QImage& image) { backImage = image; update(); }
    void setDisabledBackground(const QImage& image) { disabledBackImage = image; update(); }

    /// Tag of the selected item; -1 when none is selected.
    int selectedTag() const;
    /// Selects the item with that tag without sending an action; false when none has it.
    bool selectItemWithTag(int tag);

    /// The title as painted: the selected item's text, elided when its room is too narrow.
    QString shownTitle() const;
    /// Wide enough for the widest item's title whole, so that a layout gives it that room
    /// before it gives any to controls that grow; as high as the platform's pop-up.
    QSize minimumSizeHint() const override;
    /// The platform's, at least the minimum.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawArrowsInRect(QRectF rect, QPainter& p);
    /// Where the title is painted, and its width there: from its left edge to the arrow area.
    double titleLeft() const;
    double titleRoom() const;

    QImage backImage;
    QImage disabledBackImage;
};
