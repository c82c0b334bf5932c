// Decoding a CUE sheet's bytes as rippers write them, and parsing the text into tracks.
#include <QtTest>

#include <string>

#include "base/StringConversions.h"
#include "frontend/CueSheetText.h"

// libcue loses the disc it was building when a sheet has a syntax error.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this hook at startup; each line of the returned text is one suppression,
    // and this one matches any leak whose stack passes through libcue.so.
    return "leak:libcue.so\n";
}

namespace
{
// The sheet literals are taken as the UTF-8 bytes that the decode rows expect back.
std::string Utf8(const char* text)
{
    return std::string(text);
}

// The UTF-8 text in another encoding (iconv name), with an optional byte-order mark first.
std::string Encoded(const std::string& utf8, const char* encoding, const std::string& bom = {})
{
    std::string out;
    // When the conversion fails, the result is empty and carries no BOM, so that row compares
    // empty input against the expected text and fails.
    if (!ConvertEncoding(encoding, "UTF-8", utf8, out))
        return std::string();
    return bom + out;
}

// The sheet has CRLF line ends, a pregap INDEX 00 on track 2, and a track-level PERFORMER and REM
// DATE on track 3, which parsesRipperSheet checks one by one.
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

// The sheet has bare LF line ends and a curly apostrophe and an em dash, which Windows-1252 has
// but ISO-8859-1 lacks.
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
            // The length is passed explicitly because UTF-16 and UTF-32 input holds NUL bytes that
            // a C-string copy would cut off.
            QTest::newRow(name) << QByteArray(in.data(), int(in.size()))
                                << QByteArray(out.data(), int(out.size()));
        };
        // UTF-8 input comes back byte for byte, CRLF line ends included, so decoding does not
        // rewrite line breaks.
        row("UTF-8 as it is", ru, ru);
        row("UTF-8 BOM dropped", "\xEF\xBB\xBF" + fr, fr);
        row("UTF-16LE with BOM", Encoded(ru, "UTF-16LE", "\xFF\xFE"), ru);
        row("UTF-16BE with BOM", Encoded(fr, "UTF-16BE", "\xFE\xFF"), fr);
        // The std::string length constructor is needed because the BOM itself contains NULs.
        row("UTF-32LE with BOM", Encoded(ru, "UTF-32LE", std::string("\xFF\xFE\0\0", 4)), ru);
        row("UTF-32BE with BOM", Encoded(fr, "UTF-32BE", std::string("\0\0\xFE\xFF", 4)), fr);
        // With no mark to go by, the decoder must recognise UTF-16 from the bytes alone.
        row("UTF-16LE without BOM", Encoded(ru, "UTF-16LE"), ru);
        row("UTF-16BE without BOM", Encoded(fr, "UTF-16BE"), fr);
        row("Windows-1251", Encoded(ru, "WINDOWS-1251"), ru);
        // uchardet calls this one ISO-8859-1; its quotes and dash are Windows-1252's.
        row("Windows-1252", Encoded(fr, "WINDOWS-1252"), fr);
        // Text that does not end in a line break gets a single "\n" appended, while text that
        // already ends in one keeps it unchanged.
        row("last line gets its line break", "TITLE \"x\"", "TITLE \"x\"\n");
        // Empty input and a lone BOM both give empty output, so the line break is only added when
        // there is text.
        row("no bytes", "", "");
        row("only a BOM", "\xEF\xBB\xBF", "");
        // Five bytes: a BOM, the unit for A, and a single B byte that cannot form a unit, so B
        // becomes U+FFFD, followed by the appended line break.
        row("UTF-16 cut in a character: the stray byte is U+FFFD",
            std::string("\xFF\xFE" "A\0B", 5), "A\xEF\xBF\xBD\n");
    }
    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, text);
        // The size is given so that NUL bytes inside UTF-16/32 input reach Decode.
        const std::string decoded =
            CueSheetText::Decode(std::string(bytes.constData(), size_t(bytes.size())));
        QCOMPARE(QByteArray(decoded.data(), int(decoded.size())), text);
    }

    // Short sheets as rippers write them, in the code page of the ripper's system; uchardet
    // alone takes several for ISO-8859-2, -6, -10, -15 or Windows-1252.
    void decodesShortSheets_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QString>("performer");
        QTest::addColumn<QString>("title");
        auto row = [](const char* name, const char* encoding, const char* performer, const char* title) {
            QTest::newRow(name) << QByteArray(encoding) << QString::fromUtf8(performer)
                                << QString::fromUtf8(title);
        };
        row("German", "WINDOWS-1252", "Künstler", "Lied");
        row("German taken for Mac Central European", "WINDOWS-1252", "Günther", "");
        row("German umlauts", "WINDOWS-1252", "Herbert Grönemeyer", "Der Weg");
        row("German sharp s", "WINDOWS-1252", "Rammstein", "Engel für Straße");
        row("German heavy", "WINDOWS-1252", "Motörhead", "Ace of Spades");
        row("French", "WINDOWS-1252", "Édith Piaf", "Non, je ne regrette rien");
        row("French quotes", "WINDOWS-1252", "Céline Dion", "Pour que tu m’aimes encore");
        row("Spanish", "WINDOWS-1252", "Ñu", "Año");
        row("Spanish marks", "WINDOWS-1252", "Maná", "¿Dónde jugarán los niños?");
        row("Icelandic", "WINDOWS-1252", "Sigur Rós", "Ágætis byrjun");
        row("Norwegian", "WINDOWS-1252", "Kari Bremnes", "Søvnløs");
        row("Norwegian capital", "WINDOWS-1252", "Åge Aleksandersen", "Lys og varme");
        row("Swedish", "WINDOWS-1252", "Thåström", "Släpp dom fria");
        row("Russian", "WINDOWS-1251", "Кино", "Война");
        row("Russian taken for Arabic", "WINDOWS-1251", "Кино", "");
        row("Russian longer", "WINDOWS-1251", "Ария", "Герой асфальта");
        row("Japanese", "SHIFT_JIS", "椎名林檎", "ここでキスして");
        row("Japanese taken for Western", "SHIFT_JIS", "椎名林檎", "");
        row("Japanese longer", "SHIFT_JIS", "坂本龍一", "戦場のメリークリスマス");
    }
    void decodesShortSheets()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QString, performer);
        QFETCH(QString, title);
        // Rows with an empty title leave out the TITLE line. That gives the shortest sheets, where
        // detection has the fewest bytes to judge by, and the expected track title is empty.
        const std::string titleLine = title.isEmpty() ? "" : "    TITLE \"" + title.toStdString() + "\"\r\n";
        const std::string sheet = "PERFORMER \"" + performer.toStdString() + "\"\r\nFILE \"a.mp3\" MP3\r\n"
                                  "  TRACK 01 AUDIO\r\n" + titleLine + "    INDEX 01 00:00:00\r\n";
        CueSheetText::Disc disc;
        // This is a round trip: the UTF-8 sheet is converted into the row's code page, decoded
        // back, and then parsed.
        QVERIFY(CueSheetText::Parse(CueSheetText::Decode(Encoded(sheet, encoding.constData())), disc));
        QCOMPARE(QString::fromStdString(disc.Performer), performer);
        QCOMPARE(int(disc.Tracks.size()), 1);
        QCOMPARE(QString::fromStdString(disc.Tracks[0].Title), title);
    }

    // A sheet with one unit that is no character is read with U+FFFD for it, and its tracks
    // are all there.
    void decodesAroundOneBadUnit_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("performer");
        QTest::addColumn<QString>("firstTitle");
        const std::string sheet = "PERFORMER \"Björk\"\r\nFILE \"a.mp3\" MP3\r\n"
                                  "  TRACK 01 AUDIO\r\n    TITLE \"Jóga\"\r\n    INDEX 01 00:00:00\r\n"
                                  "  TRACK 02 AUDIO\r\n    TITLE \"Bachelorette\"\r\n    INDEX 01 05:05:00\r\n";
        auto row = [](const char* name, const std::string& bytes, const char* performer, const char* title) {
            QTest::newRow(name) << QByteArray(bytes.data(), int(bytes.size())) << QString::fromUtf8(performer)
                                << QString::fromUtf8(title);
        };
        // The sheet in UTF-16LE with its BOM serves as the base for the first and third rows.
        const std::string le = Encoded(sheet, "UTF-16LE", "\xFF\xFE");
        // Appending one byte leaves the length odd, so the last byte cannot form a unit.
        row("UTF-16 with a stray byte at its end", le + "\x0A", "Björk", "Jóga");
        row("UTF-16 without BOM with a stray byte", Encoded(sheet, "UTF-16LE") + "\x0A", "Björk", "Jóga");
        std::string lone = le;
        const size_t o = lone.find(std::string("\xF3\0", 2));  // the ó of Jóga
        lone.replace(o, 2, std::string("\x00\xD8", 2));       // a lone high surrogate
        // Only the ó turns into U+FFFD; the J and "ga" around it decode normally.
        row("UTF-16 with a lone surrogate", lone, "Björk", "J\xEF\xBF\xBD" "ga");
        std::string latin = Encoded(sheet, "WINDOWS-1252");
        // The first "ga\"" is the end of Jóga, so the NUL lands inside track 1's title.
        latin.insert(latin.find("ga\""), std::string("\0", 1));
        // The ó still decodes as Windows-1252 while the NUL becomes U+FFFD, so one bad byte does
        // not change the detected code page.
        row("NUL inside a Latin-1 title", latin, "Björk", "Jó\xEF\xBF\xBD" "ga");
        std::string utf8 = sheet;
        // The stray lead byte goes into track 2's title, so track 1's title must come through
        // untouched.
        utf8.insert(utf8.find("Bachelorette"), "\xC3");
        row("UTF-8 with a stray lead byte", utf8, "Björk", "Jóga");
    }
    void decodesAroundOneBadUnit()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, performer);
        QFETCH(QString, firstTitle);
        CueSheetText::Disc disc;
        QVERIFY(CueSheetText::Parse(CueSheetText::Decode(std::string(bytes.constData(), size_t(bytes.size()))), disc));
        QCOMPARE(QString::fromStdString(disc.Performer), performer);
        // Both tracks survive the bad unit; none is dropped or merged.
        QCOMPARE(int(disc.Tracks.size()), 2);
        QCOMPARE(QString::fromStdString(disc.Tracks[0].Title), firstTitle);
        QCOMPARE(QString::fromStdString(disc.Tracks[0].FileName), QStringLiteral("a.mp3"));
        // Times count 75 frames per second, so INDEX 01 05:05:00 is 5·60·75 + 5·75 = 22500 + 375 =
        // 22875 frames.
        QCOMPARE(disc.Tracks[1].Start, 5L * 60 * 75 + 5 * 75);
    }

    void parsesRipperSheet()
    {
        CueSheetText::Disc disc;
        QVERIFY(CueSheetText::Parse(CueSheetText::Decode(Encoded(kRussianSheet, "WINDOWS-1251")),
                                    disc));
        QCOMPARE(QString::fromStdString(disc.Title), QStringLiteral("Группа крови"));
        QCOMPARE(QString::fromStdString(disc.Performer), QStringLiteral("Кино"));
        // The disc date comes from the top-level REM DATE line.
        QCOMPARE(QString::fromStdString(disc.Date), QStringLiteral("1988"));
        QCOMPARE(int(disc.Tracks.size()), 3);
        const CueSheetText::Track& second = disc.Tracks[1];
        QVERIFY(second.HasFile);
        QCOMPARE(QString::fromStdString(second.FileName), QStringLiteral("Кино - Группа крови.mp3"));
        // 04:45:00 is 18000 + 3375 = 21375 frames; the 04:43:20 of INDEX 00 is not used as the
        // start.
        QCOMPARE(second.Start, 4L * 60 * 75 + 45 * 75);  // INDEX 01, not the pregap's 00
        QCOMPARE(QString::fromStdString(second.Title), QStringLiteral("Закрой за мной дверь, я ухожу"));
        // Track 2 has no PERFORMER or REM DATE of its own, and the disc's values are not copied
        // down into it.
        QVERIFY(second.Performer.empty());
        QVERIFY(second.Date.empty());
        const CueSheetText::Track& third = disc.Tracks[2];
        // 08:50:10 gives 36000 + 3750 + 10 = 39760 frames, with the last field counted in frames.
        QCOMPARE(third.Start, 8L * 60 * 75 + 50 * 75 + 10);
        QCOMPARE(QString::fromStdString(third.Performer), QStringLiteral("Виктор Цой"));
        QCOMPARE(QString::fromStdString(third.Date), QStringLiteral("1987"));
    }

    // A track's number is its TRACK line's, which the parser does not keep.
    void tracksKeepTheirSheetNumbers()
    {
        CueSheetText::Disc disc;
        // The numbers are read as written, even with a leading zero, a tab indent, and a CRLF line
        // mixed among LF lines.
        QVERIFY(CueSheetText::Parse("FILE \"a.mp3\" MP3\n  TRACK 05 AUDIO\n    INDEX 01 00:00:00\n"
                                    "\tTRACK 6 AUDIO\r\n    INDEX 01 00:30:00\n",
                                    disc));
        QCOMPARE(int(disc.Tracks.size()), 2);
        QCOMPARE(disc.Tracks[0].Number, 5);
        QCOMPARE(disc.Tracks[1].Number, 6);
    }

    void refusesWhatIsNoSheet_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("words") << QByteArray("this is not a sheet\n");
        // This text has a FILE line but no TRACK line.
        QTest::newRow("no tracks") << QByteArray("REM DATE 2001\nTITLE \"x\"\nFILE \"a.mp3\" MP3\n");
        // An INDEX line that comes before any TRACK line makes the sheet fail.
        QTest::newRow("index without track")
            << QByteArray("FILE \"a.mp3\" MP3\n  INDEX 01 00:00:00\n");
    }
    void refusesWhatIsNoSheet()
    {
        QFETCH(QByteArray, text);
        CueSheetText::Disc disc;
        // The title is set beforehand to show that a failed parse clears the disc rather than
        // leaving old or partial data in it.
        disc.Title = "left over";
        QVERIFY(!CueSheetText::Parse(text.toStdString(), disc));
        QVERIFY(disc.Title.empty());
        QVERIFY(disc.Tracks.empty());
    }
};

// No QApplication is created, since these tests only decode and parse strings.
QTEST_APPLESS_MAIN(CueSheetTextTest)
#include "CueSheetTextTest.moc"
