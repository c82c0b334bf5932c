// The waveform view's mouse handling: cut lines, selections, silence intervals, the context
// menu and the hover label, driven by the mouse events Qt delivers to its viewport.
#include <QtTest>

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>

#include "GraphViewTestSupport.h"
#include "frontend/UiConstants.h"

using namespace graphtest;

// Each silence interval is held as a QPoint, x the start in ms and y the length in ms, so data
// rows and QCOMPARE can work with a Qt list.
typedef QList<QPoint> Intervals;  // (start ms, length ms)

namespace
{
// Copies the view's intervals in their stored order, so a comparison against it checks the order
// as well as the values.
Intervals toList(const std::vector<SilenceInterval>& v)
{
    Intervals out;
    for (const SilenceInterval& q : v)
        out.append(QPoint(q.first, q.second));
    return out;
}
// The inverse of toList, turning a data row's list into the form setSilenceIntervals takes.
std::vector<SilenceInterval> fromList(const Intervals& l)
{
    std::vector<SilenceInterval> out;
    for (const QPoint& q : l)
        out.emplace_back(q.x(), q.y());
    return out;
}
}

// At zoom 100 one view column is 100 ms, so the helper's 3000 columns span 300 s; most expected
// positions below are view x times zoom, truncated.
class GraphViewInteractionTest : public QObject
{
    Q_OBJECT

    /// An enabled view showing 3000 columns at `zoom`, hint hidden.
    static void open(ShownView& s, double zoom = 100.0) { s.open(flatData(3000, 100, 156), zoom); }

private slots:
    // Runs resetSettings before every test function, so each one starts from the same stored
    // settings.
    void init() { resetSettings(); }

    // x is in view coordinates, counted from the start of the document rather than from the
    // scrolled left edge; zoom is in ms per column.
    void doubleClickAddsOneCutLine_data()
    {
        QTest::addColumn<int>("scroll");
        QTest::addColumn<int>("x");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<bool>("silenceMode");
        QTest::newRow("plain") << 0 << 123 << 100.0 << false;
        QTest::newRow("scrolled, fractional zoom") << 1000 << 1050 << 31.3 << false;
        QTest::newRow("truncated toward zero") << 0 << 7 << 37.77 << false;
        QTest::newRow("silence mode adds none") << 0 << 123 << 100.0 << true;
    }
    // In cut-line mode a double click must leave exactly one line, at trunc(x * zoom), and hide
    // the help hint; in silence mode it must add none.
    void doubleClickAddsOneCutLine()
    {
        QFETCH(int, scroll);
        QFETCH(int, x);
        QFETCH(double, zoom);
        QFETCH(bool, silenceMode);
        ShownView s;
        open(s, zoom);
        s.view.setSilenceMode(silenceMode);
        s.view.scrollToX(scroll);
        s.doubleClick(x, 100);
        std::list<Split> lines = s.view.splitList();
        if (silenceMode)
        {
            QVERIFY(lines.empty());
            return;
        }
        QCOMPARE(lines.size(), size_t(1));
        // For the truncation row, 7 * 37.77 = 264.39, so the line is expected at 264 ms, never
        // rounded up to 265.
        QCOMPARE(lines.front().Position, static_cast<int>(std::trunc(x * zoom)));
        QVERIFY(!s.view.showHelpMsg());
    }

    // The interval 1000..2000 ms starts at column 10, so both clicks land on its start limit; the
    // second click must act as an ordinary press, adding no line and leaving the interval as it
    // was.
    void secondClickOnAnIntervalLimitInSilenceModeIsAPlainPress()
    {
        ShownView s;
        open(s);
        s.view.setSilenceMode(true);
        s.view.setSilenceIntervals({{1000, 1000}});
        s.doubleClick(10, 100);
        QVERIFY(s.view.splitList().empty());
        QCOMPARE(toList(s.view.silenceIntervals()), Intervals({QPoint(1000, 1000)}));
    }

    // start is where the pointer went down in ms and length is signed, negative when the drag runs
    // leftward; a drag of 3 columns leaves a length of 0.
    void dragMakesSelection_data()
    {
        QTest::addColumn<int>("x0");
        QTest::addColumn<int>("x1");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::newRow("rightward") << 100 << 150 << 100.0 << 10000 << 5000;
        QTest::newRow("leftward is negative") << 150 << 100 << 100.0 << 15000 << -5000;
        QTest::newRow("3 pixels are dropped") << 100 << 103 << 100.0 << 10000 << 0;
        QTest::newRow("4 pixels stay") << 100 << 104 << 100.0 << 10000 << 400;
        // Here 104 * 100.7 = 10472.8 truncates to 10472, and minus 10070 that gives 402 ms, which
        // is 3.99 columns at this zoom and still kept; the same drag in silence mode gives no
        // interval.
        QTest::newRow("3.99 pixels stay") << 100 << 104 << 100.7 << 10070 << 402;
        // Past the edge the area scrolls by the overshoot (100 px) and the pointer is clamped.
        QTest::newRow("autoscrolled and clamped") << 100 << 700 << 100.0 << 10000 << 60000;
    }
    // The drag ends at x1 unless autoscrolling clamped the pointer to the visible end, and the
    // cursor must follow that clamped pointer.
    void dragMakesSelection()
    {
        QFETCH(int, x0);
        QFETCH(int, x1);
        QFETCH(double, zoom);
        QFETCH(int, start);
        QFETCH(int, length);
        ShownView s;
        open(s, zoom);
        s.drag(x0, x1, 100);
        QCOMPARE(s.view.selection(), QPointF(start, length));
        // Read after the drag, so it includes the 100 px autoscroll: 100 + 600 = 700 columns,
        // which is 70000 ms at zoom 100.
        const int visibleEnd = s.view.visibleX() + s.view.visibleWidth();
        QCOMPARE(s.view.cursorPos(), static_cast<int>(std::trunc(std::min(x1, visibleEnd) * zoom)));
    }

    void pressPastTheEndStartsThere_data()
    {
        QTest::addColumn<bool>("silenceMode");
        QTest::newRow("cut-line mode") << false;
        QTest::newRow("silence mode") << true;
    }
    // The document is 400 columns, 40000 ms at zoom 100, inside a 600 px viewport, so x 550 lies
    // past its end.
    void pressPastTheEndStartsThere()
    {
        // A window wider than the file: the grey area right of the document's 400 columns.
        QFETCH(bool, silenceMode);
        ShownView s(600, 400);
        s.open(flatData(400, 100, 156), 100.0);
        s.view.setSilenceMode(silenceMode);
        s.press(100, 100);  // an earlier click: its anchor must not come back
        s.release(100, 100);
        s.press(550, 100);
        // A press past the end puts the cursor at the end of the document, not at 550 * 100.
        QCOMPARE(s.view.cursorPos(), 40000);
        s.dragTo(300, 100);
        // Dragging back to x 300 gives a selection anchored at the end, 40000 ms, with a length of
        // -10000 ms, and the cursor follows to 30000 ms.
        QCOMPARE(s.view.selection(), QPointF(40000, -10000));
        QCOMPARE(s.view.cursorPos(), 30000);
        s.release(300, 100);
        // In silence mode the release turns the leftward drag into an interval with a positive
        // length starting at its left end, 30000 ms for 10000 ms; in cut-line mode the selection
        // stays as dragged.
        if (silenceMode)
            QCOMPARE(toList(s.view.silenceIntervals()), (Intervals{QPoint(30000, 10000)}));
        else
            QCOMPARE(s.view.selection(), QPointF(40000, -10000));
        // A double click there adds no cut line at the very end.
        s.doubleClick(550, 100);
        // A double click past the end would put a line at the document's very end, which must not
        // happen.
        QVERIFY(s.view.splitList().empty());
    }

    // With a cut line present, a drag from 100 to 150 makes no selection, yet the cursor still
    // follows the pointer to 150 * 100 = 15000 ms.
    void noSelectionWhileCutLinesExist()
    {
        ShownView s;
        open(s);
        s.view.addSplit(Split(25000));
        s.drag(100, 150, 100);
        QCOMPARE(s.view.selection().y(), 0.0);
        QCOMPARE(s.view.cursorPos(), 15000);
    }

    // While the button is held, an outside setCursorPos is ignored and the cursor stays at the
    // press, 10000 ms; once released, the same call moves it to 42.
    void playbackDoesNotMoveTheCursorDuringASelection()
    {
        ShownView s;
        open(s);
        s.press(100, 100);
        s.view.setCursorPos(42);
        QCOMPARE(s.view.cursorPos(), 10000);
        s.release(100, 100);
        s.view.setCursorPos(42);
        QCOMPARE(s.view.cursorPos(), 42);
    }

    // A negative y is counted down from the top edge, s.H() + y, where the interval limits'
    // corners and the remove buttons are hit.
    void silenceModeTable_data()
    {
        QTest::addColumn<Intervals>("before");
        QTest::addColumn<int>("x0");
        QTest::addColumn<int>("x1");
        QTest::addColumn<int>("y");  // below 0: from the top edge
        QTest::addColumn<double>("zoom");
        QTest::addColumn<Intervals>("after");
        const Intervals one = {QPoint(1000, 1000)};
        QTest::newRow("a drag becomes an interval") << Intervals() << 10 << 20 << 100 << 100.0 << one;
        QTest::newRow("3 pixels dropped") << Intervals() << 10 << 13 << 100 << 100.0 << Intervals();
        QTest::newRow("4 pixels kept") << Intervals() << 10 << 14 << 100 << 100.0
                                       << Intervals({QPoint(1000, 400)});
        QTest::newRow("3.99 pixels dropped here") << Intervals() << 10 << 14 << 100 << 100.7
                                                  << Intervals();
        // The drag covers 2000..3000 ms and the existing interval ends at 2000, so the two become
        // 1000..3000, a length of 2000.
        QTest::newRow("touching merges") << one << 30 << 20 << 100 << 100.0
                                         << Intervals({QPoint(1000, 2000)});
        // The drag covers 1500..3500 ms and overlaps 1000..2000, so the merged interval is
        // 1000..3500, a length of 2500.
        QTest::newRow("overlapping merges") << one << 35 << 15 << 100 << 100.0
                                            << Intervals({QPoint(1000, 2500)});
        // A drag that begins on an interval's start limit is not taken as a drag of that limit
        // here: a new 1000..3000 interval is added beside the short one.
        QTest::newRow("same start is not merged")
            << Intervals({QPoint(1000, 500)}) << 30 << 10 << 100 << 100.0
            << Intervals({QPoint(1000, 500), QPoint(1000, 2000)});
        // Pressing on the start limit at column 10 and dragging to 5 moves the start to 500 ms
        // while the end stays at 2000, giving 1500.
        QTest::newRow("start limit") << one << 10 << 5 << 100 << 100.0 << Intervals({QPoint(500, 1500)});
        QTest::newRow("end limit") << one << 20 << 25 << 100 << 100.0 << Intervals({QPoint(1000, 1500)});
        // Dragging the start from column 10 to 28, past the end at 20, removes the interval.
        QTest::newRow("start past the end is erased") << one << 10 << 28 << 100 << 100.0 << Intervals();
        // Pressing 4 columns left of the start, near the top, still grabs the start; moved to
        // column 4, the interval becomes 400..2000.
        QTest::newRow("left corner grabs the start") << one << 6 << 4 << -5 << 100.0
                                                     << Intervals({QPoint(400, 1600)});
        QTest::newRow("right corner grabs the end") << one << 24 << 26 << -5 << 100.0
                                                    << Intervals({QPoint(1000, 1600)});
        // Dragging the first interval's end from 2000 to 3200 ms overlaps 3000..4000, and the
        // release merges them into 1000..4000.
        QTest::newRow("limit drag merges on release")
            << Intervals({QPoint(1000, 1000), QPoint(3000, 1000)}) << 20 << 32 << 100 << 100.0
            << Intervals({QPoint(1000, 3000)});
        QTest::newRow("remove button") << Intervals({QPoint(1000, 2000)}) << 20 << 20 << -20 << 100.0
                                       << Intervals();
        // The interval is only 5 columns wide, 10..15, and a click at column 11 near the top still
        // reaches its remove button.
        QTest::newRow("narrow interval's centred remove button")
            << Intervals({QPoint(1000, 500)}) << 11 << 11 << -20 << 100.0 << Intervals();
    }
    void silenceModeTable()
    {
        QFETCH(Intervals, before);
        QFETCH(int, x0);
        QFETCH(int, x1);
        QFETCH(int, y);
        QFETCH(double, zoom);
        QFETCH(Intervals, after);
        ShownView s;
        open(s, zoom);
        s.view.setSilenceMode(true);
        s.view.setSilenceIntervals(fromList(before));
        s.drag(x0, x1, y < 0 ? s.H() + y : y);
        QCOMPARE(toList(s.view.silenceIntervals()), after);
        // A drag in silence mode must never leave a selection behind.
        QCOMPARE(s.view.selection().y(), 0.0);
    }

    // Two lines at 10000 ms, the first of them titled, and one at 20000 ms: the drag from 100 to
    // 130 must move only one line at that position.
    void cutLineDrags()
    {
        ShownView s;
        open(s);
        Split cue(10000);
        cue.Title = L"Track";
        s.view.addSplit(cue);
        s.view.addSplit(Split(10000));
        s.view.addSplit(Split(20000));
        s.drag(100, 130, 100);
        std::list<Split> lines = s.view.splitList();
        // The moved line is at the front, at 13000 ms, and its title is cleared; the other line at
        // 10000 ms stays in second place.
        QCOMPARE(lines.front().Position, 13000);  // only the first line at that position
        QVERIFY(lines.front().Title.empty());
        QCOMPARE(std::next(lines.begin())->Position, 10000);

        // Dragged to the left edge, the line stays at its last positive position.
        s.press(200, 100);
        // The pointer at x 1 puts the line at 100 ms; reaching x 0, which would be time 0, leaves
        // it at 100.
        s.dragTo(1, 100);
        s.dragTo(0, 100);
        s.release(0, 100);
        QCOMPARE(s.view.splitList().back().Position, 100);

        // A close button removes every line at its position.
        s.view.addSplit(Split(20000));
        s.view.addSplit(Split(20000));
        // Near the top at x 200 lies the close button of the lines at 20000 ms; a plain click
        // there removes all three lines at that position.
        s.press(200, s.H() - 5);
        s.release(200, s.H() - 5);
        for (const Split& line : s.view.splitList())
            QVERIFY(line.Position != 20000);
    }

    void dragThatOutlivesTheList_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("remove all from the context menu") << 0;
        QTest::newRow("remove the dragged line") << 1;
        QTest::newRow("entering silence mode") << 2;
    }
    // The press at x 100 grabs the line at 10000 ms and the move to 110 drags it to 11000; after
    // the list is emptied, later moves and the release must neither bring a line back nor touch a
    // new one.
    void dragThatOutlivesTheList()
    {
        QFETCH(int, how);
        ShownView s;
        open(s);
        s.view.addSplit(Split(10000));
        s.press(100, 100);  // on the line's hit strip: the drag starts
        s.dragTo(110, 100);
        if (how == 0)
            s.view.onRemoveAllSplits();
        else if (how == 1)
            s.view.removeSplit(11000);
        else
            s.view.setSilenceMode(true);
        s.dragTo(150, 100);
        s.release(150, 100);
        QVERIFY(s.view.splitList().empty());
        // A new line is not taken over by the ended drag.
        s.view.setSilenceMode(false);
        s.view.addSplit(Split(30000));
        // No button press came first, so this move must not drag the new line.
        s.dragTo(160, 100);
        QCOMPARE(s.view.splitList().front().Position, 30000);
    }

    void setSelectionClamps_data()
    {
        QTest::addColumn<QPointF>("in");
        QTest::addColumn<QPointF>("out");
        QTest::newRow("negative start") << QPointF(-1, 0) << QPointF(0, 0);
        QTest::newRow("length past time 0") << QPointF(100, -300) << QPointF(100, -100);
        QTest::newRow("unchanged") << QPointF(50, -20) << QPointF(50, -20);
    }
    // A view with no data: a negative start is clamped to 0, and a leftward length is shortened so
    // the selection ends at time 0, with 100 - 300 becoming -100.
    void setSelectionClamps()
    {
        QFETCH(QPointF, in);
        QFETCH(QPointF, out);
        GraphView view;
        view.setSelection(in);
        QCOMPARE(view.selection(), out);
    }

    // The add action uses the right-click position, so the line lands at 150 * 100 = 15000 ms.
    void contextMenuOnRightRelease()
    {
        ShownView s;
        open(s);
        QMenu menu;
        QAction* add = menu.addAction(QStringLiteral("Add Cut Line"));
        QAction* removeAll = menu.addAction(QStringLiteral("Remove All Cut Lines"));
        // This action alone carries the tag, and its enabled state is checked to follow whether
        // there are cut lines.
        removeAll->setProperty("tag", uitag::kContextRemoveAllCutLines);
        connect(add, &QAction::triggered, &s.view, [&] { s.view.onAddSplit(); });
        connect(removeAll, &QAction::triggered, &s.view, [&] { s.view.onRemoveAllSplits(); });
        s.view.setContextMenu(&menu);

        // Qt's press-time context event and the press itself open nothing.
        s.send(QEvent::MouseButtonPress, 150, 100, Qt::RightButton, Qt::RightButton);
        // A mouse context-menu event as Qt sends it on the press; the view must ignore it and open
        // the menu only on release.
        const QPoint at = s.local(150, 100);
        QContextMenuEvent context(QContextMenuEvent::Mouse, at, s.view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(s.view.viewport(), &context);
        QVERIFY(!menu.isVisible());
        s.send(QEvent::MouseButtonRelease, 150, 100, Qt::RightButton, Qt::NoButton);
        QVERIFY(menu.isVisible());
        QVERIFY(!removeAll->isEnabled());
        QVERIFY(add->isEnabled());
        add->trigger();
        menu.hide();
        QCOMPARE(s.view.splitList().size(), size_t(1));
        QCOMPARE(s.view.splitList().front().Position, 15000);

        // Control-click opens it too; now there is a line to remove.
        s.press(170, 100, Qt::ControlModifier);
        s.release(170, 100);
        QVERIFY(menu.isVisible());
        QVERIFY(removeAll->isEnabled());
        removeAll->trigger();
        menu.hide();
        QVERIFY(s.view.splitList().empty());

        // At time 0 there is no line to add; a disabled view opens no menu.
        s.send(QEvent::MouseButtonRelease, 0, 100, Qt::RightButton, Qt::NoButton);
        menu.hide();
        s.view.onAddSplit();
        QVERIFY(s.view.splitList().empty());
        // Once the view is disabled, a right release must not open the menu.
        s.view.setEnabled(false);
        s.send(QEvent::MouseButtonRelease, 150, 100, Qt::RightButton, Qt::NoButton);
        QVERIFY(!menu.isVisible());
    }

    void keyboardOpensTheContextMenuAtTheCursor_data()
    {
        QTest::addColumn<int>("key");        // 0: Qt's keyboard context-menu event instead
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("cursor");     // ms; -1: none
        QTest::addColumn<int>("expectedX");  // view x of the menu and of the line it adds
        QTest::newRow("Menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier) << 15000 << 150;
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << 15000 << 150;
        QTest::newRow("Qt's keyboard event") << 0 << int(Qt::NoModifier) << 15000 << 150;
        QTest::newRow("no cursor: the middle") << int(Qt::Key_Menu) << int(Qt::NoModifier) << -1 << 300;
        QTest::newRow("F10 alone opens nothing") << int(Qt::Key_F10) << int(Qt::NoModifier) << 15000 << -1;
    }
    // The menu must open at the cursor's column, halfway down the viewport, and its add action
    // must place the line there; with no cursor the column is the middle of the 600 px view, 300.
    void keyboardOpensTheContextMenuAtTheCursor()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, cursor);
        QFETCH(int, expectedX);
        ShownView s;
        open(s);
        QMenu menu;
        QAction* add = menu.addAction(QStringLiteral("Add Cut Line"));
        connect(add, &QAction::triggered, &s.view, [&] { s.view.onAddSplit(); });
        s.view.setContextMenu(&menu);
        s.view.setCursorPos(cursor);
        s.view.setFocus();
        if (key)
            QTest::keyClick(&s.view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        else
        {
            QContextMenuEvent context(QContextMenuEvent::Keyboard, QPoint(5, 5), s.view.mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(&s.view, &context);
        }
        QCOMPARE(menu.isVisible(), expectedX >= 0);
        if (expectedX < 0)
            return;
        // Within 2 px, allowing for rounding in the mapping to global coordinates.
        const QPoint at = s.view.viewport()->mapToGlobal(s.local(expectedX, s.H() / 2));
        QVERIFY2((menu.pos() - at).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("menu at %1,%2").arg(menu.pos().x()).arg(menu.pos().y())));
        add->trigger();
        menu.hide();
        QCOMPARE(s.view.splitList().size(), size_t(1));
        // At zoom 100, column 150 gives a line at 15000 ms and column 300 one at 30000 ms.
        QCOMPARE(s.view.splitList().front().Position, expectedX * 100);
    }

    void wheelScrollsHorizontally_data()
    {
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("direction");  // of the scroll: +1 right, -1 left
        QTest::newRow("vertical, down") << QPoint(0, -120) << int(Qt::NoModifier) << 1;
        QTest::newRow("vertical, up") << QPoint(0, 120) << int(Qt::NoModifier) << -1;
        QTest::newRow("Shift, down") << QPoint(0, -120) << int(Qt::ShiftModifier) << 1;
        QTest::newRow("Shift, up") << QPoint(0, 120) << int(Qt::ShiftModifier) << -1;
        QTest::newRow("horizontal, right") << QPoint(-120, 0) << int(Qt::NoModifier) << 1;
        QTest::newRow("horizontal, left") << QPoint(120, 0) << int(Qt::NoModifier) << -1;
    }
    // The view starts scrolled to 1000 and the wheel is aimed at x 1300 inside it; a negative
    // angle on either axis must scroll right, a positive one left.
    void wheelScrollsHorizontally()
    {
        QFETCH(QPoint, angle);
        QFETCH(int, modifiers);
        QFETCH(int, direction);
        ShownView s;
        open(s);
        s.view.scrollToX(1000);
        const QPoint pos = s.local(1300, 100);
        QWheelEvent wheel(QPointF(pos), QPointF(s.view.viewport()->mapToGlobal(pos)), QPoint(), angle,
                          Qt::NoButton, Qt::KeyboardModifiers(modifiers), Qt::NoScrollPhase, false);
        QApplication::sendEvent(s.view.viewport(), &wheel);
        const int moved = s.view.visibleX() - 1000;
        QVERIFY2(moved * direction > 0, qPrintable(QString::number(moved)));
        // A line step, not a page, Shift or not.
        QVERIFY(std::abs(moved) < s.view.visibleWidth() / 2);
    }

    // The view's child QTimer named autoScrollTimer drives scrolling while a drag is held past the
    // edge, even when the pointer does not move.
    void heldPastTheEdgeScrollsOnTheTimer()
    {
        ShownView s;
        open(s);
        auto* timer = s.view.findChild<QTimer*>("autoScrollTimer");
        QVERIFY(timer);
        QSignalSpy ticks(timer, &QTimer::timeout);
        const int width = s.view.visibleWidth();
        s.press(300, 100);
        // The pointer held still `distance` pixels past the right edge.
        auto holdPast = [&](int distance) {
            // The position is in viewport coordinates, so width + distance lies distance pixels
            // past the right edge.
            const QPoint pos(width + distance, 100);
            QMouseEvent e(QEvent::MouseMove, QPointF(pos), QPointF(s.view.viewport()->mapToGlobal(pos)),
                          Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(s.view.viewport(), &e);
        };
        auto stepOfOneTick = [&] {
            const int before = s.view.visibleX();
            ticks.clear();
            // Waits up to 1 s for the next tick and returns how far that tick scrolled, or 0 when
            // none came, which fails the check that follows.
            return ticks.wait(1000) ? s.view.visibleX() - before : 0;
        };
        holdPast(20);
        const int near = stepOfOneTick();
        QVERIFY2(near > 0, "scrolls with the pointer held still");
        // Held at the same distance, every tick scrolls by the same step.
        QCOMPARE(stepOfOneTick(), near);
        // The selection follows to the visible edge.
        const double zoom = s.view.zoom();
        // The selection's end must sit at the visible right edge: trunc((visibleX + width) *
        // zoom).
        QCOMPARE(int(s.view.selection().x() + s.view.selection().y()),
                 int(std::trunc((s.view.visibleX() + width) * zoom)));
        holdPast(200);
        // Held 200 px out rather than 20, each tick must scroll farther.
        QVERIFY(stepOfOneTick() > near);

        // Back inside, or released: no more scrolling.
        s.dragTo(s.view.visibleX() + 300, 100);
        // Back inside the view, the timer stops; moving past the edge again restarts it, and a
        // release stops it.
        QVERIFY(!timer->isActive());
        holdPast(50);
        QVERIFY(timer->isActive());
        s.release(s.view.visibleX() + width - 1, 100);
        QVERIFY(!timer->isActive());
    }

    void hoverLabel_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("textX");  // where its left edge is painted
        // At zoom 100, x 200 is 20000 ms, shown as 00:20.0.
        QTest::newRow("minutes") << 200 << 100.0 << "00:20.0" << 200;
        // At zoom 20000, x 200 is 4,000,000 ms, 4000 s, shown as 1:06:40.0 with no leading zero on
        // the hour.
        QTest::newRow("hours without a leading zero") << 200 << 20000.0 << "1:06:40.0" << 200;
        // x 580 is 58000 ms; in the 600 px view the label is moved 50 px left so that it stays
        // inside.
        QTest::newRow("near the right edge: moved left") << 580 << 100.0 << "00:58.0" << 530;
    }
    void hoverLabel()
    {
        QFETCH(int, x);
        QFETCH(double, zoom);
        QFETCH(QString, text);
        QFETCH(int, textX);
        ShownView s;
        // No draw data, so the grab holds only the background and the label, and a pixel-for-pixel
        // comparison is possible.
        s.open({}, zoom);
        const int y = 100;
        s.hover(x, y);
        const QImage img = s.grab();

        // The same text painted by hand with its bottom-left corner at (textX, y).
        QImage expected(img.size(), img.format());
        expected.fill(background());
        {
            QPainter p(&expected);
            QFont f = s.view.font();
            f.setPixelSize(10);
            p.setFont(f);
            p.setPen(Qt::white);
            // Painter y runs downward, so the baseline sits at s.H() - y, raised by the descent to
            // put the text's bottom at view y.
            p.drawText(QPointF(textX, s.H() - y - QFontMetricsF(f).descent()), text);
        }
        QCOMPARE(img, expected);

        // Leaving the view removes the label.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(s.view.viewport(), &leave);
        QImage empty(img.size(), img.format());
        empty.fill(background());
        QCOMPARE(s.grab(), empty);
    }

    // y 230 in view coordinates with y up, so the 12 rows scanned from y reach above the pointer.
    void hoverLabelFollowsThePointerNotTheDrag()
    {
        ShownView s;
        s.open({}, 100.0);
        const int y = 230;
        // Light pixels in the label's place right of view x (the cursor's column excluded).
        auto labelInk = [&](const QImage& img, int x) {
            int n = 0;
            // Starts 2 px right of x to leave out the cursor's column there; the scan covers the
            // 48 px where the label's text lies.
            for (int px = x + 2; px < x + 50; ++px)
                for (int py = y; py < y + 12; ++py)
                    n += qGray(s.at(img, px, py)) > 160 ? 1 : 0;
            return n;
        };
        // Each step painted before the next, as the event loop does.
        auto step = [](auto&& event) {
            event();
            QCoreApplication::processEvents();
        };
        step([&] { s.hover(90, y); });
        step([&] { s.hover(100, y); });  // only the labels' boxes painted
        // Only the strips around the labels were repainted, and the new label must show at x 100.
        QVERIFY(labelInk(s.stored(), 100) > 10);
        step([&] { s.press(100, y); });
        step([&] { s.dragTo(200, y); });
        step([&] { s.dragTo(300, y); });
        // While dragging, the label must not stay at the press point.
        QCOMPARE(labelInk(s.stored(), 100), 0);  // not where the drag began
        step([&] { s.release(300, y); });
        const QImage img = s.grab();
        QCOMPARE(labelInk(img, 100), 0);
        QVERIFY(labelInk(img, 300) > 10);  // back at the pointer
        // The strips painted on the way give what a full paint gives.
        QCOMPARE(s.stored(), img);
    }

    // A press and release at x 100 must emit cursorMoved, selectionMoved and partsChanged, once
    // each and in that order.
    void theViewTellsWhatTheUserDidBySignals()
    {
        ShownView s;
        open(s);
        QStringList heard;
        QObject::connect(&s.view, &GraphView::cursorMoved, [&] { heard << "cursor"; });
        QObject::connect(&s.view, &GraphView::selectionMoved, [&] { heard << "selection"; });
        QObject::connect(&s.view, &GraphView::partsChanged, [&] { heard << "parts"; });
        s.press(100, 100);
        s.release(100, 100);
        QCOMPARE(heard, QStringList({"cursor", "selection", "parts"}));
        heard.clear();
        s.doubleClick(200, 100);
        // Each signal is counted; the double click must emit partsChanged three times and add
        // exactly one line.
        QCOMPARE(heard.count("parts"), 3);  // the click's release, the line, the last release
        QCOMPARE(s.view.splitList().size(), size_t(1));
    }
};

QTEST_MAIN(GraphViewInteractionTest)
#include "GraphViewInteractionTest.moc"
