// The user defaults' scope: a scratch file takes every read and write, the views' included.
#include <QtTest>

#include <QTemporaryDir>

#include "frontend/GraphView.h"
#include "frontend/UserDefaults.h"

class UserDefaultsTest : public QObject
{
    Q_OBJECT
private slots:
    void aScratchScopeTakesReadsAndWrites()
    {
        QTemporaryDir folder;
        const QString a = folder.filePath("a.ini");
        const QString b = folder.filePath("b.ini");
        // Each scratch scope sends every read and write to the given INI file.
        UserDefaults::useScratchScope(a);
        UserDefaults::open().setValue(UserDefaults::kRateVersion, "1.2");
        // kRateVersion is stored under the key "AppVer", which is read back here straight from the
        // file.
        QCOMPARE(QSettings(a, QSettings::IniFormat).value("AppVer").toString(), QString("1.2"));
        UserDefaults::useScratchScope(b);
        // A second file starts empty, and nothing written to a shows through.
        QVERIFY(!UserDefaults::open().contains(UserDefaults::kRateVersion));
        UserDefaults::useScratchScope(a);
        // Going back to a finds the value again, so the scope follows the path.
        QCOMPARE(UserDefaults::open().value(UserDefaults::kRateVersion).toString(), QString("1.2"));
    }

    void theHintsStateIsKeptInTheScope()
    {
        QTemporaryDir folder;
        UserDefaults::useScratchScope(folder.filePath("hint.ini"));
        GraphView view;
        // A new view shows the hint. Hiding it stores 1 under "ShowHelpMsg" in the scope's file.
        QVERIFY(view.showHelpMsg());
        view.hideHelpMsg();
        QVERIFY(!view.showHelpMsg());
        QCOMPARE(QSettings(folder.filePath("hint.ini"), QSettings::IniFormat).value("ShowHelpMsg").toInt(), 1);
        UserDefaults::useScratchScope(folder.filePath("other.ini"));
        // In another scope, a new view shows the hint again.
        QVERIFY(GraphView().showHelpMsg());
    }
};

QTEST_MAIN(UserDefaultsTest)
#include "UserDefaultsTest.moc"
