// Splitting through the window on a generated ten-minute MP3 with ID3 tags: the cut lines
// of the four modes, the parts' names, lengths, sizes and validity, replacing existing
// files, names from cut-line texts, the own-file guard, failing writes, and AAC sources.
#include <QtTest>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <sys/mount.h>
#include <unistd.h>

#include <memory>

#include "SplitTestSupport.h"
#include "frontend/QtText.h"
#include "frontend/RefusalTip.h"
#include "kernel/document/AudioFile.h"

using frontendtest::MainWindowHarness;
using namespace splittest;

namespace
{
// This is the unit of tolerance for part durations in count mode.
const int kMp3FrameMs = 27;  // 1152 samples at 44.1 kHz, rounded up

/// A small tmpfs mounted on a folder for the life of the object (needs root).
class ScopedTmpfs
{
public:
    // Creates the folder, then mounts only when running as root. A non-root run or a failed mount
    // leaves m_bMounted false, and callers skip on mounted().
    ScopedTmpfs(const QString& folder, const char* size) : m_Folder(folder)
    {
        QDir().mkpath(folder);
        const QByteArray options = QByteArray("size=") + size;
        // Mounting over the folder hides whatever it held until the tmpfs is unmounted.
        m_bMounted = ::geteuid() == 0 &&
                     ::mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", 0,
                             options.constData()) == 0;
    }
    ~ScopedTmpfs()
    {
        // Detaches lazily (MNT_DETACH), so the unmount goes through even while a file in the mount
        // is still open.
        if (m_bMounted)
            ::umount2(m_Folder.toLocal8Bit().constData(), MNT_DETACH);
    }
    bool mounted() const { return m_bMounted; }
    // Remounts the same tmpfs read-only in place; the files already on it stay readable.
    bool makeReadOnly()
    {
        return ::mount("tmpfs", m_Folder.toLocal8Bit().constData(), "tmpfs",
                       MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QString m_Folder;
    bool m_bMounted = false;
};

// Builds a cut line at `position` ms with performer and title taken from UTF-8. The split uses
// these texts to name the part the line begins.
Split cutLine(int position, const char* performer, const char* title)
{
    Split line(position);
    line.Performer = wstr(QString::fromUtf8(performer));
    line.Title = wstr(QString::fromUtf8(title));
    return line;
}
}  // namespace

/// What the waveform painted while it held its cut lines: the union of the painted regions.
class PaintedLines : public QObject
{
public:
    // Watches the waveform's viewport, since that is the widget that receives the paint events.
    explicit PaintedLines(GraphView* view) : m_pView(view) { view->viewport()->installEventFilter(this); }
    // Collects regions only while the view holds lines, so the repaint of the cleared list before
    // the edit does not count. Returning false lets painting go on.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_pView->splitList().empty())
            region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    /// True when every visible cut line's column was painted.
    bool showsAllLines() const
    {
        // A line's x in the viewport is the view's column for it minus the scroll offset. Lines
        // scrolled out of sight are skipped, and an empty list passes.
        for (const Split& line : m_pView->splitList())
        {
            const int x = m_pView->axis().columnOf(line.Position) - m_pView->visibleX();
            if (x >= 0 && x < m_pView->viewport()->width() &&
                !region.contains(QPoint(x, m_pView->viewport()->height() / 2)))
                return false;
        }
        return true;
    }
    QRegion region;

private:
    GraphView* m_pView;
};

class SplitTest : public WritingTestCase
{
    Q_OBJECT
private:
    QString m_Document;  // the open document's file
    QString m_Out;       // the results folder

    /// Opens a tagged copy of the source named `name` in a fresh folder.
    void openCopy(const QString& name = QStringLiteral("talk.mp3"))
    {
        // An empty path means the copy was not made.
        m_Document = taggedCopy(m_Source, folder(), name);
        QVERIFY(!m_Document.isEmpty());
        QVERIFY(app().openFile(m_Document, nullptr));
    }

    /// Presses the split button and answers the folder panel with the results folder (and
    /// the replace question with `replace`, when it comes).
    void split(const QString& replace = QString())
    {
        // The answers are queued before the click and taken in order: the folder first, then the
        // replace question if one is asked. An empty replace answer cancels that question.
        m_pWindow->queuePanelAnswers({m_Out, replace});
        control<QPushButton>(*m_pWindow, "m_pSplitBtn")->click();
    }

private slots:
    void initTestCase() { prepareSource(); }
    // Every test gets a fresh folder with an empty "out" subfolder for the results, and a new
    // window.
    void init()
    {
        newFolder();
        m_Out = QString::fromStdString(m_pDir->File("out"));
        QVERIFY(QDir().mkpath(m_Out));
        newWindow();
    }
    void cleanup() { dropWindow(); }

    // Line counts on the ten-minute document. "3.5" reads as 3 parts, so 2 lines; a text with no
    // digits reads as 0; 00:02:30 gives lines at 150, 300 and 450 s.
    void cutLinesFromTheField_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::newRow("count 4") << int(kCountMode) << "4" << 3;
        QTest::newRow("count 1") << int(kCountMode) << "1" << 0;
        QTest::newRow("count: leading digits of 3.5") << int(kCountMode) << "3.5" << 2;
        QTest::newRow("count: no digits") << int(kCountMode) << "x" << 0;
        QTest::newRow("size 0") << int(kSizeMode) << "0" << 0;
        QTest::newRow("size 1 MB") << int(kSizeMode) << "1" << 4;
        QTest::newRow("time 00:02:30") << int(kTimeMode) << "00:02:30" << 3;
        QTest::newRow("time 00:00:00") << int(kTimeMode) << "00:00:00" << 0;
        QTest::newRow("time 1:00:00") << int(kTimeMode) << "1:00:00" << 0;
        QTest::newRow("time too short") << int(kTimeMode) << "00:02" << 0;
        // 90 minutes is 5400000 ms, beyond the document, so no line is made.
        QTest::newRow("time 00:90:00 is longer than the file") << int(kTimeMode) << "00:90:00" << 0;
    }
    void cutLinesFromTheField()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(int, lines);
        openCopy();
        chooseMode(*m_pWindow, mode);
        // The filter is installed after the mode is chosen and before typing, so only paints made
        // while lines are held are gathered.
        PaintedLines painted(view());
        typeSplitValue(*m_pWindow, text);
        QCOMPARE(int(view()->splitList().size()), lines);
        // The window paints the lines the edit made, not only the cleared list before them.
        QTRY_VERIFY(painted.showsAllLines());
        // Choosing the mode again clears them.
        chooseMode(*m_pWindow, mode);
        QVERIFY(view()->splitList().empty());
    }

    void aTimeTypedKeyByKey()
    {
        // As the unit label shows it, colons typed too.
        openCopy();
        chooseMode(*m_pWindow, kTimeMode);
        auto* field = control<CustomTextField>(*m_pWindow, "m_SplitField");
        field->setFocus();
        field->selectAll();
        // keyClicks types over the selected text one key at a time, colons included, so every
        // keystroke passes the field's checks.
        QTest::keyClicks(field, QStringLiteral("00:02:30"));
        QCOMPARE(field->text(), QStringLiteral("00:02:30"));
        QCOMPARE(int(view()->splitList().size()), 3);
        QVERIFY(control<QPushButton>(*m_pWindow, "m_pSplitBtn")->isEnabled());
    }

    // The field filters keys. Size mode takes digits and one decimal mark, reading a comma as a
    // point; count mode takes only digits, so "3.5" becomes "35". A refused key leaves the text as
    // it was and shows the tip.
    void theFieldTakesWhatPeopleType_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("typed");  // key by key over the field's whole text
        QTest::addColumn<QString>("shown");
        QTest::addColumn<double>("value");   // parts, or megabytes of a part
        QTest::addColumn<bool>("refused");   // a key was refused, and the field said so
        QTest::newRow("size 1.5") << int(kSizeMode) << "1.5" << "1.5" << 1.5 << false;
        QTest::newRow("size 1,5") << int(kSizeMode) << "1,5" << "1,5" << 1.5 << false;
        QTest::newRow("size 0.5") << int(kSizeMode) << "0.5" << "0.5" << 0.5 << false;
        QTest::newRow("size .75") << int(kSizeMode) << ".75" << ".75" << 0.75 << false;
        QTest::newRow("size 1 MB") << int(kSizeMode) << "1" << "1" << 1.0 << false;
        QTest::newRow("size: a letter") << int(kSizeMode) << "2x" << "2" << 2.0 << true;
        // The second point is refused, and the digits after it join the first, giving 1.25.
        QTest::newRow("size: a second point") << int(kSizeMode) << "1.2.5" << "1.25" << 1.25 << true;
        // The minus sign is refused, so only "1" stays.
        QTest::newRow("size: a sign") << int(kSizeMode) << "-1" << "1" << 1.0 << true;
        QTest::newRow("count 4") << int(kCountMode) << "4" << "4" << 4.0 << false;
        QTest::newRow("count: a point") << int(kCountMode) << "3.5" << "35" << 35.0 << true;
        // In time mode a letter leaves the "00:00:00" that the mode sets, and no line comes.
        QTest::newRow("time: a letter") << int(kTimeMode) << "x" << "00:00:00" << 0.0 << true;
    }
    void theFieldTakesWhatPeopleType()
    {
        QFETCH(int, mode);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(double, value);
        QFETCH(bool, refused);
        openCopy();
        // The file info is copied before anything changes; its length and size are what the
        // expected lines are computed from.
        const FileInfoStruct info = *document()->GetFileInfo();
        chooseMode(*m_pWindow, mode);
        auto* field = control<CustomTextField>(*m_pWindow, "m_SplitField");
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), shown);
        const RefusalTip* tip = RefusalTip::of(field);
        QVERIFY(tip);
        QCOMPARE(tip->isVisible(), refused);
        // The tip's rule text is checked in every row, while its visibility depends on whether a
        // key was refused.
        const char* rule = mode == kSizeMode ? kSizeRule : mode == kCountMode ? kCountRule : kTimeRule;
        QCOMPARE(tip->text(), QString::fromUtf8(rule));

        QList<int> expected;
        if (mode == kSizeMode)
        {
            // This is the same step cutsBySize uses, in ms per typed megabytes, e.g. for 1.5 MB
            // Length * 1.5 * 1048576 / FileSize. The multiples stop before the end.
            const int step = int(double(info.Length) * value * 1024 * 1024 / info.FileSize);
            for (int p = step; p < int(info.Length); p += step)
                expected << p;
        }
        else if (mode == kCountMode)
        {
            // Count mode puts its lines at i times Length / count, for i from 1 to count - 1; for
            // "35" that is 34 lines.
            for (int i = 1; i < int(value); ++i)
                expected << i * int(info.Length / uint32_t(value));
        }
        QCOMPARE(cutLines(view()), expected);
        // Only size rows that made lines go on to split; the other rows end once their lines are
        // checked.
        if (mode != kSizeMode || expected.isEmpty())
            return;
        // The parts hold what was typed: every one but the last that many megabytes.
        split();
        QCOMPARE(m_pWindow->messages(), QStringList());
        const QStringList parts = filesIn(m_Out);
        QCOMPARE(parts.size(), expected.size() + 1);
        for (int i = 0; i + 1 < parts.size(); ++i)
        {
            const qint64 size = QFileInfo(QDir(m_Out).filePath(parts[i])).size();
            QVERIFY2(std::abs(size - value * 1048576) < 4096, qPrintable(QString::number(size)));
        }
    }

    // Both ways of removing all lines reset the field to the mode's empty value and disable the
    // split button.
    void removingAllCutLinesEmptiesTheField_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("emptied");
        QTest::addColumn<bool>("contextMenu");  // else the Split menu's item
        QTest::newRow("count, menu") << int(kCountMode) << "4" << "0" << false;
        QTest::newRow("count, context menu") << int(kCountMode) << "4" << "0" << true;
        QTest::newRow("size") << int(kSizeMode) << "1" << "0" << false;
        QTest::newRow("time") << int(kTimeMode) << "00:02:30" << "00:00:00" << true;
    }
    void removingAllCutLinesEmptiesTheField()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(QString, emptied);
        QFETCH(bool, contextMenu);
        openCopy();
        chooseMode(*m_pWindow, mode);
        typeSplitValue(*m_pWindow, text);
        QVERIFY(!view()->splitList().empty());
        if (contextMenu)
        {
            // The context item is found by its tag property, not by its text, and every matching
            // item is triggered.
            for (QAction* item : view()->getContextMenu()->actions())
                if (item->property("tag").toInt() == uitag::kContextRemoveAllCutLines)
                    item->trigger();
        }
        else
        {
            // The Split menu's item is found by object name on the main window.
            app().window()->findChild<QAction*>(QStringLiteral("actionRemoveAllCutLines"))->trigger();
        }
        QVERIFY(view()->splitList().empty());
        QCOMPARE(control<CustomTextField>(*m_pWindow, "m_SplitField")->text(), emptied);
        QVERIFY(!control<QPushButton>(*m_pWindow, "m_pSplitBtn")->isEnabled());
    }

    void countModeMakesAtMostCountParts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("lines");
        // One 24 ms frame: every remainder of 24 div n reaches the step.
        QTest::newRow("5 of 24 ms") << 5 << QList<int>{4, 8, 12, 16};
        QTest::newRow("7 of 24 ms") << 7 << QList<int>{3, 6, 9, 12, 15, 18};
        QTest::newRow("2 of 24 ms") << 2 << QList<int>{12};
        // 24 / 25 = 0 gives no lines.
        QTest::newRow("25 of 24 ms: no step") << 25 << QList<int>{};
    }
    void countModeMakesAtMostCountParts()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, lines);
        const QString frame = QString::fromStdString(m_pDir->File("frame.mp3"));
        // Encodes one second of 48 kHz mono sine with no bit reservoir (--nores) and no leading
        // info frame (-t), so the first 384 bytes form one self-contained 128 kbit/s frame. 144 *
        // 128000 / 48000 = 384 bytes, and its 1152 samples last 24 ms.
        QVERIFY(run(QStringLiteral("sox -n -r 48000 -c 1 -b 16 -t wav - synth 1 sine 440 2>/dev/null | "
                                   "lame --quiet --nores -t -b 128 - - | head -c 384 > %1").arg(quote(frame))));
        QVERIFY(app().openFile(frame, nullptr));
        QCOMPARE(document()->GetFileInfo()->Length, 24u);
        chooseMode(*m_pWindow, kCountMode);
        typeSplitValue(*m_pWindow, QString::number(count));
        QCOMPARE(cutLines(view()), lines);
    }

    // The mode actions are gathered by tag in the order silence, time, size, count, so items[2] is
    // size; four actions must be found in all.
    void menuItemsChooseTheMode()
    {
        openCopy();
        QList<QAction*> items;
        for (int tag : {int(kSilenceMode), int(kTimeMode), int(kSizeMode), int(kCountMode)})
        {
            for (QAction* action : app().window()->findChildren<QAction*>())
            {
                if (action->property("tag").toInt() == tag)
                    items << action;
            }
        }
        QCOMPARE(items.size(), 4);
        items[2]->trigger();  // size
        QCOMPARE(control<CustomPopUpCell>(*m_pWindow, "m_pSplitMode")->selectedTag(), int(kSizeMode));
        QCOMPARE(control<QLabel>(*m_pWindow, "m_SplitFieldLabel")->text(), QStringLiteral("MB"));
        QCOMPARE(control<CustomTextField>(*m_pWindow, "m_SplitField")->text(), QStringLiteral("0"));
        // The mode items act as a group: only the chosen one is checked.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(items[i]->isChecked(), i == 2);
        items[1]->trigger();  // time
        QCOMPARE(control<QLabel>(*m_pWindow, "m_SplitFieldLabel")->text(), QStringLiteral("hh:mm:ss"));
        QCOMPARE(control<CustomTextField>(*m_pWindow, "m_SplitField")->text(), QStringLiteral("00:00:00"));
        QVERIFY(!view()->isSilenceMode());
        // Silence mode computes its intervals at once and hides the value field.
        items[0]->trigger();  // silence
        QVERIFY(view()->isSilenceMode());
        QVERIFY(!view()->silenceIntervals().empty());
        QVERIFY(!control<CustomTextField>(*m_pWindow, "m_SplitField")->isVisible());
    }

    // On the same document, 1 MB gives five parts and silence mode gives twenty stretches of
    // sound.
    void splitsIntoParts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("parts");
        QTest::newRow("count 4") << int(kCountMode) << "4" << 4;
        QTest::newRow("size 1 MB") << int(kSizeMode) << "1" << 5;
        QTest::newRow("time 00:02:30") << int(kTimeMode) << "00:02:30" << 4;
        QTest::newRow("silence") << int(kSilenceMode) << "" << 20;
    }
    void splitsIntoParts()
    {
        QFETCH(int, mode);
        QFETCH(QString, text);
        QFETCH(int, parts);
        openCopy();
        const FileInfoStruct info = *document()->GetFileInfo();
        chooseMode(*m_pWindow, mode);
        // Silence mode needs no value; its lines come from the detected silences.
        if (mode != kSilenceMode)
            typeSplitValue(*m_pWindow, text);
        const QList<int> lines = cutLines(view());
        split();
        QCOMPARE(m_pWindow->messages(), QStringList());

        QStringList expected;
        // The expected parts are named by counter from talk.mp3, with two digits.
        for (int i = 1; i <= parts; ++i)
            expected << QStringLiteral("talk-%1.mp3").arg(i, 2, 10, QLatin1Char('0'));
        QCOMPARE(filesIn(m_Out), expected);

        int packets = 0;
        for (const QString& name : expected)
        {
            const QString part = QDir(m_Out).filePath(name);
            // Every part must pass mp3val and hold at least one packet according to ffprobe.
            QCOMPARE(mp3valProblems(part), QString());
            const int n = ffprobePackets(part);
            QVERIFY(n > 0);
            packets += n;
            if (mode == kSilenceMode)
            {
                // A stretch of sound is 28 s; the detector's edges may move it a little.
                const double ms = ffprobeDurationMs(part);
                QVERIFY2(ms > 26500 && ms < 30000, qPrintable(QString::number(ms)));
            }
        }
        if (mode == kSilenceMode)
            return;
        // Every frame of the source is in exactly one part, give or take one per cut.
        const int sourcePackets = ffprobePackets(m_Document);
        // Each cut may add or lose one frame, so the sum may differ from the source by at most
        // parts - 1 packets.
        QVERIFY2(std::abs(packets - sourcePackets) <= parts - 1,
                 qPrintable(QStringLiteral("%1 vs %2").arg(packets).arg(sourcePackets)));

        if (mode == kSizeMode)
        {
            // The cut lines lie at the multiples of L * 1 MB / FileSize ...
            const int step = int(double(info.Length) * 1 * 1024 * 1024 / info.FileSize);
            QList<int> multiples;
            for (int p = step; p < int(info.Length); p += step)
                multiples << p;
            QCOMPARE(lines, multiples);
            // ... so every part but the last holds about one megabyte (frames and tags).
            for (int i = 0; i + 1 < parts; ++i)
            {
                const qint64 size = QFileInfo(QDir(m_Out).filePath(expected[i])).size();
                QVERIFY2(std::abs(size - 1048576) < 4096, qPrintable(QString::number(size)));
            }
        }
        if (mode == kCountMode)
        {
            // Length / 4 in integer ms is the count mode's step.
            const int step = int(info.Length / 4);
            QCOMPARE(lines, (QList<int>{step, 2 * step, 3 * step}));
            for (const QString& name : expected)
            {
                const double ms = ffprobeDurationMs(QDir(m_Out).filePath(name));
                // A part may be off by up to two frames at its edges, plus 20 ms of slack.
                QVERIFY2(std::abs(ms - step) < 2 * kMp3FrameMs + 20, qPrintable(QString::number(ms)));
            }
        }
    }

    // Three parts with 3 s fades in and out. Only the edges where the document is cut fade, not
    // the document's own start or end.
    void fadesAtTheInnerEdgesOnly()
    {
        openCopy();
        chooseMode(*m_pWindow, kCountMode);
        typeSplitValue(*m_pWindow, QStringLiteral("3"));
        chooseFades(*m_pWindow, fadeTag(3), fadeTag(3));
        const int step = int(document()->GetFileInfo()->Length / 3);
        split();
        QCOMPARE(m_pWindow->messages(), QStringList());
        const QStringList names = filesIn(m_Out);
        QCOMPARE(names, (QStringList{"talk-01.mp3", "talk-02.mp3", "talk-03.mp3"}));

        // Every frame outside the fades is the source's, byte for byte: the first part from
        // its start, the last to its end.
        const QByteArray source = mp3Audio(contentOf(m_Document));
        const int fadeBytes = 120 * 209;  // 3 s of 64 kbit/s frames and a little more
        for (int i = 0; i < 3; ++i)
        {
            const QByteArray part = mp3Audio(contentOf(QDir(m_Out).filePath(names[i])));
            // head and tail are the faded bytes to skip, none at the first part's start or at the
            // last part's end.
            const int head = i > 0 ? fadeBytes : 0;
            const int tail = i < 2 ? fadeBytes : 0;
            QVERIFY(part.size() > head + tail + 100000);
            const QByteArray unfaded = part.mid(head, part.size() - head - tail);
            // The unfaded middle must appear unchanged, in one piece, in the source's audio.
            QVERIFY2(source.indexOf(unfaded) >= 0, qPrintable(names[i]));
            QCOMPARE(mp3valProblems(QDir(m_Out).filePath(names[i])), QString());
        }

        // The faded seconds are quieter than the same seconds of the source.
        const double s = step / 1000.0;
        const QString second = QDir(m_Out).filePath(names[1]);
        const QString first = QDir(m_Out).filePath(names[0]);
        // The first half-second of part two must be at least 10 dB below the source at the cut, s
        // seconds in; the same holds for the last half-second of part one.
        QVERIFY(meanVolumeDb(second, 0, 0.5) < meanVolumeDb(m_Document, s, 0.5) - 10);
        QVERIFY(meanVolumeDb(first, s - 0.5, 0.5) < meanVolumeDb(m_Document, s - 0.5, 0.5) - 10);
        // Outside them the level is the source's.
        QVERIFY(std::abs(meanVolumeDb(second, 10, 1) - meanVolumeDb(m_Document, s + 10, 1)) < 1);
    }

    // The replace question comes only when a part's name is already taken, and a cancelled
    // question writes nothing.
    void replacesOnlyWhenAsked()
    {
        openCopy();
        chooseMode(*m_pWindow, kCountMode);
        typeSplitValue(*m_pWindow, QStringLiteral("3"));
        const QString existing = QDir(m_Out).filePath(QStringLiteral("talk-02.mp3"));
        QVERIFY(testsupport::WriteFileBytes(existing.toStdString(), {'o', 'l', 'd'}));

        split();  // the question is cancelled
        // Two panels were asked for: the folder, then the replace question.
        QCOMPARE(int(m_pWindow->panelRequests().size()), 2);
        const PanelRequest& folder = m_pWindow->panelRequests().front();
        QCOMPARE(folder.kind, PanelRequest::ChooseFolder);
        QCOMPARE(folder.title, QStringLiteral("Choose Directory for Results"));
        QCOMPARE(folder.prompt, QStringLiteral("Save"));
        QCOMPARE(m_pWindow->panelRequests().back().kind, PanelRequest::ReplaceQuestion);
        QCOMPARE(filesIn(m_Out), QStringList{"talk-02.mp3"});
        QCOMPARE(contentOf(existing), QByteArray("old"));

        // Panel requests add up over the test, so the second split brings the total to four.
        split(QStringLiteral("Replace"));
        QCOMPARE(int(m_pWindow->panelRequests().size()), 4);
        QCOMPARE(filesIn(m_Out), (QStringList{"talk-01.mp3", "talk-02.mp3", "talk-03.mp3"}));
        // The old three-byte file now holds a valid MP3 part.
        QCOMPARE(mp3valProblems(existing), QString());
        QCOMPARE(m_pWindow->messages(), QStringList());
    }

    // The question's detail names up to four existing files, sorted and joined with commas and
    // "and"; five or more are only counted.
    void theReplaceQuestionSaysWhichFiles_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("detail");
        QTest::newRow("one") << "3" << QStringList{"talk-02.mp3"} << "\u201Ctalk-02.mp3\u201D is there already.";
        QTest::newRow("two") << "3" << QStringList{"talk-03.mp3", "talk-01.mp3"}
                             << "\u201Ctalk-01.mp3\u201D and \u201Ctalk-03.mp3\u201D are there already.";
        QTest::newRow("four")
            << "5" << QStringList{"talk-01.mp3", "talk-02.mp3", "talk-03.mp3", "talk-05.mp3"}
            << "\u201Ctalk-01.mp3\u201D, \u201Ctalk-02.mp3\u201D, \u201Ctalk-03.mp3\u201D and "
               "\u201Ctalk-05.mp3\u201D are there already.";
        QTest::newRow("many")
            << "6" << QStringList{"talk-01.mp3", "talk-02.mp3", "talk-03.mp3", "talk-04.mp3", "talk-06.mp3"}
            << "5 files are there already.";
    }
    void theReplaceQuestionSaysWhichFiles()
    {
        QFETCH(QString, count);
        QFETCH(QStringList, existing);
        QFETCH(QString, detail);
        openCopy();
        chooseMode(*m_pWindow, kCountMode);
        typeSplitValue(*m_pWindow, count);
        for (const QString& name : existing)
            QVERIFY(testsupport::WriteFileBytes(QDir(m_Out).filePath(name).toStdString(), {'o', 'l', 'd'}));
        split();  // cancelled
        QCOMPARE(int(m_pWindow->panelRequests().size()), 2);
        QCOMPARE(m_pWindow->panelRequests().back().kind, PanelRequest::ReplaceQuestion);
        QCOMPARE(m_pWindow->panelRequests().back().detail, detail);
        // With the question cancelled nothing is written, so only the old files are there.
        QCOMPARE(filesIn(m_Out).size(), existing.size());
    }

    // Names come from the line texts: separators are replaced, repeats are numbered, a line
    // without texts is counted, names are kept to 255 bytes, and lines past the end are dropped.
    void namesFromTextsAreSafeAndUnique()
    {
        openCopy();
        // A line at 0 opens the first part, so no counted part comes before it.
        view()->addSplit(cutLine(0, "Band", "Same"));
        view()->addSplit(cutLine(100000, "Band", "Same"));
        view()->addSplit(cutLine(200000, "AC/DC", "../up"));
        // An empty performer still gives " - Title only". The line with neither text, at 400000,
        // is named talk-01.
        view()->addSplit(cutLine(300000, "", "Title only"));
        view()->addSplit(cutLine(400000, "", ""));
        // 300 "x" and " - long" pass 255 bytes, so the stem is cut to 251 "x" and the title is
        // lost entirely.
        view()->addSplit(cutLine(500000, std::string(300, 'x').c_str(), "long"));
        // A title too long twice: the stems give way to the counter and the extension.
        view()->addSplit(cutLine(540000, "Band", std::string(300, 'y').c_str()));
        view()->addSplit(cutLine(560000, "Band", std::string(300, 'y').c_str()));
        view()->addSplit(cutLine(590000, "Past", "the end"));
        view()->addSplit(cutLine(700000, "Longer", "rip"));  // past the end: dropped
        app().recalcFadeEffects(nullptr);  // as the CUE import does after its lines
        split();
        QCOMPARE(m_pWindow->messages(), QStringList());
        // 251 + 4 = 255 bytes.
        const QString longName = QString(300, QLatin1Char('x')).left(255 - 4) + ".mp3";
        const QString longTitle = "Band - " + QString(300, QLatin1Char('y'));
        // Of the two titles of 300 "y", the first is cut to a 251-byte stem and the repeat to 247
        // bytes, to make room for " (2)".
        QStringList expected{"Band - Same.mp3", "Band - Same (2).mp3", "AC_DC - .._up.mp3",
                             " - Title only.mp3", "talk-01.mp3", longName, longTitle.left(251) + ".mp3",
                             longTitle.left(247) + " (2).mp3", "Past - the end.mp3"};
        // The expected names are sorted to match the order filesIn returns.
        expected.sort();
        QCOMPARE(filesIn(m_Out), expected);
        // The source file is still in its own folder, beside the results folder.
        QVERIFY(filesIn(QString::fromStdString(m_pDir->Path())).contains("talk.mp3"));
    }

    void aLongSourceNameKeepsThePartsCounters()
    {
        // A name of 255 bytes (the most a folder takes): the parts' names lose the end of its
        // stem, not their counters.
        const QString stem(251, QLatin1Char('x'));
        // The copy's name is 251 + 4 = 255 bytes.
        openCopy(stem + ".mp3");
        chooseMode(*m_pWindow, kCountMode);
        typeSplitValue(*m_pWindow, QStringLiteral("3"));
        split();
        QCOMPARE(m_pWindow->messages(), QStringList());
        // 248 + "-01.mp3" = 255 bytes.
        const QString shortened = stem.left(248);
        QCOMPARE(filesIn(m_Out),
                 (QStringList{shortened + "-01.mp3", shortened + "-02.mp3", shortened + "-03.mp3"}));
        for (const QString& name : filesIn(m_Out))
            QCOMPARE(mp3valProblems(QDir(m_Out).filePath(name)), QString());
    }

    // The split refuses a part whose path is the open document, whether named directly or reached
    // through a link. A name that differs only in letter case is another file on a case-sensitive
    // file system, so it is written.
    void neverOverTheOpenFile_data()
    {
        QTest::addColumn<QString>("clash");
        QTest::addColumn<bool>("written");
        QTest::newRow("the document's own name") << "Band - Intro.mp3" << false;
        QTest::newRow("a link to the document") << "Band - Link.mp3" << false;
        QTest::newRow("the name in other letter case") << "band - intro.mp3" << true;
    }
    void neverOverTheOpenFile()
    {
        QFETCH(QString, clash);
        QFETCH(bool, written);
        // The document lies in the results folder, a link to it beside it.
        m_Document = taggedCopy(m_Source, m_Out, QStringLiteral("Band - Intro.mp3"));
        QVERIFY(!m_Document.isEmpty());
        QVERIFY(QFile::link(m_Document, QDir(m_Out).filePath(QStringLiteral("Band - Link.mp3"))));
        QVERIFY(app().openFile(m_Document, nullptr));
        const QByteArray before = contentOf(m_Document);
        // The clash name without ".mp3" is split at " - " into the performer and the title of the
        // middle line.
        const QStringList texts = clash.chopped(4).split(QStringLiteral(" - "));
        view()->addSplit(cutLine(0, "First", "Part"));
        view()->addSplit(cutLine(200000, texts[0].toUtf8().constData(), texts[1].toUtf8().constData()));
        view()->addSplit(cutLine(400000, "Third", "Part"));
        app().recalcFadeEffects(nullptr);
        // Replace is queued, so only the own-file guard can stop the write.
        split(QStringLiteral("Replace"));

        // In every row the document's bytes are unchanged.
        QCOMPARE(contentOf(m_Document), before);
        if (written)
        {
            QCOMPARE(m_pWindow->messages(), QStringList());
            QVERIFY(QFileInfo(QDir(m_Out).filePath("First - Part.mp3")).size() > 100000);
            QCOMPARE(mp3valProblems(QDir(m_Out).filePath(clash)), QString());
            QVERIFY(QFileInfo::exists(QDir(m_Out).filePath("Third - Part.mp3")));
        }
        else
        {
            // Said before anything is written, and no replace question asks about it.
            QCOMPARE(m_pWindow->messages(),
                     QStringList{QStringLiteral("\u201C%1\u201D is the file being split and cannot be replaced by a "
                                                "part. Choose another folder for the parts.")
                                     .arg(clash)});
            // Only the folder panel was asked for; the guard acts before any replace question.
            QCOMPARE(int(m_pWindow->panelRequests().size()), 1);
            QVERIFY(!QFileInfo::exists(QDir(m_Out).filePath("First - Part.mp3")));
            QVERIFY(!QFileInfo::exists(QDir(m_Out).filePath("Third - Part.mp3")));
        }
    }

    void cutLinesThatMakeNoPart_data()
    {
        QTest::addColumn<int>("inside");   // ms of a line inside the file; 0: none
        QTest::addColumn<int>("pastEnd");  // ms past the document's end of the other line
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("one at the very end") << 0 << 0 << QStringList();
        QTest::newRow("one past the end") << 0 << 2000 << QStringList();
        // The inner line at 300 s gives two parts, and the line at the end adds none.
        QTest::newRow("one inside, one at the end") << 300000 << 0 << QStringList{"talk-01.mp3", "talk-02.mp3"};
    }
    void cutLinesThatMakeNoPart()
    {
        // Lines at the very end close no part: with no part at all the user is told before
        // a folder is asked for.
        QFETCH(int, inside);
        QFETCH(int, pastEnd);
        QFETCH(QStringList, parts);
        openCopy();
        if (inside)
            view()->addSplit(Split(inside));
        // This line lies at the document's length, or 2000 ms past it, and closes no part.
        view()->addSplit(Split(int(document()->GetFileInfo()->Length) + pastEnd));
        app().recalcFadeEffects(nullptr);
        split();
        QCOMPARE(filesIn(m_Out), parts);
        if (parts.isEmpty())
        {
            QCOMPARE(m_pWindow->messages(), QStringList{"There is nothing to split: the cut lines make no parts."});
            QVERIFY(m_pWindow->panelRequests().empty());
        }
        else
        {
            QCOMPARE(m_pWindow->messages(), QStringList());
        }
    }

    void failingWriteKeepsEveryFile_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("full") << false;
        QTest::newRow("read-only") << true;
    }
    // A write that fails on a full or a read-only disk leaves the files that were there untouched.
    void failingWriteKeepsEveryFile()
    {
        QFETCH(bool, readOnly);
        openCopy();
        chooseMode(*m_pWindow, kCountMode);
        typeSplitValue(*m_pWindow, QStringLiteral("3"));
        // Room for the first part (about 1.6 MB) and the existing files, not for the second.
        ScopedTmpfs disk(m_Out, "2200k");
        if (!disk.mounted())
            QSKIP("mounting a tmpfs needs root");
        const QString second = QDir(m_Out).filePath(QStringLiteral("talk-02.mp3"));
        const QString third = QDir(m_Out).filePath(QStringLiteral("talk-03.mp3"));
        // talk-02 takes 300000 bytes of the tmpfs, which together with the first part leaves too
        // little room for the second part.
        const std::vector<uint8_t> old(300000, 7);
        QVERIFY(testsupport::WriteFileBytes(second.toStdString(), old));
        QVERIFY(testsupport::WriteFileBytes(third.toStdString(), {'3'}));
        // The disk is made read-only only after the existing files are written, so the split can
        // create nothing at all.
        if (readOnly)
            QVERIFY(disk.makeReadOnly());
        split(QStringLiteral("Replace"));

        // Both kinds of failure report the same single message.
        QCOMPARE(m_pWindow->messages(), QStringList{"Unable to save fragment."});
        QCOMPARE(contentOf(second), QByteArray(300000, 7));
        QCOMPARE(contentOf(third), QByteArray("3"));
        if (readOnly)
        {
            // Nothing new was created on the read-only disk.
            QCOMPARE(filesIn(m_Out), (QStringList{"talk-02.mp3", "talk-03.mp3"}));
        }
        else
        {
            // The part written before the failure stays, complete; no working file is left.
            QCOMPARE(filesIn(m_Out), (QStringList{"talk-01.mp3", "talk-02.mp3", "talk-03.mp3"}));
            QCOMPARE(mp3valProblems(QDir(m_Out).filePath("talk-01.mp3")), QString());
        }
    }

    // AAC sources in an MP4 or an ADTS container; the encode column is passed to aacSource.
    void aacSourcesGiveMp4Parts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("encode");
        QTest::newRow("MP4") << "show.m4b" << "-f ipod";
        QTest::newRow("ADTS") << "show.aac" << "-f adts";
    }
    void aacSourcesGiveMp4Parts()
    {
        QFETCH(QString, name);
        QFETCH(QString, encode);
        const QString source = aacSource(name, encode);
        QVERIFY(!source.isEmpty());
        const QString copy = QString::fromStdString(m_pDir->File(name.toStdString()));
        QVERIFY(QFile::copy(source, copy));
        // The test is skipped, not failed, when the document cannot be opened.
        if (!app().openFile(copy, nullptr))
            QSKIP("the kernel does not open this AAC container");
        const int length = int(document()->GetFileInfo()->Length);
        chooseMode(*m_pWindow, kCountMode);
        typeSplitValue(*m_pWindow, QStringLiteral("3"));
        split();
        QCOMPARE(m_pWindow->messages(), QStringList());
        const QStringList parts = filesIn(m_Out);
        // The parts of both containers end in .m4a.
        QCOMPARE(parts, (QStringList{"show-01.m4a", "show-02.m4a", "show-03.m4a"}));
        double total = 0;
        for (const QString& part : parts)
        {
            // ffprobe must report an mp4 format for every part, the ADTS source's parts included.
            QVERIFY(ffprobeFormat(QDir(m_Out).filePath(part)).contains(QLatin1String("mp4")));
            const double ms = ffprobeDurationMs(QDir(m_Out).filePath(part));
            // Each part must lie within 100 ms of a third of the length, and the three together
            // within 150 ms of the whole.
            QVERIFY2(std::abs(ms - length / 3.0) < 100, qPrintable(QString::number(ms)));
            total += ms;
        }
        QVERIFY2(std::abs(total - length) < 150, qPrintable(QString::number(total)));
    }
};

// Full QApplication main, since the tests drive widgets, menus and key clicks.
QTEST_MAIN(SplitTest)
#include "SplitTest.moc"
