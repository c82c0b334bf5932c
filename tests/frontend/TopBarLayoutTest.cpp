// The top bar's layout at every width the window allows: no control overlaps another or
// leaves the bar, every label's text fits in its place and the mode's title is whole; the
// unit label is named by its text. Grabs are kept in the build tree.
#include <QtTest>

#include <QAccessible>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>

#include <memory>

#include "SplitTestSupport.h"

using frontendtest::MainWindowHarness;
using namespace splittest;

class TopBarLayoutTest : public QObject
{
    Q_OBJECT
private:
    // Path of a generated 20 s tone, shared by the tests; it is empty when the tone could not be
    // made.
    QString m_Tone20;

private slots:
    void initTestCase()
    {
        // Settings are isolated before any window is made, so the layout starts from defaults.
        frontendtest::isolateSettings();
        m_Tone20 = frontendtest::makeMp3(QStringLiteral("tone-20s.mp3"), QStringLiteral("20 sine 440"));
        // An empty path means the tone could not be generated, and the tests are skipped instead
        // of failing.
        if (m_Tone20.isEmpty())
            QSKIP("sox and lame are needed");
    }

    void noControlOverlapsAnother_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("count") << int(kCountMode);
        QTest::newRow("time") << int(kTimeMode);
        QTest::newRow("size") << int(kSizeMode);
        QTest::newRow("silence") << int(kSilenceMode);
    }
    void noControlOverlapsAnother()
    {
        QFETCH(int, mode);
        MainWindowHarness window;
        QVERIFY(window.delegate().openFile(m_Tone20, nullptr));
        chooseMode(window, mode);
        // A full time is typed so that, when its width is checked, the field holds its longest
        // usual text.
        if (mode == kTimeMode)
            typeSplitValue(window, QStringLiteral("00:00:00"));
        QMainWindow* main = window.delegate().window();
        QWidget* bar = main->findChild<QWidget*>(QStringLiteral("topBar"));
        QVERIFY(bar);
        // 550 px, or where the compact top bar needs more, that much: the window gets no
        // narrower.
        const int narrowest = main->centralWidget()->minimumWidth();
        // The window's minimum lies between 550 and 640 px, and asked widths below it are clamped.
        QVERIFY2(narrowest >= 550 && narrowest <= 640, qPrintable(QString::number(narrowest)));
        for (int asked : {500, 550, 600, 650, 700, 760, 900})
        {
            // An asked 500 px gives the minimum, so the expected width is the larger of the two.
            const int width = std::max(asked, narrowest);
            main->resize(asked, 400);
            // The width is polled until the resize reaches the central widget; pending events are
            // then run so the bar is laid out again.
            QTRY_COMPARE(main->centralWidget()->width(), width);
            QCoreApplication::processEvents();
            const QString at = QStringLiteral("%1 px").arg(width);
            QList<QWidget*> controls;
            // Only the bar's visible direct children count as controls; hidden ones hold no place
            // to check.
            for (QWidget* child : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (child->isVisible())
                    controls << child;
            // At least five controls must show in every mode, or the overlap checks below would
            // prove little.
            QVERIFY(controls.size() >= 5);
            for (int i = 0; i < controls.size(); ++i)
            {
                const QRect a = controls[i]->geometry();
                QVERIFY2(bar->rect().contains(a), qPrintable(at + ": " + controls[i]->objectName() + " leaves the bar"));
                // Each pair is compared once, with j starting after i.
                for (int j = i + 1; j < controls.size(); ++j)
                    QVERIFY2(!a.intersects(controls[j]->geometry()),
                             qPrintable(at + ": " + controls[i]->objectName() + " over " + controls[j]->objectName()));
                if (auto* field = qobject_cast<QLineEdit*>(controls[i]))
                    QVERIFY2(field->fontMetrics().horizontalAdvance(field->text()) + 8 <= field->width(),
                             qPrintable(at + ": the field's text is cut"));
                if (auto* label = qobject_cast<QLabel*>(controls[i]))
                    QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                             qPrintable(at + ": " + label->objectName() + " cut"));
            }
            // The two fade pop-ups stay told apart, and the time keeps its unit.
            for (const char* name : {"fadeInLabel", "fadeOutLabel"})
            {
                auto* label = bar->findChild<QLabel*>(QString::fromLatin1(name));
                QVERIFY2(label && label->isVisible() && !label->text().isEmpty(),
                         qPrintable(at + ": " + QString::fromLatin1(name) + " is gone"));
            }
            if (mode == kTimeMode)
                QVERIFY2(bar->findChild<QLabel*>(QStringLiteral("m_SplitFieldLabel"))->isVisible(),
                         qPrintable(at + ": the unit is gone"));
            // The mode pop-up gets the room for its title before anything grows.
            auto* modePopUp = bar->findChild<CustomPopUpCell*>(QStringLiteral("m_pSplitMode"));
            // shownTitle must equal the current item's text, so the title is not cut short.
            QVERIFY2(modePopUp->shownTitle() == modePopUp->currentText(),
                     qPrintable(at + ": the mode shows \"" + modePopUp->shownTitle() + "\""));
            if (mode == kTimeMode)
                bar->grab().save(QDir::current().filePath(QStringLiteral("top-bar-%1.png").arg(width)));
        }
    }

    void unitLabelIsNamedByWhatItShows_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("unit");
        QTest::newRow("count") << int(kCountMode) << "parts";
        QTest::newRow("size") << int(kSizeMode) << "MB";
        QTest::newRow("time") << int(kTimeMode) << "hh:mm:ss";
    }
    void unitLabelIsNamedByWhatItShows()
    {
        QFETCH(int, mode);
        QFETCH(QString, unit);
        MainWindowHarness window;
        QVERIFY(window.delegate().openFile(m_Tone20, nullptr));
        chooseMode(window, kSilenceMode);  // from another mode's unit
        chooseMode(window, mode);
        auto* label = control<QLabel>(window, "m_SplitFieldLabel");
        QCOMPARE(label->text(), unit);
        // Its accessible name must equal the text it shows.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), unit);
    }
};

QTEST_MAIN(TopBarLayoutTest)
#include "TopBarLayoutTest.moc"
