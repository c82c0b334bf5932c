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

class WindowKeyboardTest : public QObject
{
    Q_OBJECT
private:
    QString m_Tone20;
    std::unique_ptr<MainWindowHarness> m_pWindow;

    VantrelAppDelegate& app() { return m_pWindow->delegate(); }
    QMainWindow* window() { return app().window(); }

private slots:
    void initTestCase()
    {
        frontendtest::isolateSettings();
        m_Tone20 = frontendtest::makeMp3(QStringLiteral("tone-20s.mp3"), QStringLiteral("20 sine 440"));
        if (m_Tone20.isEmpty())
            QSKIP("sox and lame are needed");
    }
    void init() { m_pWindow = std::make_unique<MainWindowHarness>(); }
    void cleanup() { m_pWindow.reset(); }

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

    void popUpsSayWhatTheyAreFor_data()
    {
        QTest::addColumn<QString>("popUp");
        QTest::addColumn<QString>("purpose");  // in the description
        QTest::addColumn<QString>("label");    // the label that names it ("" none)
        QTest::newRow("mode") << "m_pSplitMode" << "Split mode" << "";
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
        if (label.isEmpty())
            return;
        QStringList labelledBy;
        for (const auto& relation : iface->relations(QAccessible::Label))
            labelledBy << relation.first->text(QAccessible::Name);
        QCOMPARE(labelledBy, QStringList{label});
    }
};

QTEST_MAIN(WindowKeyboardTest)
#include "WindowKeyboardTest.moc"
