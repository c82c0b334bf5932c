// The time ruler: the ladder of major steps, tick pixels, labels of a scrolled view, no axis;
// the ruler's and the hover label's time formats.
#include <QtTest>

#include "GraphViewTestSupport.h"
#include "frontend/TimeRulerView.h"
#include "frontend/UiConstants.h"

using namespace graphtest;

namespace
{
// The grey of the ruler's ticks, compared pixel by pixel below.
QColor tickGrey() { return rgb(0.682f, 0.682f, 0.682f); }
}

class TimeRulerViewTest : public QObject
{
    Q_OBJECT
private slots:
    // Each test starts from reset settings, so no zoom or option carries over from the test
    // before.
    void init() { resetSettings(); }

    void ladder_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("step");
        // 800 px: 16 labels. 20 ms/px shows exactly 16 x 1000 ms.
        QTest::newRow("exactly u x w keeps w") << 800 << 20.0 << 1000.0;
        // 20.001953125 ms/px over 800 px is 16001.5625 ms, just over 16 x 1000, so the 1000 ms
        // step no longer fits and 2500 is taken.
        QTest::newRow("one ms more takes the next") << 800 << 20.001953125 << 2500.0;
        // 800 x 400 = 320000 ms, so 16 labels need 20000 ms each, and the step expected is 25000.
        QTest::newRow("400 ms/px") << 800 << 400.0 << 25000.0;
        // 1024 px: 20 labels over 55 ms; 5 would do, but 2.5 is above 55 div 20.
        QTest::newRow("the value before when above t div u") << 1024 << 55.0 / 1024 << 2.5;
        // 30 px at 100 ms/px shows only 3000 ms, yet the step is 5000 and majorMarks must still
        // not be empty.
        QTest::newRow("narrower than one label") << 30 << 100.0 << 5000.0;
    }
    void ladder()
    {
        QFETCH(int, width);
        QFETCH(double, zoom);
        QFETCH(double, step);
        ShownView s(width);
        // The requested width must be the view's visible width, or the expected steps would not
        // apply.
        QCOMPARE(s.view.visibleWidth(), width);
        s.open({}, zoom);
        QCOMPARE(s.view.ruler()->majorStep(), step);
        QVERIFY(!s.view.ruler()->majorMarks().empty());
        s.view.ruler()->grab();  // paints and ends
    }

    void labelText_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        // Under an hour the label shows minutes, seconds and tenths; the quarter second of 61250
        // ms shows as .2.
        QTest::newRow("zero") << 0 << "00:00.0";
        QTest::newRow("tenths") << 61250 << "01:01.2";
        QTest::newRow("just under an hour") << 3599900 << "59:59.9";
        // From one hour on, the hours are shown with two digits.
        QTest::newRow("two-digit hours") << 3600000 << "01:00:00.0";
    }
    void labelText()
    {
        QFETCH(int, ms);
        QFETCH(QString, text);
        QCOMPARE(TimeRulerView::labelText(ms), text);
    }

    void rulerAndHoverLabels_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("ruler");
        QTest::addColumn<QString>("hover");
        QTest::newRow("minutes alike") << 61250 << "01:01.2" << "01:01.2";
        // The ruler pads the hours to two digits and the hover label does not; from ten hours on
        // the two agree.
        QTest::newRow("one hour") << 3600000 << "01:00:00.0" << "1:00:00.0";
        QTest::newRow("ten hours") << 36061900 << "10:01:01.9" << "10:01:01.9";
    }
    void rulerAndHoverLabels()
    {
        QFETCH(int, ms);
        QFETCH(QString, ruler);
        QFETCH(QString, hover);
        QCOMPARE(timeLabel(ms, kRulerHoursLabel, kMinutesLabel), ruler);
        QCOMPARE(timeLabel(ms, kHoverHoursLabel, kMinutesLabel), hover);
    }

    void ticksRunUpFromTheWaveformEdge()
    {
        ShownView s(800);
        TimeRulerView* ruler = s.view.ruler();
        // The ruler sits right above the viewport, as wide as the visible area and kThickness
        // tall.
        QCOMPARE(ruler->geometry(), QRect(s.view.viewport()->x(),
                                          s.view.viewport()->y() - TimeRulerView::kThickness,
                                          s.view.visibleWidth(), TimeRulerView::kThickness));
        s.open({}, 20.0);  // majors every 50 px, minors every 5
        const QImage img = ruler->grab().toImage();
        const int bottom = img.height() - 1;
        // Across the first 100 px, every fifth column is grey on the bottom row and three rows
        // above it, and every other column is background.
        for (int x = 0; x < 100; ++x)
        {
            QVERIFY2(sameColor(img.pixel(x, bottom), x % 5 == 0 ? tickGrey() : background()),
                     qPrintable(QString::number(x)));
            QVERIFY(sameColor(img.pixel(x, bottom - 3), x % 5 == 0 ? tickGrey() : background()));
        }
        // The major tick at 50 px is ten rows tall: grey from the bottom up to bottom - 9, with
        // background just above.
        for (int y = bottom - 9; y <= bottom; ++y)
            QVERIFY(sameColor(img.pixel(50, y), tickGrey()));
        QVERIFY(sameColor(img.pixel(50, bottom - 10), background()));
    }

    void scrolledToTheEndLabelsTrueTimes()
    {
        // 100000 px at 31 ms/px; scrolling to 99200 shows the last 800 px.
        ShownView s(800, 100000);
        s.open({}, 31.0);
        s.view.scrollToX(99200);
        QCOMPARE(s.view.visibleX(), 99200);
        TimeRulerView* ruler = s.view.ruler();
        // 800 px x 31 ms/px = 24800 ms, which is 1550 ms per label over 16 labels, and the step
        // taken is 2500.
        QCOMPARE(ruler->majorStep(), 2500.0);

        const std::vector<TimeRulerView::Mark> marks = ruler->majorMarks();
        QVERIFY(marks.size() <= 12);  // only what is in view is laid out and formatted
        auto visible = std::find_if(marks.begin(), marks.end(),
                                    [](const TimeRulerView::Mark& m) { return m.x >= 0; });
        QVERIFY(visible != marks.end());
        // The first multiple of 2500 ms at or right of the left edge (99200 px * 31 ms/px).
        const int k = static_cast<int>(std::ceil(99200 / (2500 / 31.0)));
        // Majors are 2500 / 31, about 80.6 px, apart. So k = ceil(1230.08) = 1231, and the first
        // visible mark is 3077500 ms, which is 51:17.5.
        QCOMPARE(visible->ms, k * 2500);
        QCOMPARE(TimeRulerView::labelText(visible->ms), QStringLiteral("51:17.5"));
        // 1231 x 2500 / 31 = 99274.19 px, 74.19 px right of the edge, which rounds to 74.
        const int x = static_cast<int>(std::floor(k * (2500 / 31.0) - 99200 + 0.5));
        QCOMPARE(visible->x, x);

        const QImage img = ruler->grab().toImage();
        // The tick at that column is drawn grey over its bottom ten rows.
        for (int y = img.height() - 10; y < img.height(); ++y)
            QVERIFY(sameColor(img.pixel(x, y), tickGrey()));
    }

    // The view's zoom stands while no document, or one of no column, is shown.
    void withoutATimeAxisOnlyTheBackground_data()
    {
        QTest::addColumn<int>("documentWidth");
        QTest::addColumn<bool>("open");
        // Without a document the view keeps its empty width of 3000, yet the ruler still has no
        // axis.
        QTest::newRow("no document") << 3000 << false;
        QTest::newRow("a document of no column") << 0 << true;
    }
    void withoutATimeAxisOnlyTheBackground()
    {
        QFETCH(int, documentWidth);
        QFETCH(bool, open);
        ShownView s(800, documentWidth);
        if (open)
            s.open({}, 400.0);
        // The view holds the requested 400 ms/px, while the ruler reports zoom 0, no step and no
        // marks.
        QCOMPARE(s.view.zoom(), 400.0);
        QCOMPARE(s.view.ruler()->zoom(), 0.0);
        QCOMPARE(s.view.ruler()->majorStep(), 0.0);
        QVERIFY(s.view.ruler()->majorMarks().empty());
        QImage img = s.view.ruler()->grab().toImage();
        // The grab must equal an image of the same size and format filled with the background.
        QImage expected(img.size(), img.format());
        expected.fill(background());
        QCOMPARE(img, expected);
    }
};

QTEST_MAIN(TimeRulerViewTest)
#include "TimeRulerViewTest.moc"
