// The rating prompt's once-per-version, after-three-days rule over a test settings scope and
// an injected clock, and what its buttons do.
#include <QtTest>

#include <QDesktopServices>
#include <QDialog>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>

#include "frontend/RateController.h"
#include "frontend/UserDefaults.h"

/// Receives the addresses QDesktopServices would open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Every address handed to open(), in order.
    QList<QUrl> urls;
public slots:
    // The slot's name is the method string passed to QDesktopServices::setUrlHandler.
    void open(const QUrl& url) { urls << url; }
};

class RateControllerTest : public QObject
{
    Q_OBJECT
private:
    // Seconds, returned by the clock that prepare() installs; tests move it forward by hand.
    double m_dNow = 0;
    // Shows of the panel counted by eventFilter.
    int m_nShown = 0;
    // Object name of the button eventFilter clicks; the pointed-to text must outlive the offers.
    const char* m_ButtonToPress = "noThanksBtn";

    static QSettings settings() { return UserDefaults::open(); }

    /// Every time the panel shows, it is counted and answered with m_ButtonToPress.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
        {
            ++m_nShown;
            // The named button must exist in the panel; its click is queued.
            auto* button = watched->findChild<QPushButton*>(QLatin1String(m_ButtonToPress));
            // Queued with a 0 ms timer, so the click runs once the panel's modal loop is
            // processing events, not during the Show event itself.
            QTimer::singleShot(0, button, [button] { button->click(); });
        }
        // Returns false so the panel still handles its own Show event.
        return false;
    }

    void prepare(RateController& rate, const QString& version)
    {
        rate.setClock([this] { return m_dNow; });
        rate.setVersion(version);
        rate.panel()->installEventFilter(this);
    }

private slots:
    void initTestCase()
    {
        // Keeps the settings used by UserDefaults out of the user's real locations.
        QStandardPaths::setTestModeEnabled(true);
    }
    void init()
    {
        // Starts every test with no recorded version, start time or shown flag.
        settings().clear();
        m_nShown = 0;
        m_dNow = 1.7e9;
        m_ButtonToPress = "noThanksBtn";
    }

    void firstCallRecordsTheVersion()
    {
        RateController rate(nullptr);
        prepare(rate, "1.2");
        rate.offerRateApp();
        QCOMPARE(m_nShown, 0);
        QCOMPARE(settings().value("ASO").toBool(), false);
        QCOMPARE(settings().value("AppVer").toString(), QString("1.2"));
        // The first call only records the start time; it never shows the panel.
        QCOMPARE(settings().value("FSD").toDouble(), m_dNow);
    }

    void noOfferWithinThreeDays_data()
    {
        QTest::addColumn<double>("later");
        QTest::newRow("a day") << 86400.0;
        // 259200 s is exactly three days: the rule needs strictly more than that.
        QTest::newRow("exactly three days") << 259200.0;
    }
    void noOfferWithinThreeDays()
    {
        QFETCH(double, later);
        RateController rate(nullptr);
        prepare(rate, "1.2");
        rate.offerRateApp();
        const double first = m_dNow;
        m_dNow += later;
        rate.offerRateApp();
        QCOMPARE(m_nShown, 0);
        // Later calls within the period keep the first recorded time.
        QCOMPARE(settings().value("FSD").toDouble(), first);
        QCOMPARE(settings().value("ASO").toBool(), false);
        QCOMPARE(settings().value("AppVer").toString(), QString("1.2"));
    }

    void offeredOnceAfterThreeDays()
    {
        RateController rate(nullptr);
        prepare(rate, "1.2");
        rate.offerRateApp();
        const double first = m_dNow;
        // Half a second past three days, the first time the panel is allowed.
        m_dNow += 259200.5;
        rate.offerRateApp();  // runs the panel modally; the filter answers it
        QCOMPARE(m_nShown, 1);
        QVERIFY(!rate.panel()->isVisible());
        QCOMPARE(settings().value("ASO").toBool(), true);
        // Once ASO is true, no later call shows the panel again for this version, even a million
        // seconds later.
        m_dNow += 1e6;
        rate.offerRateApp();
        QCOMPARE(m_nShown, 1);
        QCOMPARE(settings().value("FSD").toDouble(), first);
        QCOMPARE(settings().value("ASO").toBool(), true);
    }

    void newVersionStartsOver()
    {
        {
            RateController rate(nullptr);
            prepare(rate, "1.2");
            rate.offerRateApp();
            m_dNow += 300000;
            rate.offerRateApp();
            QCOMPARE(m_nShown, 1);
        }
        RateController rate(nullptr);
        prepare(rate, "1.3");
        m_dNow += 1000;
        // The first call with a new version only resets the record: it does not show the panel,
        // though the old start time is long past.
        rate.offerRateApp();
        QCOMPARE(m_nShown, 1);
        QCOMPARE(settings().value("ASO").toBool(), false);
        QCOMPARE(settings().value("AppVer").toString(), QString("1.3"));
        QCOMPARE(settings().value("FSD").toDouble(), m_dNow);
        // Exactly three days from the reset, so still no panel; one more second allows it.
        m_dNow += 259200;
        rate.offerRateApp();
        QCOMPARE(m_nShown, 1);  // three days of the new version not over yet
        m_dNow += 1;
        rate.offerRateApp();
        QCOMPARE(m_nShown, 2);
    }

    void buttons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("opened");
        // With no RateAppURL setting, the rate button only closes the panel and opens nothing.
        QTest::newRow("rate, no address: only closes") << "rateBtn" << "" << 0;
        QTest::newRow("rate opens the store page") << "rateBtn" << "https://store.example/quorvel" << 1;
        QTest::newRow("no thanks") << "noThanksBtn" << "https://store.example/quorvel" << 0;
    }
    void buttons()
    {
        QFETCH(QString, button);
        QFETCH(QString, address);
        QFETCH(int, opened);
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        if (!address.isEmpty())
            settings().setValue("RateAppURL", address);
        // `name` stays alive for the rest of the test, which is what m_ButtonToPress needs.
        const QByteArray name = button.toLatin1();
        m_ButtonToPress = name.constData();
        RateController rate(nullptr);
        prepare(rate, "2.0");
        rate.offerRateApp();
        m_dNow += 259201;
        rate.offerRateApp();
        // Removed before the checks, so a failed check does not leave the handler installed for
        // later tests.
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(m_nShown, 1);
        QCOMPARE(catcher.urls.size(), opened);
        if (opened)
            QCOMPARE(catcher.urls.front(), QUrl(address));
        QCOMPARE(settings().value("ASO").toBool(), true);
    }

    void closeButtonEndsTheLoop()
    {
        RateController rate(nullptr);
        prepare(rate, "2.0");
        // Without the filter nothing clicks a button; the panel is closed instead by the queued
        // call below.
        rate.panel()->removeEventFilter(this);
        rate.offerRateApp();
        m_dNow += 259201;
        QTimer::singleShot(0, rate.panel(), [&rate] { rate.panel()->close(); });
        rate.offerRateApp();
        QVERIFY(!rate.panel()->isVisible());
        // Closing the panel also ends the offer and counts as shown.
        QCOMPARE(settings().value("ASO").toBool(), true);
    }
};

QTEST_MAIN(RateControllerTest)
#include "RateControllerTest.moc"
