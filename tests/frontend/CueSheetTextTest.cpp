// Decoding a CUE sheet's bytes as rippers write them, and parsing the text into tracks.
#include <QtTest>

#include <string>

#include "base/StringConversions.h"
#include "frontend/CueSheetText.h"

// libcue loses the disc it was building when a sheet has a syntax error.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libcue.so\n";
}

namespace
{
std::string Utf8(const char* text)
{
    return std::string(text);
}

// The UTF-8 text in another encoding (iconv name), with an optional byte-order mark first.
std::string Encoded(const std::string& utf8, const char* encoding, const std::string& bom = {})
{
    std::string out;
    if (!ConvertEncoding(encoding, "UTF-8", utf8, out))
        return std::string();
    return bom + out;
}

const char* const kRussianSheet =
    "REM GENRE Rock\r\n"
    "REM DATE 1988\r\n"
    "REM COMMENT \"ExactAudioCopy v0.99pb5\"\r\n"
    "PERFORMER \"Кино\"\r\n"
    "TITLE \"Группа крови\"\r\n"
    "FILE \"Кино - Группа крови.mp3\" MP3\r\n"
    "  TRACK 01 AUDIO\r\n"
    "    TITLE \"Группа крови\"\r\n"
    "    INDEX 01 00:00:00\r\n"
    "  TRACK 02 AUDIO\r\n"
    "    TITLE \"Закрой за мной дверь, я ухожу\"\r\n"
    "    INDEX 00 04:43:20\r\n"
    "    INDEX 01 04:45:00\r\n"
    "  TRACK 03 AUDIO\r\n"
    "    TITLE \"Война\"\r\n"
    "    PERFORMER \"Виктор Цой\"\r\n"
    "    REM DATE 1987\r\n"
    "    INDEX 01 08:50:10\r\n";

const char* const kFrenchSheet =
    "PERFORMER \"Céline Dion\"\n"
    "TITLE \"D’eux\"\n"
    "FILE \"Céline Dion - D’eux.mp3\" MP3\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"Pour que tu m’aimes encore — été\"\n"
    "    INDEX 01 00:00:00\n";
}  // namespace

class CueSheetTextTest : public QObject
{
    Q_OBJECT
private slots:
    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("text");
        const std::string ru = Utf8(kRussianSheet);
        const std::string fr = Utf8(kFrenchSheet);
        auto row = [](const char* name, const std::string& in, const std::string& out) {
            QTest::newRow(name) << QByteArray(in.data(), int(in.size()))
                                << QByteArray(out.data(), int(out.size()));
        };
        row("UTF-8 as it is", ru, ru);
        row("UTF-8 BOM dropped", "\xEF\xBB\xBF" + fr, fr);
        row("UTF-16LE with BOM", Encoded(ru, "UTF-16LE", "\xFF\xFE"), ru);
        row("UTF-16BE with BOM", Encoded(fr, "UTF-16BE", "\xFE\xFF"), fr);
        row("UTF-32LE with BOM", Encoded(ru, "UTF-32LE", std::string("\xFF\xFE\0\0", 4)), ru);
        row("UTF-32BE with BOM", Encoded(fr, "UTF-32BE", std::string("\0\0\xFE\xFF", 4)), fr);
        row("UTF-16LE without BOM", Encoded(ru, "UTF-16LE"), ru);
        row("UTF-16BE without BOM", Encoded(fr, "UTF-16BE"), fr);
        row("Windows-1251", Encoded(ru, "WINDOWS-1251"), ru);
        // uchardet calls this one ISO-8859-1; its quotes and dash are Windows-1252's.
        row("Windows-1252", Encoded(fr, "WINDOWS-1252"), fr);
        row("last line gets its line break", "TITLE \"x\"", "TITLE \"x\"\n");
        row("no bytes", "", "");
        row("only a BOM", "\xEF\xBB\xBF", "");
        row("UTF-16 cut in a character: raw bytes and CRLF",
            std::string("\xFF\xFE" "A\0B", 5), std::string("\xFF\xFE" "A\0B\r\n", 7));
    }
    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, text);
        const std::string decoded =
            CueSheetText::Decode(std::string(bytes.constData(), size_t(bytes.size())));
        QCOMPARE(QByteArray(decoded.data(), int(decoded.size())), text);
    }

    void parsesRipperSheet()
    {
        CueSheetText::Disc disc;
        QVERIFY(CueSheetText::Parse(CueSheetText::Decode(Encoded(kRussianSheet, "WINDOWS-1251")),
                                    disc));
        QCOMPARE(QString::fromStdString(disc.Title), QStringLiteral("Группа крови"));
        QCOMPARE(QString::fromStdString(disc.Performer), QStringLiteral("Кино"));
        QCOMPARE(QString::fromStdString(disc.Date), QStringLiteral("1988"));
        QCOMPARE(int(disc.Tracks.size()), 3);
        const CueSheetText::Track& second = disc.Tracks[1];
        QVERIFY(second.HasFile);
        QCOMPARE(QString::fromStdString(second.FileName), QStringLiteral("Кино - Группа крови.mp3"));
        QCOMPARE(second.Start, 4L * 60 * 75 + 45 * 75);  // INDEX 01, not the pregap's 00
        QCOMPARE(QString::fromStdString(second.Title), QStringLiteral("Закрой за мной дверь, я ухожу"));
        QVERIFY(second.Performer.empty());
        QVERIFY(second.Date.empty());
        const CueSheetText::Track& third = disc.Tracks[2];
        QCOMPARE(third.Start, 8L * 60 * 75 + 50 * 75 + 10);
        QCOMPARE(QString::fromStdString(third.Performer), QStringLiteral("Виктор Цой"));
        QCOMPARE(QString::fromStdString(third.Date), QStringLiteral("1987"));
    }

    void refusesWhatIsNoSheet_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("words") << QByteArray("this is not a sheet\n");
        QTest::newRow("no tracks") << QByteArray("REM DATE 2001\nTITLE \"x\"\nFILE \"a.mp3\" MP3\n");
        QTest::newRow("index without track")
            << QByteArray("FILE \"a.mp3\" MP3\n  INDEX 01 00:00:00\n");
    }
    void refusesWhatIsNoSheet()
    {
        QFETCH(QByteArray, text);
        CueSheetText::Disc disc;
        disc.Title = "left over";
        QVERIFY(!CueSheetText::Parse(text.toStdString(), disc));
        QVERIFY(disc.Title.empty());
        QVERIFY(disc.Tracks.empty());
    }
};

QTEST_APPLESS_MAIN(CueSheetTextTest)
#include "CueSheetTextTest.moc"
