// The pop-up cell: tags as item data, and its painting enabled, disabled and without a title.
#include <QtTest>

#include <QSignalSpy>

#include "frontend/CustomPopUpCell.h"

namespace
{
// This is the ink that the disabled cell is expected to draw its title and arrows with.
QColor disabledGrey() { return QColor::fromRgbF(0.614f, 0.614f, 0.614f); }

// Each channel may differ by 1 to allow for rounding; alpha is not compared.
bool same(QRgb p, const QColor& c)
{
    return std::abs(qRed(p) - c.red()) <= 1 && std::abs(qGreen(p) - c.green()) <= 1 &&
           std::abs(qBlue(p) - c.blue()) <= 1;
}

// The result is the sum of the absolute channel differences, used to tell whether an antialiased
// pixel leans toward ink or background.
int distance(QRgb p, const QColor& c)
{
    return std::abs(qRed(p) - c.red()) + std::abs(qGreen(p) - c.green()) + std::abs(qBlue(p) - c.blue());
}

/// Pixels nearer to colour `ink` than to `back` (antialiased text).
int countNearer(const QImage& img, const QRect& area, const QColor& ink, const QColor& back)
{
    int n = 0;
    // QRect's right() and bottom() are inclusive, hence the <= bounds.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += distance(img.pixel(x, y), ink) < distance(img.pixel(x, y), back) ? 1 : 0;
    return n;
}

int count(const QImage& img, const QRect& area, const QColor& c)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += same(img.pixel(x, y), c) ? 1 : 0;
    return n;
}

QImage filled(QColor c)
{
    // The image is larger than any cell it is given to in these tests.
    QImage img(200, 40, QImage::Format_RGB32);
    img.fill(c);
    return img;
}
}

class CustomPopUpCellTest : public QObject
{
    Q_OBJECT
private slots:
    void tagsAreItemData()
    {
        CustomPopUpCell cell;
        // A cell with no items reports -1.
        QCOMPARE(cell.selectedTag(), -1);
        cell.addItem(QStringLiteral("No fade"), 1110);
        cell.addItem(QStringLiteral("1 s"), 1111);
        cell.addItem(QStringLiteral("2 s"), 1112);
        // The first item added becomes the current one.
        QCOMPARE(cell.selectedTag(), 1110);
        QSignalSpy activated(&cell, &QComboBox::activated);
        QVERIFY(cell.selectItemWithTag(1112));
        QCOMPARE(cell.selectedTag(), 1112);
        QCOMPARE(cell.currentText(), QStringLiteral("2 s"));
        // An unknown tag returns false and leaves the current item unchanged.
        QVERIFY(!cell.selectItemWithTag(4242));
        QCOMPARE(cell.selectedTag(), 1112);
        QCOMPARE(activated.count(), 0);  // selecting from code sends no action
    }

    void painting_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("title");
        QTest::newRow("enabled") << true << "Split by silence";
        QTest::newRow("disabled") << false << "Split by silence";
        QTest::newRow("empty title") << true << "";
    }
    void painting()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, title);
        CustomPopUpCell cell;
        cell.resize(160, cell.sizeHint().height());
        cell.addItem(title, 1100);
        // Distinct enabled and disabled backgrounds show which one was painted.
        cell.setBackground(filled(Qt::darkRed));
        cell.setDisabledBackground(filled(Qt::darkBlue));
        cell.setEnabled(enabled);
        const QImage img = cell.grab().toImage();
        const QColor back = enabled ? QColor(Qt::darkRed) : QColor(Qt::darkBlue);
        const QColor ink = enabled ? QColor(Qt::white) : disabledGrey();
        // Both corners show the background, so no frame is drawn around an unfocused cell.
        QVERIFY(same(img.pixel(1, 1), back));
        QVERIFY(same(img.pixel(img.width() - 2, img.height() - 2), back));
        // Two arrowheads at the right end, centred one over the other.
        const QRect arrows(img.width() - 26, 0, 24, img.height());
        QVERIFY(count(img, arrows, ink) >= 4);
        const int cx = img.width() - 14;
        int top = img.height(), bottom = -1;
        // Each row is scanned in the 4 px band from cx-2 to cx+1 to find the highest and lowest
        // ink pixel.
        for (int y = 0; y < img.height(); ++y)
            if (count(img, QRect(cx - 2, y, 4, 1), ink) > 0)
            {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        QVERIFY2(bottom - top >= 6, qPrintable(QString("%1 %2").arg(top).arg(bottom)));
        // An empty middle row between top and bottom shows two separate arrowheads rather than one
        // shape.
        QCOMPARE(count(img, QRect(cx - 2, (top + bottom) / 2, 4, 1), ink), 0);  // apart
        if (!enabled)
            QCOMPARE(count(img, img.rect(), Qt::white), 0);
        // The title in the ink colour, left of the arrows.
        const QRect text(8, 0, img.width() - 40, img.height());
        if (title.isEmpty())
            QCOMPARE(countNearer(img, text, ink, back), 0);
        else
            QVERIFY(countNearer(img, text, ink, back) > 20);
    }
    void titleStopsBeforeTheSeparator_data()
    {
        QTest::addColumn<int>("width");
        // The widths are below, equal to, and above the background image's 120 px.
        QTest::newRow("narrower than the image") << 100;
        QTest::newRow("as wide as the image") << 120;
        QTest::newRow("wider than the image") << 132;
    }
    // A background as the application's: 120 px wide with a separator line 19 px from its right
    // edge. The background covers the whole control at any width, the separator keeps its place
    // at the right end, and a long title is cut short before it rather than drawn over it.
    void titleStopsBeforeTheSeparator()
    {
        QFETCH(int, width);
        const QColor back(40, 40, 90), line(120, 220, 130);
        QImage image(120, 22, QImage::Format_RGB32);
        image.fill(back);
        // This draws the separator at x 101, in rows 3 to 18.
        for (int y = 3; y < 19; ++y)
            image.setPixelColor(120 - 19, y, line);
        CustomPopUpCell cell;
        cell.addItem(QStringLiteral("Split by silence and more words"), 1100);
        cell.setBackground(image);
        cell.resize(width, 22);
        const QImage img = cell.grab().toImage();
        // The background still reaches the right end at the top and bottom, whatever the width.
        QVERIFY(same(img.pixel(width - 2, 1), back));
        QVERIFY(same(img.pixel(width - 2, 20), back));
        for (int y = 3; y < 19; ++y)
            QVERIFY2(same(img.pixel(width - 19, y), line), qPrintable(QString::number(y)));
        // The 3 px just left of the separator hold no text, so the long title stops short of it.
        QCOMPARE(countNearer(img, QRect(width - 22, 0, 3, 22), Qt::white, back), 0);
        QVERIFY(countNearer(img, QRect(8, 0, width - 40, 22), Qt::white, back) > 20);
    }
    void focusIsMarked()
    {
        QWidget window;
        auto* cell = new CustomPopUpCell(&window);
        auto* other = new CustomPopUpCell(&window);
        cell->addItem(QStringLiteral("No fade"), 1110);
        cell->setBackground(filled(QColor(60, 60, 60)));
        cell->setGeometry(10, 10, 96, 22);
        other->setGeometry(10, 40, 96, 22);
        window.show();
        window.activateWindow();
        // The window must be active for setFocus to take effect.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Focus goes to the other cell first, so the first grab shows this cell without focus.
        other->setFocus(Qt::TabFocusReason);
        const QImage unfocused = cell->grab().toImage();
        cell->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(cell->hasFocus());
        const QImage focused = cell->grab().toImage();
        int outline = 0;
        for (int x = 0; x < focused.width(); ++x)
            outline += (focused.pixel(x, 0) != unfocused.pixel(x, 0)) +
                       (focused.pixel(x, focused.height() - 1) != unfocused.pixel(x, focused.height() - 1));
        // Every pixel of the top and bottom rows changes, so the mark spans the full width.
        QCOMPARE(outline, 2 * focused.width());
        // The inside is identical, so focus changes only the edge.
        QCOMPARE(focused.copy(2, 2, 60, 18), unfocused.copy(2, 2, 60, 18));
    }
};

// QTEST_MAIN creates an application, which widgets need.
QTEST_MAIN(CustomPopUpCellTest)
#include "CustomPopUpCellTest.moc"
