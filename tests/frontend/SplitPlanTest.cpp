// The split's rules as values, row by row: the number parse, the cut positions of the count,
// size and time modes, the parts from cut lines and silences, and the parts' names.
#include <QtTest>

#include <climits>

#include "base/KVFileType.h"
#include "frontend/SplitPlan.h"

namespace
{
// Copies the cut positions into a QList, so QCOMPARE against the table's QList<int> column can
// print both sides when they differ.
QList<int> toList(const std::vector<int>& cuts)
{
    return QList<int>(cuts.begin(), cuts.end());
}

// "start+length" of each part, separated by blanks.
QString spans(const std::list<SplitFragment>& parts)
{
    QStringList out;
    // An empty list gives an empty string, which is what the rows with no parts expect.
    for (const SplitFragment& f : parts)
        out << QStringLiteral("%1+%2").arg(f.Start).arg(f.Length);
    return out.join(QLatin1Char(' '));
}

// "number/count" of each part, separated by blanks.
QString trackTexts(const std::list<SplitFragment>& parts)
{
    QStringList out;
    // A pregap's Track of -1 shows as "-1/n".
    for (const SplitFragment& f : parts)
        out << QStringLiteral("%1/%2").arg(f.Track).arg(f.TrackCount);
    return out.join(QLatin1Char(' '));
}

// Converts to the std::wstring that SplitPlan's names and fragment texts take.
std::wstring w(const QString& text)
{
    return text.toStdWString();
}
}  // namespace

class SplitPlanTest : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives what leadingInt and leadingDouble read from the start of the same text.
    // Blanks and a sign before the digits are read, anything after the digits is ignored, and a
    // text with no number reads as 0.
    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("integer");
        QTest::addColumn<double>("decimal");
        QTest::newRow("plain") << "12" << 12 << 12.0;
        QTest::newRow("decimal point") << "3.5" << 3 << 3.5;
        // The comma ends the number for both functions, so "3,5" reads as 3. The window's size
        // field still turns "1,5" into 1.5; SplitTest's theFieldTakesWhatPeopleType checks that.
        QTest::newRow("comma is no decimal point") << "3,5" << 3 << 3.0;
        QTest::newRow("blanks and sign") << "  -7x" << -7 << -7.0;
        QTest::newRow("leading point") << ".25" << 0 << 0.25;
        // leadingInt stops at the "e" while leadingDouble reads the exponent, so the two disagree
        // here: 1 against 1000.
        QTest::newRow("exponent") << "1e3" << 1 << 1000.0;
        QTest::newRow("no number") << "abc" << 0 << 0.0;
        QTest::newRow("empty") << "" << 0 << 0.0;
        // An int that overflows is clamped to INT_MAX or INT_MIN, while the double keeps the whole
        // value.
        QTest::newRow("past an int") << "99999999999" << INT_MAX << 99999999999.0;
        QTest::newRow("below an int") << "-99999999999999999999" << INT_MIN << -1e20;
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(int, integer);
        QFETCH(double, decimal);
        QCOMPARE(SplitPlan::leadingInt(text), integer);
        QCOMPARE(SplitPlan::leadingDouble(text), decimal);
    }

    // Count mode cuts at multiples of length / count in integer division. Size mode cuts at
    // multiples of length * megabytes * 1048576 / fileSize, and time mode at multiples of the
    // hh:mm:ss period. A step of 0 ms gives no lines.
    void cuts_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<uint>("length");
        QTest::addColumn<qlonglong>("fileSize");  // bytes, for the size mode
        QTest::addColumn<QString>("value");       // count, megabytes or "hh:mm:ss"
        QTest::addColumn<QList<int>>("cuts");
        QTest::newRow("count: three parts") << "count" << 9000u << 0LL << "3" << QList<int>{3000, 6000};
        // 10000 / 3 = 3333, so the lines fall at 3333 and 6666 and the last part takes 3334 ms.
        QTest::newRow("count: remainder to the last") << "count" << 10000u << 0LL << "3" << QList<int>{3333, 6666};
        QTest::newRow("count: one part, none") << "count" << 9000u << 0LL << "1" << QList<int>{};
        // 5 / 6 = 0 ms per part gives no line at all, not six empty parts.
        QTest::newRow("count: step of 0 ms, none") << "count" << 5u << 0LL << "6" << QList<int>{};
        // 10 / 4 = 2 gives lines at 2, 4 and 6 and a last part of 4 ms.
        QTest::newRow("count: short document, count - 1 lines") << "count" << 10u << 0LL << "4" << QList<int>{2, 4, 6};
        QTest::newRow("count: 1000 ms in three") << "count" << 1000u << 0LL << "3" << QList<int>{333, 666};
        QTest::newRow("count: 1001 ms in four") << "count" << 1001u << 0LL << "4" << QList<int>{250, 500, 750};
        QTest::newRow("count: 5 ms in three") << "count" << 5u << 0LL << "3" << QList<int>{1, 2};
        // 11 / 3 = 3 gives lines at 3 and 6 and a last part of 5 ms. A third line at 9 would make
        // a fourth part, so the lines stop at count - 1.
        QTest::newRow("count: remainder as long as the step") << "count" << 11u << 0LL << "3" << QList<int>{3, 6};
        // 3000 * 1048576 / 3145728 = 1000 ms per megabyte, so the lines fall at 1000 and 2000.
        QTest::newRow("size: 1 MiB of 3 MiB") << "size" << 3000u << 3145728LL << "1" << QList<int>{1000, 2000};
        // A step of 1000 puts its second multiple at 2000, the document's length, and no line is
        // put there.
        QTest::newRow("size: no line at the end") << "size" << 2000u << 2097152LL << "1" << QList<int>{1000};
        QTest::newRow("size: half a MiB") << "size" << 2000u << 2097152LL << "0.5" << QList<int>{500, 1000, 1500};
        // 4 MiB of a 1 MiB file is a step of 8000 ms, past the 2000 ms length.
        QTest::newRow("size: larger than the file") << "size" << 2000u << 1048576LL << "4" << QList<int>{};
        // 1000 * 0.5 * 1048576 / 1073741824 is about 0.49 ms, which truncates to 0 and gives no
        // lines.
        QTest::newRow("size: step under 1 ms") << "size" << 1000u << 1073741824LL << "0.5" << QList<int>{};
        // A file size of 0 and, in the next row, a size of 0 MB both give no lines.
        QTest::newRow("size: empty file") << "size" << 1000u << 0LL << "1" << QList<int>{};
        QTest::newRow("size: zero megabytes") << "size" << 1000u << 1048576LL << "0" << QList<int>{};
        QTest::newRow("time: every minute") << "time" << 150000u << 0LL << "00:01:00" << QList<int>{60000, 120000};
        // Unlike size mode, time mode keeps a line that falls exactly on the length, here 120000.
        // fragmentsFromLines drops such a line, as the "lines at and past the end" row shows.
        QTest::newRow("time: a line at the very end") << "time" << 120000u << 0LL << "00:01:00"
                                                      << QList<int>{60000, 120000};
        // 01:00:05 is 3605000 ms. Its second multiple, 7210000, lies inside 7400000; the third
        // would not.
        QTest::newRow("time: hours and seconds") << "time" << 7400000u << 0LL << "01:00:05"
                                                 << QList<int>{3605000, 7210000};
        QTest::newRow("time: zero") << "time" << 150000u << 0LL << "00:00:00" << QList<int>{};
        // A value shorter than hh:mm:ss, or one with other separators, gives no lines.
        QTest::newRow("time: too short") << "time" << 150000u << 0LL << "00:01:0" << QList<int>{};
        QTest::newRow("time: no colons") << "time" << 150000u << 0LL << "00-01-00" << QList<int>{};
        QTest::newRow("time: longer than the document") << "time" << 50000u << 0LL << "00:01:00" << QList<int>{};
    }
    // The mode column picks which SplitPlan function runs. Count and size values go through
    // leadingInt or leadingDouble first, while cutsByTime takes the text itself.
    void cuts()
    {
        QFETCH(QString, mode);
        QFETCH(uint, length);
        QFETCH(qlonglong, fileSize);
        QFETCH(QString, value);
        QFETCH(QList<int>, cuts);
        std::vector<int> got;
        if (mode == "count")
            got = SplitPlan::cutsByCount(length, SplitPlan::leadingInt(value));
        else if (mode == "size")
            got = SplitPlan::cutsBySize(length, fileSize, SplitPlan::leadingDouble(value));
        else
            got = SplitPlan::cutsByTime(length, value);
        QCOMPARE(toList(got), cuts);
    }

    // Lines are sorted and merged by position, a line at 0 opens no empty part, and lines at or
    // past the length are dropped. With no line inside the document there is no part at all, not
    // one part spanning it.
    void fromLines_data()
    {
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<uint>("length");
        QTest::addColumn<QString>("parts");
        QTest::newRow("two lines") << QList<int>{3000, 6000} << 9000u << "0+3000 3000+3000 6000+3000";
        QTest::newRow("unsorted") << QList<int>{6000, 3000} << 9000u << "0+3000 3000+3000 6000+3000";
        QTest::newRow("line at 0") << QList<int>{0, 4000} << 9000u << "0+4000 4000+5000";
        QTest::newRow("one position twice") << QList<int>{4000, 4000} << 9000u << "0+4000 4000+5000";
        QTest::newRow("lines at and past the end") << QList<int>{4000, 9000, 12000} << 9000u
                                                   << "0+4000 4000+5000";
        QTest::newRow("only past the end") << QList<int>{9000} << 9000u << "";
        QTest::newRow("none") << QList<int>{} << 9000u << "";
    }
    void fromLines()
    {
        QFETCH(QList<int>, lines);
        QFETCH(uint, length);
        QFETCH(QString, parts);
        std::vector<Split> splits;
        for (int position : lines)
            splits.push_back(Split(position));
        QCOMPARE(spans(SplitPlan::fragmentsFromLines(splits, length)), parts);
    }

    // The lines come in unsorted, and two of them share 3000. The part from 3000 takes its texts
    // from "again", the later of the two, so its Album stays empty even though "first" had one.
    // The part before the first line has no line and so no texts.
    void linesGiveTheirTextsToThePartTheyBegin()
    {
        Split second(6000);
        second.Title = L"Second";
        second.Performer = L"Band";
        Split first(3000);
        first.Title = L"First";
        first.Album = L"Album";
        first.Date = L"1999";
        Split again(3000);  // of one position, the last line's texts stand
        again.Title = L"Again";
        const std::list<SplitFragment> parts =
            SplitPlan::fragmentsFromLines({second, first, again}, 9000);
        QCOMPARE(spans(parts), QStringLiteral("0+3000 3000+3000 6000+3000"));
        auto it = parts.begin();
        QVERIFY(it->Title.empty());
        ++it;
        QCOMPARE(QString::fromStdWString(it->Title), QStringLiteral("Again"));
        QVERIFY(it->Album.empty());
        ++it;
        QCOMPARE(QString::fromStdWString(it->Title + L"/" + it->Performer), QStringLiteral("Second/Band"));
    }

    // The parts written together are numbered by their places; a CUE sheet's part keeps its
    // TRACK number and counts the sheet's tracks (no fewer than its number); a part before the
    // sheet's first track (a pregap) has no number (-1). Lines of no sheet count the parts, or
    // the highest number when one is higher.
    void trackNumbers_data()
    {
        // position, track number (0: none), the sheet's track count (0: no sheet), ...
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<QString>("tracks");
        QTest::newRow("cut lines") << QList<int>{3000, 0, 0, 6000, 0, 0} << "1/3 2/3 3/3";
        QTest::newRow("a sheet") << QList<int>{0, 1, 3, 3000, 2, 3, 6000, 3, 3} << "1/3 2/3 3/3";
        // A two-track sheet holding TRACK 05 and 06 gets a count of 6, since the count is never
        // below a part's number.
        QTest::newRow("a sheet of TRACK 05 and 06") << QList<int>{0, 5, 2, 3000, 6, 2} << "5/6 6/6";
        QTest::newRow("numbered lines from 5") << QList<int>{0, 5, 0, 3000, 6, 0, 6000, 7, 0}
                                               << "5/7 6/7 7/7";
        // The sound before the sheet's first track at 2000 is a pregap: it gets -1 and is left out
        // of the count.
        QTest::newRow("a pregap before a sheet's first track") << QList<int>{2000, 1, 2, 6000, 2, 2}
                                                               << "-1/2 1/2 2/2";
        // Without a sheet, the part before the first numbered line is numbered by its place, 1.
        // The count is the three parts, which is above the highest number, 2.
        QTest::newRow("sound before numbered lines") << QList<int>{2000, 1, 0, 6000, 2, 0}
                                                     << "1/3 1/3 2/3";
        // The cut line's part has no TRACK, so it takes its place, 2, while the count stays at the
        // sheet's 2.
        QTest::newRow("a cut line among a sheet's") << QList<int>{0, 1, 2, 3000, 0, 0, 6000, 2, 2}
                                                    << "1/2 2/2 2/2";
    }
    void trackNumbers()
    {
        QFETCH(QList<int>, lines);
        QFETCH(QString, tracks);
        std::vector<Split> splits;
        // The values are read as triples of position, track and count; a trailing incomplete
        // triple is ignored.
        for (int i = 0; i + 2 < lines.size(); i += 3)
        {
            Split line(lines[i]);
            line.Track = lines[i + 1];
            line.TrackCount = lines[i + 2];
            splits.push_back(line);
        }
        // Every row uses a 9000 ms document.
        QCOMPARE(trackTexts(SplitPlan::fragmentsFromLines(splits, 9000)), tracks);
    }
    void silencePartsAreNumbered()
    {
        // Silences at 2000 and 5000, each 1000 ms long, leave three parts, numbered by place and
        // counted.
        QCOMPARE(trackTexts(SplitPlan::fragmentsFromSilences({{2000, 1000}, {5000, 1000}}, 9000)),
                 QStringLiteral("1/3 2/3 3/3"));
    }

    // Parts are the sound between silences. The first part starts at 0 unless a silence starts
    // there, a silence reaching the end leaves no part after it, and silences are clipped to the
    // length.
    void fromSilences_data()
    {
        QTest::addColumn<QList<int>>("silences");  // start, length, start, length ...
        QTest::addColumn<uint>("length");
        QTest::addColumn<QString>("parts");
        QTest::newRow("one inside") << QList<int>{4000, 1000} << 9000u << "0+4000 5000+4000";
        QTest::newRow("at the start") << QList<int>{0, 1000, 5000, 500} << 9000u << "1000+4000 5500+3500";
        QTest::newRow("reaching the end") << QList<int>{4000, 5000} << 9000u << "0+4000";
        QTest::newRow("past the end, clipped") << QList<int>{4000, 1000, 8000, 3000} << 9000u
                                               << "0+4000 5000+3000";
        // Overlapping silences leave no part between them.
        QTest::newRow("overlapping") << QList<int>{2000, 2000, 3000, 2000} << 9000u << "0+2000 6000+3000";
        // Of two silences with the same start only the first is kept, so its 1000 ms length
        // decides that the second part begins at 3000.
        QTest::newRow("of one start, the first stays") << QList<int>{2000, 1000, 2000, 3000} << 9000u
                                                       << "0+2000 3000+6000";
        // A silence wholly past the end cuts nothing, so one part spans the whole document; no
        // silence at all gives no part.
        QTest::newRow("starting past the end") << QList<int>{9500, 100} << 9000u << "0+9000";
        QTest::newRow("none") << QList<int>{} << 9000u << "";
    }
    void fromSilences()
    {
        QFETCH(QList<int>, silences);
        QFETCH(uint, length);
        QFETCH(QString, parts);
        std::vector<std::pair<int, int>> intervals;
        for (int i = 0; i + 1 < silences.size(); i += 2)
            intervals.emplace_back(silences[i], silences[i + 1]);
        // The intervals pass through silencesByStart first, which keeps only the first silence of
        // each start.
        QCOMPARE(spans(SplitPlan::fragmentsFromSilences(SplitPlan::silencesByStart(intervals), length)),
                 parts);
    }

    // safeFileName replaces path separators and NUL with "_". It returns an empty name when only
    // dots or nothing is left with no suffix. It shortens the stem so the UTF-8 name fits 255
    // bytes, and it never cuts the suffix.
    void safeName_data()
    {
        QTest::addColumn<QString>("stem");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("name");  // empty: none
        const QString x250 = QString(250, QLatin1Char('x'));
        QTest::newRow("plain") << "Band - Song" << ".mp3" << "Band - Song.mp3";
        QTest::newRow("separators") << "AC/DC - Up" << ".mp3" << "AC_DC - Up.mp3";
        QTest::newRow("NUL") << QString::fromUtf16(u"a\0b", 3) << ".mp3" << "a_b.mp3";
        QTest::newRow("only a dot") << "." << "" << "";
        QTest::newRow("two dots") << ".." << "" << "";
        QTest::newRow("dots and an extension") << ".." << ".mp3" << "...mp3";
        QTest::newRow("empty") << "" << "" << "";
        // 250 + 4 + 4 = 258 bytes, so the stem loses three "y" to reach 251 + 4 = 255.
        QTest::newRow("stem shortened to 255 bytes") << x250 + "yyyy" << ".mp3" << x250 + "y.mp3";
        QTest::newRow("exactly 255 bytes") << x250 + "y" << ".mp3" << x250 + "y.mp3";
        // "é" takes two UTF-8 bytes, so 130 of them and ".mp3" make 264 bytes. 125 make 250 + 4 =
        // 254, and 126 would make 256.
        QTest::newRow("shortened by whole characters")
            << QString(130, QChar(0x00E9)) << ".mp3" << QString(125, QChar(0x00E9)) + ".mp3";
        // "." and 254 "m" fill all 255 bytes and leave no room for the stem, so no name comes
        // back.
        QTest::newRow("suffix of 255 bytes") << "a" << "." + QString(254, QLatin1Char('m')) << "";
    }
    void safeName()
    {
        QFETCH(QString, stem);
        QFETCH(QString, suffix);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdWString(SplitPlan::safeFileName(w(stem), w(suffix))), name);
    }

    // A part with no texts is named by a counter from the source name; a part with texts is named
    // "Performer - Title". Repeated names get " (2)", " (3)". The counter counts only the counted
    // parts, so "x|y-01" and an empty part can both claim "x - y-01".
    void partNames_data()
    {
        QTest::addColumn<int>("fileType");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QStringList>("texts");  // "Performer|Title" a part; "" for none
        QTest::addColumn<QStringList>("names");
        QTest::newRow("counted") << int(FileTypeMP3) << "talk.mp3" << QStringList{"", "", ""}
                                 << QStringList{"talk-01.mp3", "talk-02.mp3", "talk-03.mp3"};
        QTest::newRow("from texts, twice the same")
            << int(FileTypeMP3) << "talk.mp3" << QStringList{"Band|Same", "Band|Same", "Band|Same"}
            << QStringList{"Band - Same.mp3", "Band - Same (2).mp3", "Band - Same (3).mp3"};
        QTest::newRow("counted meets a text name")
            << int(FileTypeMP3) << "x - y.mp3" << QStringList{"x|y-01", ""}
            << QStringList{"x - y-01.mp3", "x - y-01 (2).mp3"};
        QTest::newRow("text name meets a counted one")
            << int(FileTypeMP3) << "x - y.mp3" << QStringList{"", "x|y-01"}
            << QStringList{"x - y-01.mp3", "x - y-01 (2).mp3"};
        // An AAC source gives .m4a parts whatever its own extension is.
        QTest::newRow("AAC parts are m4a") << int(FileTypeAAC) << "radio.aac" << QStringList{"", "A|B"}
                                           << QStringList{"radio-01.m4a", "A - B.m4a"};
        QTest::newRow("no extension") << int(FileTypeMP3) << "take" << QStringList{""} << QStringList{"take-01"};
        // Only the last dot starts the extension, so "a.b" stays the stem.
        QTest::newRow("a name of several dots") << int(FileTypeMP3) << "a.b.mp3" << QStringList{""}
                                            << QStringList{"a.b-01.mp3"};
        // A source name of 255 bytes: its stem gives way to the counter and the extension.
        const QString x251 = QString(251, QLatin1Char('x'));
        const QString x248 = QString(248, QLatin1Char('x'));
        // 251 bytes of stem plus "-01" and ".mp3" would make 258, so the stem drops to 248.
        QTest::newRow("counted, of a long name")
            << int(FileTypeMP3) << x251 + ".mp3" << QStringList{"", "", ""}
            << QStringList{x248 + "-01.mp3", x248 + "-02.mp3", x248 + "-03.mp3"};
        QTest::newRow("counted, of a long AAC name")
            << int(FileTypeAAC) << x251 + ".aac" << QStringList{""} << QStringList{x248 + "-01.m4a"};
        // "p - x...x" of 255 bytes: a part titled as its first counted name comes first.
        const QString p247 = "p - " + QString(247, QLatin1Char('x'));
        // The text name, "p - " + 244 "x" + "-01", is 251 bytes and equals the counted name of
        // part two, whose stem is cut to 248 bytes. That later part gets " (2)" and loses four
        // more stem bytes to stay at 255.
        QTest::newRow("counted, of a long name, meets a text name")
            << int(FileTypeMP3) << p247 + ".mp3" << QStringList{"p|" + QString(244, QLatin1Char('x')) + "-01", ""}
            << QStringList{p247.left(248) + "-01.mp3", p247.left(244) + "-01 (2).mp3"};
        // "Band - ", 251 "x" and ".mp3" would pass 255 bytes, so the title is cut to 244 "x". The
        // repeat's " (2)" cuts it further, to 240.
        QTest::newRow("from long texts, twice the same")
            << int(FileTypeMP3) << "talk.mp3" << QStringList{"Band|" + x251, "Band|" + x251}
            << QStringList{"Band - " + x251.left(244) + ".mp3", "Band - " + x251.left(240) + " (2).mp3"};
        // 125 "é" and ".mp3" make 254 bytes. "-01" needs three more, so one two-byte character
        // goes.
        QTest::newRow("multibyte stem shortened by whole characters")
            << int(FileTypeMP3) << QString(125, QChar(0x00E9)) + ".mp3" << QStringList{""}
            << QStringList{QString(124, QChar(0x00E9)) + "-01.mp3"};
    }
    void partNames()
    {
        QFETCH(int, fileType);
        QFETCH(QString, fileName);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, names);
        // Each text row becomes one default SplitFragment. A non-empty text splits at its first
        // "|" into Performer and Title.
        std::list<SplitFragment> parts;
        for (const QString& t : texts)
        {
            SplitFragment f;
            if (!t.isEmpty())
            {
                f.Performer = w(t.section(QLatin1Char('|'), 0, 0));
                f.Title = w(t.section(QLatin1Char('|'), 1));
            }
            parts.push_back(f);
        }
        QStringList got;
        for (const std::wstring& name : SplitPlan::partNames(parts, fileType, w(fileName)))
            got << QString::fromStdWString(name);
        QCOMPARE(got, names);
    }

    // The counter is padded to two digits and grows past them. A name made of a leading dot and
    // text counts as having no extension.
    void countedNameHasTwoDigitsAtLeast()
    {
        QCOMPARE(QString::fromStdWString(SplitPlan::countedName(L"a.mp3", FileTypeMP3, 7)),
                 QStringLiteral("a-07.mp3"));
        QCOMPARE(QString::fromStdWString(SplitPlan::countedName(L"a.mp3", FileTypeMP3, 123)),
                 QStringLiteral("a-123.mp3"));
        QCOMPARE(QString::fromStdWString(SplitPlan::countedName(L".hidden", FileTypeMP3, 1)),
                 QStringLiteral(".hidden-01"));
    }
};

// GUI-less main: these tests need only a QCoreApplication, no widgets.
QTEST_GUILESS_MAIN(SplitPlanTest)
#include "SplitPlanTest.moc"
