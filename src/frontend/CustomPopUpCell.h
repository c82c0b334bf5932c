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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawArrowsInRect(QRectF rect, QPainter& p);

    QImage backImage;
    QImage disabledBackImage;
};
