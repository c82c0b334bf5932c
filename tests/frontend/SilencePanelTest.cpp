// The silence panel: typed values clamped into the sliders, slider moves shown in the fields,
// the reset values, and which closes report the panel closed.
#include <QtTest>

#include <QAccessible>

#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "FrontendTestSupport.h"
#include "frontend/CustomPopUpCell.h"
#include "frontend/GraphView.h"
#include "frontend/RefusalTip.h"
#include "frontend/SilencePanelController.h"
#include "frontend/UiConstants.h"
#include "frontend/VantrelAppDelegate.h"
#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

class SilencePanelTest : public QObject
{
    Q_OBJECT
private:
    template <class T> static T* child(SilencePanelController& panel, const char* name)
    {
        // Found by object name among all descendants of the panel.
        T* w = panel.findChild<T*>(QLatin1String(name));
        // qFatal ends the whole run, since a missing widget would make every later step
        // meaningless.
        if (!w)
            qFatal("no %s", name);
        return w;
    }
    /// Types `text` over the field's content and presses Return.
    static void enter(QLineEdit* field, const QString& text)
    {
        // Selecting everything first makes the typed text replace the field's content.
        field->selectAll();
        QTest::keyClicks(field, text);
        // Return commits the text, and each commit emits one settingsEdited.
        QTest::keyClick(field, Qt::Key_Return);
    }

private slots:
    void typedValues_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("value");   // dB or ms as the delegate reads it
        QTest::addColumn<QString>("shown");
        // Nothing below -48 dB: the levels cannot tell a quieter level from digital silence.
        QTest::newRow("level -150") << "silenceLevelField" << "-150" << -48.0 << "-48";
        QTest::newRow("level below -48") << "silenceLevelField" << "-60" << -48.0 << "-48";
        QTest::newRow("level -48") << "silenceLevelField" << "-48" << -48.0 << "-48";
        // Values are clamped, not rejected: -48.5 becomes -48 and the field is rewritten to show
        // it.
        QTest::newRow("level -48.5") << "silenceLevelField" << "-48.5" << -48.0 << "-48";
        QTest::newRow("level above 0") << "silenceLevelField" << "12" << 0.0 << "0";
        // Numbers only: a letter is refused where it is typed, so the value before it stays.
        QTest::newRow("level not a number") << "silenceLevelField" << "abc" << -40.0 << "-40";
        QTest::newRow("level nan") << "silenceLevelField" << "nan" << -40.0 << "-40";
        // The letters are refused and only "-" is left, which reads as 0.
        QTest::newRow("level -inf: a sign only") << "silenceLevelField" << "-inf" << 0.0 << "0";
        QTest::newRow("level 1e999: three digits") << "silenceLevelField" << "-1e999" << -48.0 << "-48";
        QTest::newRow("level inside") << "silenceLevelField" << "-35.5" << -35.5 << "-35.5";
        // A comma is taken as the decimal point, and the field keeps showing it as typed.
        QTest::newRow("level with a comma") << "silenceLevelField" << "-35,5" << -35.5 << "-35,5";
        // The trailing letters are refused, leaving -20.
        QTest::newRow("level with a tail") << "silenceLevelField" << "-20dB" << -20.0 << "-20";
        // Duration fields show seconds with one decimal, while the getters return milliseconds: 7
        // is clamped to 5 s = 5000 ms, shown as "5.0".
        QTest::newRow("silence above 5") << "silenceDurationField" << "7" << 5000.0 << "5.0";
        QTest::newRow("silence below 0") << "silenceDurationField" << "-1" << 0.0 << "0.0";
        QTest::newRow("silence inside") << "silenceDurationField" << "2.5" << 2500.0 << "2.5";
        QTest::newRow("silence with a comma") << "silenceDurationField" << "2,5" << 2500.0 << "2,5";
        // All of "inf" is refused, so the start value of 0.5 s (500 ms) stays.
        QTest::newRow("silence inf") << "silenceDurationField" << "inf" << 500.0 << "0.5";
        QTest::newRow("sound above 5") << "soundDurationField" << "7" << 5000.0 << "5.0";
        // The sound duration's start value is 0.2 s, i.e. 200 ms.
        QTest::newRow("sound nan") << "soundDurationField" << "nan" << 200.0 << "0.2";
        QTest::newRow("sound inside") << "soundDurationField" << "1.2" << 1200.0 << "1.2";
    }
    void typedValues()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(double, value);
        QFETCH(QString, shown);
        SilencePanelController panel(nullptr);
        QSignalSpy edits(&panel, &SilencePanelController::settingsEdited);
        auto* edit = child<QLineEdit>(panel, field.toLatin1().constData());
        enter(edit, typed);
        QCOMPARE(edit->text(), shown);
        // Picks the getter that matches the field under test.
        const double got = field == "silenceLevelField" ? panel.silenceLevel()
                         : field == "silenceDurationField" ? panel.silenceDuration()
                                                            : panel.soundDuration();
        // Checked before the comparison, so a NaN or infinite value fails here visibly.
        QVERIFY(std::isfinite(got));
        QCOMPARE(got, value);
        // Exactly one signal per Return, even when the text was refused or clamped.
        QCOMPARE(edits.size(), 1);
    }

    void sliderMovesShowInTheFields()
    {
        SilencePanelController panel(nullptr);
        QSignalSpy edits(&panel, &SilencePanelController::settingsEdited);
        auto* level = child<QSlider>(panel, "silenceLevelSlider");
        auto* duration = child<QSlider>(panel, "soundDurationSlider");
        // Set from code: neither the field nor the delegate hears of it.
        level->setValue(-406);
        duration->setValue(31);
        // Both fields still show their start values, since a value set from code is not passed on.
        QCOMPARE(child<QLineEdit>(panel, "silenceLevelField")->text(), QString("-40"));
        QCOMPARE(child<QLineEdit>(panel, "soundDurationField")->text(), QString("0.2"));
        QVERIFY(edits.isEmpty());
        // The user's steps.
        QTest::keyClick(level, Qt::Key_Left);
        // One key step is one tenth: -40.6 becomes -40.7 dB.
        QCOMPARE(panel.silenceLevel(), -40.7);
        QCOMPARE(child<QLineEdit>(panel, "silenceLevelField")->text(), QString("-40"));  // truncated
        QTest::keyClick(duration, Qt::Key_Right);
        // 31 + 1 = 32 tenths of a second, i.e. 3200 ms.
        QCOMPARE(panel.soundDuration(), 3200.0);
        QCOMPARE(child<QLineEdit>(panel, "soundDurationField")->text(), QString("3.2"));
        // Only the two key steps count as edits.
        QCOMPARE(edits.size(), 2);
    }

    void slidersTellTheirValuesInTheirUnits_data()
    {
        QTest::addColumn<QString>("slider");
        QTest::addColumn<QString>("typed");   // into its field
        QTest::addColumn<double>("value");    // the accessible value, in the unit
        QTest::addColumn<QString>("text");    // as the field shows it, with the unit
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::newRow("level") << "silenceLevel" << "-40" << -40.0 << "-40 dB" << -48.0 << 0.0;
        // The accessible value keeps the tenth, while the text truncates it like the field: -35.5
        // is spoken as "-35 dB".
        QTest::newRow("level, tenths") << "silenceLevel" << "-35.5" << -35.5 << "-35 dB" << -48.0 << 0.0;
        QTest::newRow("silence duration") << "silenceDuration" << "0.5" << 0.5 << "0.5 s" << 0.0 << 5.0;
        QTest::newRow("sound duration") << "soundDuration" << "0.2" << 0.2 << "0.2 s" << 0.0 << 5.0;
    }
    void slidersTellTheirValuesInTheirUnits()
    {
        QFETCH(QString, slider);
        QFETCH(QString, typed);
        QFETCH(double, value);
        QFETCH(QString, text);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        SilencePanelController panel(nullptr);
        auto* field = child<QLineEdit>(panel, qPrintable(slider + "Field"));
        enter(field, typed);
        QAccessibleInterface* iface =
            QAccessible::queryAccessibleInterface(child<QSlider>(panel, qPrintable(slider + "Slider")));
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Slider);
        QAccessibleValueInterface* values = iface->valueInterface();
        QVERIFY(values);
        QCOMPARE(values->currentValue().toDouble(), value);
        QCOMPARE(iface->text(QAccessible::Value), text);
        QCOMPARE(values->minimumValue().toDouble(), minimum);
        QCOMPARE(values->maximumValue().toDouble(), maximum);
        // The step is one slider tick, a tenth of the unit.
        QCOMPARE(values->minimumStepSize().toDouble(), 0.1);

        // Set by assistive technology: as a move of the slider by the user.
        QSignalSpy edits(&panel, &SilencePanelController::settingsEdited);
        // A value set through the accessibility interface counts as a user move: the field follows
        // and one settingsEdited is emitted.
        values->setCurrentValue(maximum);
        QCOMPARE(values->currentValue().toDouble(), maximum);
        QCOMPARE(field->text(), QString(slider == "silenceLevel" ? "0" : "5.0"));
        QCOMPARE(edits.size(), 1);
    }

    void resetRestoresTheStartValues()
    {
        SilencePanelController panel(nullptr);
        QCOMPARE(panel.silenceLevel(), -40.0);
        QCOMPARE(panel.silenceDuration(), 500.0);
        QCOMPARE(panel.soundDuration(), 200.0);
        enter(child<QLineEdit>(panel, "silenceLevelField"), "-12");
        enter(child<QLineEdit>(panel, "silenceDurationField"), "3");
        enter(child<QLineEdit>(panel, "soundDurationField"), "4");
        // Created after the three entries, so it counts only what the reset emits.
        QSignalSpy edits(&panel, &SilencePanelController::settingsEdited);
        QTest::mouseClick(child<QPushButton>(panel, "resetButton"), Qt::LeftButton);
        // One signal for the whole reset, not one per value.
        QCOMPARE(edits.size(), 1);
        QCOMPARE(panel.silenceLevel(), -40.0);
        QCOMPARE(panel.silenceDuration(), 500.0);
        QCOMPARE(panel.soundDuration(), 200.0);
        QCOMPARE(child<QLineEdit>(panel, "silenceLevelField")->text(), QString("-40"));
        QCOMPARE(child<QLineEdit>(panel, "silenceDurationField")->text(), QString("0.5"));
        QCOMPARE(child<QLineEdit>(panel, "soundDurationField")->text(), QString("0.2"));
    }

    void toolWindowOfTheMainWindow()
    {
        QMainWindow main;
        main.show();
        auto* panel = new SilencePanelController(&main);
        QSignalSpy closed(panel, &SilencePanelController::panelClosed);
        QCOMPARE(panel->parentWidget(), &main);
        QCOMPARE(panel->windowType(), Qt::Tool);
        panel->showWindow();
        QVERIFY(panel->isVisible());
        // Hiding the panel is not a close, so panelClosed is not emitted.
        panel->hide();  // ordered out: no close
        QVERIFY(closed.isEmpty());
        panel->showWindow();
        panel->close();  // the close button
        QVERIFY(!panel->isVisible());
        QCOMPARE(closed.size(), 1);
    }

    void placedToCoverNoBar_data()
    {
        QTest::addColumn<QString>("where");  // of the main window on the screen
        QTest::addColumn<bool>("beside");
        QTest::newRow("room on the right") << "left" << true;
        QTest::newRow("room on the left") << "right" << true;
        QTest::newRow("no room: wide window") << "centre" << false;
        QTest::newRow("no room: maximised") << "full" << false;
        QTest::newRow("no room: off both sides") << "wider than the screen" << false;
        QTest::newRow("no room: off the bottom") << "low" << false;
    }
    void placedToCoverNoBar()
    {
        QFETCH(QString, where);
        QFETCH(bool, beside);
        // The main window's parts as the interface file names them.
        QMainWindow main;
        auto* central = new QWidget(&main);
        auto* layout = new QVBoxLayout(central);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        QWidget* bars[2];
        // Two 39 px bars above and below the graph, found by the panel through their object names.
        for (QWidget*& bar : bars)
        {
            bar = new QWidget(central);
            bar->setFixedHeight(39);
        }
        bars[0]->setObjectName("topBar");
        bars[1]->setObjectName("bottomBar");
        auto* graph = new QScrollArea(central);
        graph->setObjectName("graphView");
        layout->addWidget(bars[0]);
        layout->addWidget(graph, 1);
        layout->addWidget(bars[1]);
        main.setCentralWidget(central);
        auto* panel = new SilencePanelController(&main);

        // The screen area without the system's own bars, the space the panel must stay inside.
        const QRect screen = main.screen()->availableGeometry();
        const int panelWidth = panel->sizeHint().width();
        // At most 450 px tall, so the "low" window reaches past the bottom of the screen.
        const int height = std::min(screen.height(), 450);
        QRect geometry;
        if (where == "left")
            geometry = QRect(screen.left(), screen.top(), screen.width() - panelWidth - 30, height);
        else if (where == "right")
            geometry = QRect(screen.left() + panelWidth + 30, screen.top(), screen.width() - panelWidth - 30, height);
        else if (where == "centre")
            geometry = QRect(screen.left() + panelWidth / 3, screen.top() + 20, screen.width() - panelWidth / 2, height);
        else if (where == "wider than the screen")
            geometry = QRect(screen.left() - 200, screen.top() + 20, screen.width() + 400, height);
        else if (where == "low")
            geometry = QRect(screen.left() + panelWidth / 3, screen.bottom() - 300, screen.width() - panelWidth / 2,
                             height);
        else
            geometry = screen;
        // "left" leaves panelWidth + 30 px free on the right and "right" leaves the same on the
        // left. "centre" leaves panelWidth/3 on the left and panelWidth/6 on the right, so neither
        // side has room.
        main.setGeometry(geometry);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        panel->showWindow();
        QVERIFY(QTest::qWaitForWindowExposed(panel));

        const QRect frame = panel->frameGeometry();
        auto global = [](QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
        QVERIFY2(screen.contains(frame), "within the screen");
        QVERIFY(!frame.intersects(global(bars[0])));
        QVERIFY(!frame.intersects(global(bars[1])));
        if (beside)
        {
            // With room beside the window, the panel must not overlap any of the window's frame.
            QVERIFY(!frame.intersects(main.frameGeometry()));
        }
        else
        {
            // Only the part of the viewport on screen counts; the panel must lie inside it, within
            // 20 px of its lower right corner.
            const QRect wave = global(graph->viewport()).intersected(screen);  // what is seen of it
            QVERIFY(wave.contains(frame));
            QVERIFY(wave.right() - frame.right() < 20);
            QVERIFY(wave.bottom() - frame.bottom() < 20);
        }

        // Maximising the window under an open panel moves the panel off the bars.
        main.setGeometry(screen);
        // Retried, since the panel only moves after it has handled the window's geometry change.
        QTRY_VERIFY(!panel->frameGeometry().intersects(global(bars[0])) &&
                    !panel->frameGeometry().intersects(global(bars[1])));
        QVERIFY(screen.contains(panel->frameGeometry()));
    }

    void followsTheMainWindow_data()
    {
        QTest::addColumn<QSize>("size");     // asked for; the window's minimum holds
        QTest::addColumn<QPoint>("moveTo");  // then; (-1, -1): maximised and restored instead
        QTest::newRow("minimum") << QSize(550, 200) << QPoint(30, 40);
        QTest::newRow("low") << QSize(600, 300) << QPoint(120, 200);
        QTest::newRow("wide") << QSize(800, 400) << QPoint(0, 150);
        QTest::newRow("maximised") << QSize(700, 350) << QPoint(-1, -1);
    }
    void followsTheMainWindow()
    {
        QFETCH(QSize, size);
        QFETCH(QPoint, moveTo);
        frontendtest::MainWindowHarness window;
        VantrelAppDelegate& app = window.delegate();
        QVERIFY(app.openFile(QString::fromStdString(testsupport::FixturePath("dec-right-silence-both.mp3")), nullptr));
        QMainWindow* main = app.window();
        auto* mode = main->findChild<CustomPopUpCell*>("m_pSplitMode");
        auto* panel = main->findChild<SilencePanelController*>();
        QVERIFY(mode && panel);
        // Taken before the panel opens, so the check at the end can compare against it.
        const int ownMinimum = main->centralWidget()->minimumHeight();
        QVERIFY(mode->selectItemWithTag(uitag::kModeSilence));
        // Selecting the item does not tell the delegate by itself; this call opens the panel.
        app.splitModeChanged(mode);
        QVERIFY(QTest::qWaitForWindowExposed(panel));

        auto global = [](const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); };
        // Within the screen, off both bars, and at the lower right of the waveform (no screen
        // here has room for it beside the window).
        auto placed = [&] {
            // Lets pending moves and resizes apply before the geometries are read.
            QCoreApplication::processEvents();
            const QRect frame = panel->frameGeometry();
            const QRect wave = global(window.view()->viewport());
            // The panel must sit exactly 8 px in from the waveform's right and bottom edges.
            return main->screen()->availableGeometry().contains(frame) &&
                   !frame.intersects(global(main->findChild<QWidget*>("topBar"))) &&
                   !frame.intersects(global(main->findChild<QWidget*>("bottomBar"))) &&
                   wave.contains(frame) && wave.right() - frame.right() == 8 &&
                   wave.bottom() - frame.bottom() == 8;
        };
        main->resize(size);
        QTRY_VERIFY(placed());
        // (-1, -1) marks the row that maximises and restores the window instead of moving it.
        if (moveTo == QPoint(-1, -1))
        {
            main->showMaximized();
            QTRY_VERIFY(main->isMaximized());
            QTRY_VERIFY(placed());
            main->showNormal();
            QTRY_VERIFY(!main->isMaximized());
        }
        else
        {
            main->move(moveTo);
            // Waits for the window manager to carry out the move.
            QTRY_COMPARE(main->frameGeometry().topLeft(), moveTo);
        }
        QTRY_VERIFY(placed());

        // The window's own minimum height comes back with the panel gone.
        panel->close();
        QCOMPARE(main->centralWidget()->minimumHeight(), ownMinimum);
    }

    void inTheWindow()
    {
        // A file with one silence of 4 s between two tones (the first in one channel only).
        testsupport::MessageRecorder messages;
        VantrelAppDelegate app;
        app.awakeFromNib();
        app.applicationDidFinishLaunching();
        QVERIFY(app.openFile(QString::fromStdString(testsupport::FixturePath("dec-right-silence-both.mp3")), nullptr));
        auto* mode = app.window()->findChild<CustomPopUpCell*>("m_pSplitMode");
        auto* panel = app.window()->findChild<SilencePanelController*>();
        QVERIFY(mode && panel);
        QVERIFY(mode->selectItemWithTag(uitag::kModeSilence));
        app.splitModeChanged(mode);
        QVERIFY(panel->isVisible());
        // With the start settings (0.5 s) the file gives exactly one silence.
        QCOMPARE(app.getGraphView()->silenceIntervals().size(), size_t(1));

        // Each edit runs the detection again.
        enter(child<QLineEdit>(*panel, "silenceDurationField"), "4.5");
        QVERIFY(app.getGraphView()->silenceIntervals().empty());
        QTest::mouseClick(child<QPushButton>(*panel, "resetButton"), Qt::LeftButton);
        QCOMPARE(app.getGraphView()->silenceIntervals().size(), size_t(1));

        // Letters are refused as they are typed, and the field says so: the detection keeps
        // the duration it had (no 0 s read from "abc").
        auto* duration = child<QLineEdit>(*panel, "silenceDurationField");
        enter(duration, "abc");
        // The refused text leaves the last valid value in the field and in the panel.
        QCOMPARE(duration->text(), QStringLiteral("0.5"));
        QCOMPARE(panel->silenceDuration(), 500.0);
        QCOMPARE(app.getGraphView()->silenceIntervals().size(), size_t(1));
        const RefusalTip* tip = RefusalTip::of(duration);
        // The refusal must show a visible tip and give the same rule as the field's accessible
        // description.
        QVERIFY(tip && tip->isVisible());
        QCOMPARE(tip->text(), QString::fromUtf8(kSecondsRule));
        QCOMPARE(duration->accessibleDescription(), QString::fromUtf8(kSecondsRule));

        // Closing the panel returns to count mode.
        panel->close();
        QCOMPARE(mode->selectedTag(), 1103);
        QVERIFY(!app.getGraphView()->isSilenceMode());
        // No message was recorded during any of these steps.
        QVERIFY(messages.Messages().empty());
    }
};

QTEST_MAIN(SilencePanelTest)
#include "SilencePanelTest.moc"
