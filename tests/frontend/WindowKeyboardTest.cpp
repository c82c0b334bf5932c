// The main window for keyboard and screen-reader users: what the accessibility interfaces
// announce, the Tab order, the key equivalents and the controls that take the keys.
#include <QtTest>

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSlider>

#include <memory>

#include "SplitTestSupport.h"
#include "frontend/CustomPopUpCell.h"
#include "frontend/GraphView.h"

using frontendtest::MainWindowHarness;
using namespace splittest;

// Each test function, and each data row of a data-driven test, gets a fresh MainWindowHarness from
// init() and loses it in cleanup(), so no window state carries from one test to the next. The two
// MP3 paths are made only once, in initTestCase(), and every test reads them.
class WindowKeyboardTest : public QObject
{
    Q_OBJECT
private:
    // Path of the 20-second tone, or empty when it could not be made; initTestCase() skips every
    // test in that case.
    QString m_Tone20;
    QString m_Tone100;
    // Recreated before every test and every data row, and destroyed after each one, so app() and
    // window() only work inside a test body.
    std::unique_ptr<MainWindowHarness> m_pWindow;

    VantrelAppDelegate& app() { return m_pWindow->delegate(); }
    QMainWindow* window() { return app().window(); }

private slots:
    // QtTest runs this once before any test. A QSKIP here skips the whole class, not just one
    // test.
    void initTestCase()
    {
        frontendtest::isolateSettings();
        m_Tone20 = frontendtest::makeMp3(QStringLiteral("tone-20s.mp3"), QStringLiteral("20 sine 440"));
        m_Tone100 = frontendtest::makeMp3(QStringLiteral("tone-100s.mp3"), QStringLiteral("100 sine 440"));
        if (m_Tone20.isEmpty() || m_Tone100.isEmpty())
            QSKIP("sox and lame are needed");
    }
    // Called before every test function and before every data row.
    void init() { m_pWindow = std::make_unique<MainWindowHarness>(); }
    void cleanup() { m_pWindow.reset(); }

    // The window's accessible name is the program name while no file is open. It becomes the
    // file's base name, without ".mp3", while a file is open, and goes back after closeFile().
    void windowNameFollowsTheDocument()
    {
        QAccessibleInterface* main = QAccessible::queryAccessibleInterface(window());
        QVERIFY(main);
        QCOMPARE(main->text(QAccessible::Name), QStringLiteral("Quorvel"));
        QVERIFY(app().openFile(m_Tone20, nullptr));
        QCOMPARE(main->text(QAccessible::Name), QStringLiteral("tone-20s"));
        app().closeFile();
        QCOMPARE(main->text(QAccessible::Name), QStringLiteral("Quorvel"));
    }

    void tabVisitsEveryControlInVisualOrder()
    {
        QVERIFY(app().openFile(m_Tone100, nullptr));
        // Tab passes over disabled widgets, so Split needs a value and Remove needs a selection.
        // Without them the visited list would be shorter than expected.
        typeSplitValue(*m_pWindow, "2");  // Split has work
        m_pWindow->view()->setSelection(QPointF(1000, 2000));  // and Remove
        app().recalcFadeEffects(nullptr);
        window()->activateWindow();
        // Key clicks only move focus inside an active window, so the test waits for activation
        // before pressing Tab.
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QWidget* first = window()->findChild<QWidget*>("m_pSplitMode");
        first->setFocus(Qt::TabFocusReason);
        QStringList visited;
        QList<QWidget*> order;
        // The loop stops when Tab comes back to the first widget. The cap of 20 ends the loop if
        // focus never wraps around to it.
        for (QWidget* w = first; order.size() < 20; w = QApplication::focusWidget())
        {
            if (!order.isEmpty() && w == first)
                break;
            order << w;
            visited << w->objectName();
            QTest::keyClick(w, Qt::Key_Tab);
        }
        // There are eleven widgets. The waveform ("graphView") sits between the edit bar and the
        // playback bar.
        const QStringList expected{"m_pSplitMode", "m_SplitField", "m_pFadeIn", "m_pFadeOut",
                                   "m_pSplitBtn", "m_pRemoveBtn", "graphView", "m_pPlayButton",
                                   "m_pVolume", "m_pZoomOut", "m_pZoomIn"};
        QCOMPARE(visited, expected);
        // Visual order: along each bar from left to right, the bars from top to bottom.
        for (int i = 1; i < order.size(); ++i)
        {
            const QRect a(order[i - 1]->mapTo(window(), QPoint()), order[i - 1]->size());
            const QRect b(order[i]->mapTo(window(), QPoint()), order[i]->size());
            // Two widgets share a row when their vertical spans overlap. For example, a spanning y
            // 10..30 and b spanning y 12..28 share a row, so b must start at or right of a's right
            // edge. Otherwise b must start at or below a's bottom.
            const bool sameRow = a.top() < b.bottom() && b.top() < a.bottom();
            QVERIFY2(sameRow ? b.left() >= a.right() : b.top() >= a.bottom(),
                     qPrintable(visited[i - 1] + " before " + visited[i]));
        }
        // Backtab goes the other way.
        QTest::keyClick(first, Qt::Key_Backtab);
        // Backtab from the first widget in the chain wraps around to the last one.
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("m_pZoomIn"));
    }

    // One row per control whose focused look is checked. The waveform is not in the list.
    void focusedControlsShowAMark_data()
    {
        QTest::addColumn<QString>("name");
        for (const char* name : {"m_pSplitBtn", "m_pRemoveBtn", "m_pPlayButton", "m_pVolume",
                                 "m_pZoomOut", "m_pZoomIn", "m_SplitField"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    // A focus mark is detected as any pixel difference between a grab taken while the waveform
    // holds focus and a grab taken while the control holds it. The setup matches the Tab test so
    // that Split and Remove are enabled, since the check requires the control to be enabled.
    void focusedControlsShowAMark()
    {
        QFETCH(QString, name);
        QVERIFY(app().openFile(m_Tone100, nullptr));
        typeSplitValue(*m_pWindow, "2");
        m_pWindow->view()->setSelection(QPointF(1000, 2000));
        app().recalcFadeEffects(nullptr);
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        QWidget* control = window()->findChild<QWidget*>(name);
        QVERIFY(control && control->isEnabled());
        // Focus moves away first, so the unfocused grab is not taken while the control is already
        // focused.
        m_pWindow->view()->setFocus(Qt::TabFocusReason);
        const QImage unfocused = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        QVERIFY(control->hasFocus());
        const QImage focused = control->grab().toImage();
        QVERIFY(focused != unfocused);
    }

    // Reaching the slider by Tab from Play also checks that Volume comes straight after Play. Each
    // arrow press moves by singleStep, with Left going down. For example, starting at 50 with a
    // step of 1 gives 48 after two Lefts and 49 after one Right. QSlider clamps at its minimum, so
    // the expected values only hold when the starting value is at least two steps above it.
    void volumeMovesWithTheArrowKeys()
    {
        QVERIFY(app().openFile(m_Tone100, nullptr));
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        auto* volume = window()->findChild<QSlider*>("m_pVolume");
        window()->findChild<QWidget*>("m_pPlayButton")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), volume);
        const int before = volume->value();
        QTest::keyClick(volume, Qt::Key_Left);
        QTest::keyClick(volume, Qt::Key_Left);
        QCOMPARE(volume->value(), before - 2 * volume->singleStep());
        QTest::keyClick(volume, Qt::Key_Right);
        QCOMPARE(volume->value(), before - volume->singleStep());
    }

    /// Moves the focus by Tab from where it is to the control `name`; false when it never comes.
    bool tabTo(const QString& name)
    {
        // The focus is checked before each press, so a control that already has focus returns true
        // without any key being sent. After 20 presses the search gives up.
        for (int presses = 0; presses < 20; ++presses)
        {
            if (QApplication::focusWidget() && QApplication::focusWidget()->objectName() == name)
                return true;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return false;
    }

    // "presses" is how many times the key is sent. Each press must leave focus on the same
    // control.
    void focusStaysWhereTheUserPutIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::newRow("volume, Left") << "m_pVolume" << int(Qt::Key_Left) << 2;
        QTest::newRow("volume, Right") << "m_pVolume" << int(Qt::Key_Right) << 2;
        QTest::newRow("mode pop-up, Down") << "m_pSplitMode" << int(Qt::Key_Down) << 2;
        QTest::newRow("zoom in, Space") << "m_pZoomIn" << int(Qt::Key_Space) << 1;
        QTest::newRow("zoom out, Space") << "m_pZoomOut" << int(Qt::Key_Space) << 1;
        QTest::newRow("Play, Space") << "m_pPlayButton" << int(Qt::Key_Space) << 1;
    }
    void focusStaysWhereTheUserPutIt()
    {
        QFETCH(QString, name);
        QFETCH(int, key);
        QFETCH(int, presses);
        QVERIFY(app().openFile(m_Tone100, nullptr));
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        auto* volume = window()->findChild<QSlider*>("m_pVolume");
        // Gives the volume a fixed start, so the expected value is 50 plus or minus presses ×
        // singleStep.
        volume->setValue(50);
        auto* mode = window()->findChild<CustomPopUpCell*>("m_pSplitMode");
        // The width before any zoom, used as the base for the doubled or halved width checked
        // below.
        const int width = m_pWindow->view()->documentWidth();
        QVERIFY(tabTo(name));
        for (int i = 0; i < presses; ++i)
        {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
            // This check runs after every press, not only at the end, so a control that hands
            // focus away on its first press fails here.
            QCOMPARE(QApplication::focusWidget()->objectName(), name);
        }
        // Each press did its work.
        if (name == "m_pVolume")
            QCOMPARE(volume->value(), 50 + (key == Qt::Key_Left ? -presses : presses) * volume->singleStep());
        else if (name == "m_pSplitMode")
            QCOMPARE(mode->selectedTag(), int(kTimeMode));  // count, size, time
        else if (name == "m_pZoomIn")
            QCOMPARE(m_pWindow->view()->documentWidth(), 2 * width);
        else if (name == "m_pZoomOut")
            QCOMPARE(m_pWindow->view()->documentWidth(), width / 2);
        else
            QVERIFY(app().audioPlayer().IsPlaying());
    }

    // The letter typed once the Alt+S menu is open, and the action it must trigger.
    void menuMnemonicsChooseAtOnce_data()
    {
        QTest::addColumn<int>("letter");
        QTest::addColumn<QString>("item");
        QTest::newRow("Alt+S, C") << int(Qt::Key_C) << "actionCrop";
        QTest::newRow("Alt+S, N") << int(Qt::Key_N) << "actionSplitByCount";
        QTest::newRow("Alt+S, Z") << int(Qt::Key_Z) << "actionSplitBySize";
        QTest::newRow("Alt+S, L") << int(Qt::Key_L) << "actionSplitBySilence";
    }
    // First, every menu in the window must have no mnemonic used twice. Items without a mnemonic
    // are allowed to repeat. Then Alt+S must open a pop-up menu. A single letter must trigger the
    // action exactly once and close the menu without a further Return.
    void menuMnemonicsChooseAtOnce()
    {
        QFETCH(int, letter);
        QFETCH(QString, item);
        QVERIFY(app().openFile(m_Tone100, nullptr));
        // Crop is disabled without a selection, and a disabled item would not be triggered by its
        // letter.
        m_pWindow->view()->setSelection(QPointF(1000, 2000));  // Crop has work
        app().recalcFadeEffects(nullptr);
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        // No two items of a menu share a mnemonic.
        for (QMenu* menu : window()->findChildren<QMenu*>())
        {
            QStringList letters;
            for (QAction* action : menu->actions())
            {
                // QKeySequence::mnemonic finds the letter after the '&' in the text, and returns
                // an empty sequence when there is none.
                const QString mnemonic = QKeySequence::mnemonic(action->text()).toString();
                QVERIFY2(mnemonic.isEmpty() || !letters.contains(mnemonic), qPrintable(action->text()));
                letters << mnemonic;
            }
        }
        QSignalSpy chosen(window()->findChild<QAction*>(item), &QAction::triggered);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
        QWidget* menu = QApplication::activePopupWidget();
        QVERIFY(menu);
        QTest::keyClick(menu, Qt::Key(letter));
        QCOMPARE(chosen.count(), 1);
        QVERIFY(!QApplication::activePopupWidget());
    }

    void spacePlaysAndStopsInTheWaveform()
    {
        QVERIFY(app().openFile(m_Tone100, nullptr));
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        // After a file opens, the waveform must hold the keyboard focus without any click, so
        // Space reaches it directly.
        QCOMPARE(QApplication::focusWidget(), m_pWindow->view());  // the waveform has the keys
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(app().audioPlayer().IsPlaying());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(!app().audioPlayer().IsPlaying());
    }

    void ctrlEqualsZoomsInAsCtrlPlusDoes_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl+=") << int(Qt::Key_Equal) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl++") << int(Qt::Key_Plus) << int(Qt::ControlModifier);
    }
    // Both key combinations must double documentWidth, the same result a zoom-in click gives.
    void ctrlEqualsZoomsInAsCtrlPlusDoes()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QVERIFY(app().openFile(m_Tone100, nullptr));
        window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window()));
        const int width = m_pWindow->view()->documentWidth();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(m_pWindow->view()->documentWidth(), 2 * width);
    }

    // The four mode items must form one exclusive QActionGroup. Choosing an item also sets the
    // mode pop-up. In an exclusive group, triggering the checked item again leaves it checked, and
    // choosing another item unchecks it.
    void modeItemsAreOneRadioGroup()
    {
        QVERIFY(app().openFile(m_Tone100, nullptr));
        QList<QAction*> items;
        for (const char* name : {"actionSplitByCount", "actionSplitBySize", "actionSplitByTime", "actionSplitBySilence"})
            items << window()->findChild<QAction*>(name);
        QActionGroup* group = items.front()->actionGroup();
        QVERIFY(group);
        QVERIFY(group->isExclusive());
        for (QAction* item : items)
            QCOMPARE(item->actionGroup(), group);
        // Index 2 is "actionSplitByTime", following the order of the name list above.
        items[2]->trigger();  // time
        QCOMPARE(group->checkedAction(), items[2]);
        QCOMPARE(window()->findChild<CustomPopUpCell*>("m_pSplitMode")->selectedTag(), int(kTimeMode));
        items[2]->trigger();  // a radio item stays on when chosen again
        QVERIFY(items[2]->isChecked());
        items[0]->trigger();
        QCOMPARE(group->checkedAction(), items[0]);
        QVERIFY(!items[2]->isChecked());
    }

    // "purpose" only needs to appear somewhere inside the accessible description. "label" must be
    // the exact and only name among the pop-up's Label relations.
    void popUpsSayWhatTheyAreFor_data()
    {
        QTest::addColumn<QString>("popUp");
        QTest::addColumn<QString>("purpose");  // in the description
        QTest::addColumn<QString>("label");    // the label that names it
        QTest::newRow("mode") << "m_pSplitMode" << "cut lines are placed" << "Split mode";
        QTest::newRow("fade in") << "m_pFadeIn" << "Fade-in" << "Fade in";
        QTest::newRow("fade out") << "m_pFadeOut" << "Fade-out" << "Fade out";
    }
    void popUpsSayWhatTheyAreFor()
    {
        QFETCH(QString, popUp);
        QFETCH(QString, purpose);
        QFETCH(QString, label);
        QVERIFY(app().openFile(m_Tone20, nullptr));
        auto* combo = window()->findChild<CustomPopUpCell*>(popUp);
        QVERIFY(combo);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(combo);
        QVERIFY(iface);
        QVERIFY2(iface->text(QAccessible::Description).contains(purpose),
                 qPrintable(iface->text(QAccessible::Description)));
        QStringList labelledBy;
        // Each relation is a pair: the related interface and the relation flags. Only the Label
        // relations are asked for, so an extra or missing label makes the list comparison fail.
        for (const auto& relation : iface->relations(QAccessible::Label))
            labelledBy << relation.first->text(QAccessible::Name);
        QCOMPARE(labelledBy, QStringList{label});
    }
};

// QTEST_MAIN provides main() with a QApplication. The .moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(WindowKeyboardTest)
#include "WindowKeyboardTest.moc"
