// The time/pixel mapping and the fitting width of a newly shown document.
#include <QtTest>

#include "frontend/TimeAxis.h"

class TimeAxisTest : public QObject
{
    Q_OBJECT
private slots:
    void fittingWidth_data()
    {
        QTest::addColumn<uint>("length");
        QTest::addColumn<int>("visible");
        QTest::addColumn<int>("width");
        // Each expected width is the length divided by the row's ms per pixel: 20000 / 40 = 500,
        // 3600000 / 400 = 9000, 32000 / 40 = 800 and 320000 / 400 = 800.
        QTest::newRow("20 s in 800 px: 40 ms/px") << 20000u << 800 << 500;
        QTest::newRow("one hour: 400 ms/px") << 3600000u << 800 << 9000;
        QTest::newRow("32 s fills") << 32000u << 800 << 800;
        QTest::newRow("320 s fills") << 320000u << 800 << 800;
        // 39 / 40 is under one column, so the width is 0.
        QTest::newRow("under 40 ms: no width") << 39u << 800 << 0;
    }
    void fittingWidth()
    {
        QFETCH(uint, length);
        QFETCH(int, visible);
        QFETCH(int, width);
        QCOMPARE(TimeAxis::fittingWidth(length, visible), width);
    }
    void mapping()
    {
        // At 31.25 ms per pixel, 1000 ms lands on column 32. -40 ms is -1.28 and must give -1, not
        // -2, so negative times are not floored. Pixel 2.5 is 78.125 ms, read as 78.
        TimeAxis axis(31.25);
        QCOMPARE(axis.columnOf(1000), 32);
        QCOMPARE(axis.columnOf(-40), -1);
        QCOMPARE(axis.timeAt(2.5), 78);
    }
};

QTEST_APPLESS_MAIN(TimeAxisTest)
#include "TimeAxisTest.moc"
