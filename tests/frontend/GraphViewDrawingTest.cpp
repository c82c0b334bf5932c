// The waveform view's painting, judged from the grabbed pixels with synthetic draw data.
#include <QtTest>

#include "GraphViewTestSupport.h"
#include "base/Multiplicator.h"

using namespace graphtest;

class GraphViewDrawingTest : public QObject
{
    Q_OBJECT

    /// Columns [x0, x1) in rows [y0, y1) (view coordinates) that have colour c.
    static int countColor(const QImage& img, const GraphView& v, int x0, int x1, int y0, int y1,
                          const QColor& c)
    {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y)
                n += sameColor(ShownView::at(img, v, x, y), c) ? 1 : 0;
        return n;
    }

private slots:
    void init() { resetSettings(); }

    void disabledViewShowsOnlyTheCentredDropPrompt()
    {
        ShownView s;
        s.view.scrollToX(500);
        QImage img = s.grab();
        // Bounding box of everything that is not background.
        int left = img.width(), right = -1, top = img.height(), bottom = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (!sameColor(img.pixel(x, y), background()))
                {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        QVERIFY2(right > left, "the prompt is painted");
        QVERIFY(std::abs(left - (img.width() - 1 - right)) <= 3);
        QVERIFY(std::abs(top - (img.height() - 1 - bottom)) <= 12);
        QVERIFY(countColor(img, s.view, 500, 1100, 0, s.H(), dropPrompt()) > 20);

        s.view.showText(false);
        img = s.grab();
        QCOMPARE(countColor(img, s.view, 500, 1100, 0, s.H(), background()), 600 * s.H());
    }

    void waveformColumnsAndShortData()
    {
        ShownView s;
        s.open(flatData(100, 64, 192), 100.0);
        QImage img = s.grab();
        // Column 50 spans levels 64..192, drawn at y = level + 19.
        QVERIFY(sameColor(s.at(img, 50, 128 + 19), wave()));
        QVERIFY(sameColor(s.at(img, 50, 64 + 19 + 2), wave()));
        QVERIFY(sameColor(s.at(img, 50, 192 + 19 - 2), wave()));
        QVERIFY(sameColor(s.at(img, 50, 64 + 19 - 3), background()));
        QVERIFY(sameColor(s.at(img, 50, 192 + 19 + 3), background()));
        // Past the last element the columns stay background.
        QCOMPARE(countColor(img, s.view, 101, 300, 0, s.H(), background()), 199 * s.H());
    }

    void leftwardSelectionIsFilledAndHighlighted()
    {
        ShownView s;
        s.open(flatData(300, 64, 192), 100.0);
        s.view.setSelection(QPointF(5000, -2000));  // columns 30 to 50
        QImage img = s.grab();
        QVERIFY(sameColor(s.at(img, 40, s.H() - 3), selectionFill()));
        QVERIFY(sameColor(s.at(img, 30, s.H() - 3), selectionFill()));
        QVERIFY(sameColor(s.at(img, 50, s.H() - 3), background()));
        QVERIFY(sameColor(s.at(img, 29, s.H() - 3), background()));
        QVERIFY(sameColor(s.at(img, 40, 147), waveHighlight()));
        QVERIFY(sameColor(s.at(img, 60, 147), wave()));
        QVERIFY(sameColor(s.at(img, 20, 147), wave()));

        // Narrower than a pixel: nothing filled.
        s.view.setSelection(QPointF(5000, 50));
        img = s.grab();
        QVERIFY(sameColor(s.at(img, 50, s.H() - 3), background()));
    }

    void fadePreviewScalesTheLevels_data()
    {
        QTest::addColumn<double>("gain");
        QTest::addColumn<int>("lowest");   // expected lowest and highest drawn y
        QTest::addColumn<int>("highest");
        QTest::newRow("no gain") << 0.0 << 64 + 19 << 192 + 19;
        QTest::newRow("+20 dB clamps at the margins") << 20.0 << 19 << 255 + 19;
        QTest::newRow("-40 dB flattens toward 128") << -40.0 << 127 + 19 << 129 + 19;
    }
    void fadePreviewScalesTheLevels()
    {
        QFETCH(double, gain);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        ShownView s;
        Multiplicator envelope;
        envelope.SetGainForFragment(10000, 10000, gain, gain);  // columns 100 to 199
        s.open(flatData(300, 64, 192), 100.0);
        s.view.setMultiplicator(&envelope);
        QImage img = s.grab();
        int lo = s.H(), hi = -1;
        for (int y = 0; y < s.H(); ++y)
            if (sameColor(s.at(img, 150, y), wave()))
            {
                lo = std::min(lo, y);
                hi = std::max(hi, y);
            }
        // The aliased polyline may overshoot its end points by a pixel.
        QVERIFY2(std::abs(lo - lowest) <= 2, qPrintable(QString::number(lo)));
        QVERIFY2(std::abs(hi - highest) <= 2, qPrintable(QString::number(hi)));
        // Outside the fragment the levels are unchanged.
        QVERIFY(sameColor(s.at(img, 50, 64 + 19 + 2), wave()));
    }

    void columnsAreSolidAtEveryPixelRatio_data()
    {
        QTest::addColumn<double>("ratio");
        for (double ratio : {1.0, 1.25, 1.5, 2.0})
            QTest::newRow(qPrintable(QString::number(ratio))) << ratio;
    }
    void columnsAreSolidAtEveryPixelRatio()
    {
        QFETCH(double, ratio);
        ShownView s;
        // Columns 0 to 149 swing over levels 64..192; from 150 on the silence line at 128.
        std::vector<GraphSample> data = flatData(300, 128, 128);
        for (int x = 0; x < 150; ++x)
            data[size_t(x)] = GraphSample{uint8_t(x % 2 ? 64 : 70), uint8_t(x % 2 ? 186 : 192), 0, 0, 0};
        s.open(data, 100.0);
        QWidget* port = s.view.viewport();
        QImage img((QSizeF(port->size()) * ratio).toSize(), QImage::Format_RGB32);
        img.setDevicePixelRatio(ratio);
        img.fill(Qt::black);
        port->render(&img);
        // Device rows of view y (y up) from y0 to y1.
        auto rowOf = [&](double y) { return int(std::floor((s.H() - y) * ratio)); };
        int gaps = 0;
        for (int dx = int(std::ceil(10 * ratio)); dx < int(140 * ratio); ++dx)
            for (int dy = rowOf(200); dy < rowOf(95); ++dy)
                gaps += sameColor(img.pixel(dx, dy), wave()) ? 0 : 1;
        QCOMPARE(gaps, 0);
        // The silence line has a wave pixel in every device column.
        for (int dx = int(std::ceil(160 * ratio)); dx < int(290 * ratio); ++dx)
        {
            bool lit = false;
            for (int dy = rowOf(128 + 19 + 2); dy < rowOf(128 + 19 - 2); ++dy)
                lit = lit || sameColor(img.pixel(dx, dy), wave());
            if (!lit)
                ++gaps;
        }
        QCOMPARE(gaps, 0);
    }

    void stripRepaintsGiveTheFullPaintsPixels()
    {
        ShownView s;
        // Neighbouring columns far apart, so that each one's step from the one before shows.
        std::vector<GraphSample> data(700);
        for (size_t x = 0; x < data.size(); ++x)
        {
            const uint8_t lo = uint8_t((x * 37) % 200);
            data[x] = GraphSample{lo, uint8_t(lo + 20 + (x * 11) % 35), 0, 0, 0};
        }
        s.open(data, 100.0);
        s.view.setSelection(QPointF(20000, 9000));  // a highlighted stretch as well
        s.view.redrawAll();
        QCoreApplication::processEvents();
        const QImage full = s.stored();
        QCOMPARE(full, s.grab());

        // Strips as the cursor, the cut lines and the hover label repaint them.
        for (int x = 0; x < s.view.visibleWidth(); x += 5)
        {
            s.view.redraw(x, 3);
            QCoreApplication::processEvents();
        }
        for (int x = 1; x < s.view.visibleWidth(); x += 50)
        {
            s.view.redraw(x, 12);
            QCoreApplication::processEvents();
        }
        QCOMPARE(s.stored(), full);
    }

    void pastTheDocumentTheScrollViewsColour()
    {
        ShownView s(600, 200);
        const QColor scrollView = rgb(0.268f, 0.291f, 0.358f);
        QPalette palette = s.view.viewport()->palette();
        palette.setColor(QPalette::Window, scrollView);  // as the window sets it
        s.view.viewport()->setPalette(palette);
        s.open(flatData(200, 120, 136), 100.0);
        const QImage img = s.grab();
        QCOMPARE(countColor(img, s.view, 200, 600, 0, s.H(), scrollView), 400 * s.H());
        QVERIFY(sameColor(s.at(img, 199, s.H() - 3), background()));
        QVERIFY(sameColor(s.at(img, 199, 128 + 19), wave()));
        // A strip across the end repaints both sides alike.
        s.view.redraw(190, 20);
        QCoreApplication::processEvents();
        QCOMPARE(s.stored(), img);
    }

    void focusIsMarked()
    {
        ShownView s;
        s.open(flatData(3000, 100, 156), 100.0);
        s.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s.view));
        s.view.clearFocus();
        QCoreApplication::processEvents();
        const QImage unfocused = s.view.grab().toImage();
        s.view.setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(s.view.hasFocus());
        QCoreApplication::processEvents();
        const QImage focused = s.view.grab().toImage();
        // Every pixel of the frame around ruler, waveform and scroll bar differs; the
        // waveform does not.
        int frame = 0;
        for (int x = 0; x < focused.width(); ++x)
            for (int y : {0, focused.height() - 1})
                frame += focused.pixel(x, y) != unfocused.pixel(x, y) ? 1 : 0;
        for (int y = 1; y < focused.height() - 1; ++y)
            for (int x : {0, focused.width() - 1})
                frame += focused.pixel(x, y) != unfocused.pixel(x, y) ? 1 : 0;
        QCOMPARE(frame, 2 * (focused.width() + focused.height()) - 4);
        const QRect port(s.view.viewport()->pos(), s.view.viewport()->size());
        QCOMPARE(focused.copy(port), unfocused.copy(port));
        s.view.clearFocus();
        QCoreApplication::processEvents();
        QCOMPARE(s.view.grab().toImage(), unfocused);
    }

    void cutLinesAreDashedAndTheOneAtZeroIsHidden()
    {
        ShownView s;
        s.open({}, 100.0);
        s.view.addSplit(Split(0));
        s.view.addSplit(Split(8050));  // column 80
        QImage img = s.grab();
        const int H = s.H();
        for (int y = 7; y < H - 12; ++y)
        {
            bool on = (y - 7) % 7 < 5;
            QVERIFY2(sameColor(s.at(img, 80, y), on ? white() : background()),
                     qPrintable(QString("y %1").arg(y)));
        }
        QVERIFY(sameColor(s.at(img, 80, H - 1), white()));
        QVERIFY(sameColor(s.at(img, 80, H - 2), white()));
        QVERIFY(sameColor(s.at(img, 81, 20), background()));
        QCOMPARE(countColor(img, s.view, 0, 1, 7, H - 12, white()), 0);
    }

    void buttonImagesSitInTheirRectangles()
    {
        ShownView s;
        s.open({}, 100.0);
        s.view.addSplit(Split(8050));
        QImage img = s.grab();
        const int H = s.H();
        auto painted = [&](const QRect& r, const QColor& under) {
            return r.width() * r.height() - countColor(img, s.view, r.x(), r.x() + r.width(), r.y(),
                                                       r.y() + r.height(), under);
        };
        const QRect close = s.view.closeRectForSplit(8050);
        QCOMPARE(close, QRect(75, H - 12, 11, 10));
        QVERIFY(painted(close, background()) > 50);
        QVERIFY(painted(QRect(75, H - 14, 11, 2), background()) <= 2);  // only dashes below it

        // An interval inside another: no fill or corners of its own, but its remove button.
        s.view.setSilenceMode(true);
        s.view.setSilenceIntervals({{2000, 6000}, {5000, 2000}});
        img = s.grab();
        const QRect removeInner = s.view.removeSilenceRect({5000, 2000});
        QCOMPARE(removeInner, QRect(70 - 13, H - 25, 13, 12));
        QVERIFY(painted(removeInner, selectionFill()) > 60);
        QCOMPARE(painted(QRect(50 - 6, H - 9, 6, 9), selectionFill()), 0);  // inner left corner
        QVERIFY(painted(QRect(20 - 6, H - 9, 6, 9), background()) > 10);   // outer left corner
    }

    void cursorHidesBehindCutLinesOnlyWhileBlinking()
    {
        ShownView s;
        s.open({}, 100.0);
        s.view.setCursorPos(5000);  // column 50
        s.view.setCursorBlink(false);
        QImage img = s.grab();
        QCOMPARE(countColor(img, s.view, 50, 51, 0, s.H(), white()), s.H());

        s.view.addSplit(Split(5000));
        img = s.grab();
        QVERIFY(sameColor(s.at(img, 50, 13), white()));  // in a gap of the dashes

        s.view.setCursorBlink(true);  // restarts the blink with the cursor shown
        img = s.grab();
        QVERIFY(sameColor(s.at(img, 50, 13), background()));
        s.view.clearSplitList();
        img = s.grab();
        QVERIFY(sameColor(s.at(img, 50, 13), white()));
    }

    void silenceIntervalsAndTheInnerOne()
    {
        ShownView s;
        s.open(flatData(300, 100, 156), 100.0);
        s.view.setSilenceMode(true);
        s.view.setSilenceIntervals({{2000, 3000}, {3000, 500}, {10000, 1000}});
        QImage img = s.grab();
        QVERIFY(sameColor(s.at(img, 25, s.H() - 30), selectionFill()));
        QVERIFY(sameColor(s.at(img, 105, s.H() - 30), selectionFill()));
        QVERIFY(sameColor(s.at(img, 60, s.H() - 30), background()));
        // The waveform is highlighted strictly inside an interval only.
        QVERIFY(sameColor(s.at(img, 25, 128 + 19), waveHighlight()));
        QVERIFY(sameColor(s.at(img, 19, 128 + 19), wave()));
        QVERIFY(sameColor(s.at(img, 60, 128 + 19), wave()));

        // Leaving silence mode drops the intervals.
        s.view.setSilenceMode(false);
        img = s.grab();
        QVERIFY(sameColor(s.at(img, 25, s.H() - 30), background()));
    }

    void hintAtTheBottomLeftUntilHidden()
    {
        ShownView s;
        s.view.setEnabled(true);
        s.view.setDrawData({}, 100.0);
        QImage img = s.grab();
        QVERIFY(countColor(img, s.view, 0, 300, 0, 16, white()) > 10);
        QCOMPARE(countColor(img, s.view, 0, 300, 20, s.H(), white()), 0);
        // In silence mode, where a double click adds nothing, the hint is not shown.
        s.view.setSilenceMode(true);
        img = s.grab();
        QCOMPARE(countColor(img, s.view, 0, 300, 0, 16, white()), 0);
        s.view.setSilenceMode(false);
        img = s.grab();
        QVERIFY(countColor(img, s.view, 0, 300, 0, 16, white()) > 10);
        s.view.hideHelpMsg();
        QVERIFY(!s.view.showHelpMsg());
        img = s.grab();
        QCOMPARE(countColor(img, s.view, 0, 300, 0, 16, white()), 0);
    }

    void hoverLabelHasABackingOverTheWaveform()
    {
        ShownView s;
        s.open(flatData(600, 64, 192), 100.0);  // the band covers y 83 to 211
        for (int x : {40, 100, 580})
        {
            s.hover(x, 140);
            QCoreApplication::processEvents();
        }
        const QImage img = s.grab();
        // The label of x 580 sits 50 px left of it: no waveform shows through its text.
        auto light = [&](int x0, int x1, int y0, int y1) {
            int n = 0;
            for (int x = x0; x < x1; ++x)
                for (int y = y0; y < y1; ++y)
                    n += qGray(s.at(img, x, y)) > 160 ? 1 : 0;
            return n;
        };
        QCOMPARE(countColor(img, s.view, 530, 566, 140, 150, wave()), 0);
        QVERIFY(light(530, 566, 140, 150) > 10);
        QCOMPARE(light(40, 160, 130, 160), 0);  // the labels left behind
        // What the label strips have repainted is what a full paint gives.
        QCOMPARE(s.stored(), img);
    }
};

QTEST_MAIN(GraphViewDrawingTest)
#include "GraphViewDrawingTest.moc"
