// The overwrite rules of the split time "hh:mm:ss", case by case.
#include <QtTest>

#include "frontend/TimeFormatter.h"

class TimeFormatterTest : public QObject
{
    Q_OBJECT
private slots:
    void rules_data()
    {
        QTest::addColumn<QString>("original");
        QTest::addColumn<int>("origLocation");
        QTest::addColumn<int>("origLength");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<int>("proposedLocation");
        QTest::addColumn<QString>("result");  // null: refused
        QTest::addColumn<int>("resultLocation");
        const QString t = "00:00:00";
        // A typed digit overwrites the digit at the caret instead of being inserted: the proposal
        // is one character longer, the result keeps eight characters, and the caret sits after the
        // new digit.
        QTest::newRow("digit at 0") << t << 0 << 0 << "100:00:00" << 1 << "10:00:00" << 1;
        // A digit typed just before a colon skips the colon: the 5 takes the first minute digit at
        // index 3, and the caret lands at 4.
        QTest::newRow("digit before a colon") << t << 2 << 0 << "005:00:00" << 3 << "00:50:00" << 4;
        QTest::newRow("digit before the second colon") << "12:34:56" << 5 << 0 << "12:347:56" << 6
                                                         << "12:34:76" << 7;
        // At index 8 no digit is left to overwrite, so the proposal is refused.
        QTest::newRow("digit at the end") << t << 8 << 0 << "00:00:001" << 9 << QString() << 0;
        // A typed colon changes no digit; it only moves the caret past the next colon, here from 0
        // to 3.
        QTest::newRow("colon at a digit: caret past the next colon") << "12:34:56" << 0 << 0 << ":12:34:56"
                                                                      << 1 << "12:34:56" << 3;
        QTest::newRow("colon before a colon: caret past it") << "12:34:56" << 2 << 0 << "12::34:56" << 3
                                                              << "12:34:56" << 3;
        QTest::newRow("colon before the second colon") << "12:34:56" << 5 << 0 << "12:34::56" << 6
                                                        << "12:34:56" << 6;
        // In the seconds no colon follows, so a colon typed there is refused.
        QTest::newRow("colon in the seconds: nothing") << "12:34:56" << 6 << 0 << "12:34::56" << 7
                                                        << QString() << 0;
        QTest::newRow("colon over a selection: no digit goes") << "12:34:56" << 0 << 8 << ":" << 1
                                                                << "12:34:56" << 3;
        QTest::newRow("letter") << t << 0 << 0 << "a00:00:00" << 1 << QString() << 0;
        QTest::newRow("minus sign") << t << 3 << 0 << "00:-00:00" << 4 << QString() << 0;
        // Two digits at once do not form a whole time, so the paste is refused.
        QTest::newRow("two at once (a paste): refused") << t << 0 << 0 << "1200:00:00" << 2 << QString() << 0;
        QTest::newRow("a whole time pasted over all") << "10:00:00" << 0 << 8 << "12:34:56" << 8 << "12:34:56" << 8;
        // The eight characters inserted at the caret, from index 3 to 11, form a valid time; they
        // replace the whole text, and the caret goes to its end.
        QTest::newRow("a whole time pasted at the caret") << t << 3 << 0 << "00:12:34:5600:00" << 11
                                                          << "12:34:56" << 8;
        // A pasted time is checked too, and 60 minutes is out of range.
        QTest::newRow("a pasted time with 60 minutes") << t << 0 << 8 << "00:60:00" << 8 << QString() << 0;
        QTest::newRow("pasted digits without colons") << t << 0 << 0 << "12345600:00:00" << 6 << QString() << 0;
        QTest::newRow("a pasted time and more") << t << 0 << 8 << "12:34:567" << 9 << QString() << 0;
        // With "34" selected, the typed 7 overwrites the 3 and the 4 is kept.
        QTest::newRow("typed over a selection") << "12:34:56" << 3 << 2 << "12:7:56" << 4 << "12:74:56" << 4;
        QTest::newRow("all selected and deleted") << "12:34:56" << 0 << 8 << "" << 0 << t << 0;
        // Deleted digits turn to zeros while the colon stays: deleting "2:3" from index 1 gives
        // "10:04:56".
        QTest::newRow("deleted range with a colon") << "12:34:56" << 1 << 3 << "14:56" << 1 << "10:04:56" << 1;
        QTest::newRow("shorter without a deleted range") << "12:34:56" << 3 << 0 << "12:3456" << 2 << QString() << 0;
        QTest::newRow("caret past the proposal") << t << 0 << 0 << "100:00:00" << 12 << QString() << 0;
    }
    void rules()
    {
        QFETCH(QString, original);
        QFETCH(int, origLocation);
        QFETCH(int, origLength);
        QFETCH(QString, proposed);
        QFETCH(int, proposedLocation);
        QFETCH(QString, result);
        QFETCH(int, resultLocation);
        TimeFormatter f;
        // The outputs start as a non-null string and -1, so a refusal is seen only if the
        // formatter itself writes a null string.
        QString got = "x";
        int gotLocation = -1;
        // Every row expects false: a replacement comes back through the outputs, and a refusal
        // comes back as a null string.
        QVERIFY(!f.isPartialStringValid(proposed, proposedLocation, original, origLocation, origLength,
                                        got, gotLocation));
        QCOMPARE(got.isNull(), result.isNull());
        if (!result.isNull())
        {
            QCOMPARE(got, result);
            QCOMPARE(gotLocation, resultLocation);
        }
    }
    void nullProposalIsTaken()
    {
        TimeFormatter f;
        QString got;
        int location = 0;
        // A null proposal, unlike every row above, is taken as it is.
        QVERIFY(f.isPartialStringValid(QString(), 0, "00:00:00", 0, 0, got, location));
    }
};

QTEST_GUILESS_MAIN(TimeFormatterTest)
#include "TimeFormatterTest.moc"
