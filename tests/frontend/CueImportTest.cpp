// Opening CUE sheets as rippers write them: the audio file opens and every track of it gets
// a cut line at its INDEX 01 with the sheet's texts; missing files are asked for once.
#include <QtTest>

#include <memory>

#include "SplitTestSupport.h"
#include "base/StringConversions.h"
#include "frontend/QtText.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"

// libcue loses the disc it was building when a sheet has a syntax error.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this hook for its default suppressions. Each line is one rule, and this
    // one hides any leak whose stack passes through libcue.so.
    return "leak:libcue.so\n";
}

using frontendtest::MainWindowHarness;

namespace
{
/// The sheet's text (UTF-8 with "\n" lines) in the encoding wanted.
QByteArray encode(const QString& text, const QString& encoding)
{
    // "crlf+bom" puts the UTF-8 byte order mark first and turns each "\n" into "\r\n", as the
    // ripper row expects.
    if (encoding == "crlf+bom")
        return "\xEF\xBB\xBF" + text.toUtf8().replace("\n", "\r\n");
    if (encoding == "utf-16")
    {
        std::string out;
        // ConvertEncoding converts from the second-named encoding into the first; its result is
        // not checked here.
        ConvertEncoding("UTF-16LE", "UTF-8", text.toStdString(), out);
        // The little-endian byte order mark FF FE comes before the converted text.
        return QByteArray("\xFF\xFE") + QByteArray(out.data(), int(out.size()));
    }
    if (encoding == "windows-1251")
    {
        std::string out;
        ConvertEncoding("WINDOWS-1251", "UTF-8", text.toStdString(), out);
        // Windows-1251 gets no byte order mark, so the reader must recognise it from the bytes
        // alone.
        return QByteArray(out.data(), int(out.size()));
    }
    // Any other name, "utf-8" included, gives plain UTF-8 without a mark.
    return text.toUtf8();
}

// %1 takes the audio file's name. CUE times are minutes:seconds:frames at 75 frames a second, so
// INDEX 01 00:20:50 is 20 s plus 50/75 s, or 20666.67 ms, which appears as 20666 in kRipperLines.
// Track 3's PERFORMER and REM DATE override the sheet's.
const char* const kRipperSheet =
    "REM GENRE Rock\n"
    "REM DATE 1999\n"
    "REM DISCID 2A0B1C03\n"
    "REM COMMENT \"ExactAudioCopy v1.0b3\"\n"
    "PERFORMER \"Band\"\n"
    "TITLE \"Album\"\n"
    "FILE \"%1\" MP3\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"Eins\"\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    TITLE Zwei\n"
    "    INDEX 00 00:18:00\n"
    "    INDEX 01 00:20:50\n"
    "  TRACK 03 AUDIO\n"
    "    TITLE \"Drei\"\n"
    "    PERFORMER \"Guest\"\n"
    "    REM DATE 2001\n"
    "    INDEX 00 00:39:00\n"
    "    INDEX 01 00:40:00\n";

// Cyrillic texts, so UTF-8, UTF-16 and Windows-1251 give different bytes; INDEX 01 00:30:00 is
// 30000 ms.
const char* const kRussianSheet =
    "REM DATE 1988\n"
    "PERFORMER \"Кино\"\n"
    "TITLE \"Группа крови\"\n"
    "FILE \"%1\" MP3\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"Группа крови\"\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    TITLE \"Закрой за мной дверь\"\n"
    "    INDEX 01 00:30:00\n";

// Each entry is position|title|performer|album|date as lines() writes it. Only INDEX 01 counts, so
// track 3 starts at 40000, not at its pregap at 39000.
const QStringList kRipperLines{"0|Eins|Band|Album|1999", "20666|Zwei|Band|Album|1999",
                               "40000|Drei|Guest|Album|2001"};
const QStringList kRussianLines{"0|Группа крови|Кино|Группа крови|1988",
                                "30000|Закрой за мной дверь|Кино|Группа крови|1988"};
}  // namespace

class CueImportTest : public frontendtest::WindowTestCase
{
    Q_OBJECT
private:
    // The 60 s MP3 made once in initTestCase and copied into each test's folder under the name the
    // row needs.
    QString m_Audio;

    // One entry per cut line in the view, in the view's order, in the format of kRipperLines.
    QStringList lines()
    {
        QStringList result;
        for (const Split& s : m_pWindow->view()->splitList())
            result << QStringLiteral("%1|%2|%3|%4|%5")
                          .arg(s.Position)
                          .arg(qstr(s.Title), qstr(s.Performer), qstr(s.Album), qstr(s.Date));
        return result;
    }

private slots:
    void initTestCase()
    {
        // Settings are isolated before the first window is made.
        frontendtest::isolateSettings();
        // An empty path means the tools were missing, and the whole test case is skipped.
        m_Audio = frontendtest::makeMp3(QStringLiteral("cue-audio-60s.mp3"), QStringLiteral("60 sine 440"));
        if (m_Audio.isEmpty())
            QSKIP("sox and lame are needed");
    }
    void init()
    {
        newFolderAndWindow();
    }
    void cleanup() { dropWindow(); }

    void importsSheets_data()
    {
        QTest::addColumn<QString>("sheet");       // %1: the file name it gives
        QTest::addColumn<QString>("named");       // the file name written in the sheet
        QTest::addColumn<QString>("onDisk");      // the audio file's name in the folder
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("answer");      // the file chosen when asked ("" cancels)
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QStringList>("expected");
        const QString ripper = QString::fromUtf8(kRipperSheet);
        const QString russian = QString::fromUtf8(kRussianSheet);
        // The first rows open without asking, whatever the encoding, the quoting or the letter
        // case of the name.
        QTest::newRow("EAC: CRLF, UTF-8 BOM, REM lines, pregaps")
            << ripper << "Album.mp3" << "Album.mp3" << "crlf+bom" << "" << true << 0 << kRipperLines;
        QTest::newRow("UTF-16") << russian << "Кино.mp3" << "Кино.mp3" << "utf-16" << "" << true << 0
                                << kRussianLines;
        QTest::newRow("Windows-1251") << russian << "Кино.mp3" << "Кино.mp3" << "windows-1251" << ""
                                      << true << 0 << kRussianLines;
        QTest::newRow("unquoted name")
            << QString(ripper).replace("\"%1\"", "%1") << "Album.mp3" << "Album.mp3" << "utf-8" << ""
            << true << 0 << kRipperLines;
        // The sheet says ALBUM.MP3 while the disk has Album.mp3; the file is found without a
        // question.
        QTest::newRow("file in other letter case")
            << ripper << "ALBUM.MP3" << "Album.mp3" << "utf-8" << "" << true << 0 << kRipperLines;
        // Only the first FILE's tracks become lines, so track 04 of Other.mp3 adds nothing.
        QTest::newRow("a second file is left out")
            << ripper + "FILE \"Other.mp3\" MP3\n  TRACK 04 AUDIO\n    INDEX 01 00:10:00\n"
            << "Album.mp3" << "Album.mp3" << "utf-8" << "" << true << 0 << kRipperLines;
        // A missing file is asked for once, and the chosen file gets the sheet's lines.
        QTest::newRow("missing file: asked once") << ripper << "Gone.mp3" << "Album.mp3" << "utf-8"
                                                  << "Album.mp3" << true << 1 << kRipperLines;
        // Cancelling the question leaves nothing open and no lines.
        QTest::newRow("missing file: cancelled") << ripper << "Gone.mp3" << "Album.mp3" << "utf-8"
                                                 << "" << false << 1 << QStringList();
        // A FILE line naming the sheet itself is not taken as audio, so the user is asked.
        QTest::newRow("the sheet names itself: asked")
            << ripper << "sheet.cue" << "Album.mp3" << "utf-8" << "Album.mp3" << true << 1 << kRipperLines;
        // Choosing the sheet again in the panel does not open it as audio.
        QTest::newRow("another sheet is no audio file")
            << ripper << "sheet.cue" << "Album.mp3" << "utf-8" << "sheet.cue" << false << 1 << QStringList();
    }
    void importsSheets()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, named);
        QFETCH(QString, onDisk);
        QFETCH(QString, encoding);
        QFETCH(QString, answer);
        QFETCH(bool, result);
        QFETCH(int, asked);
        QFETCH(QStringList, expected);
        const QString folder = QString::fromStdString(m_pDir->Path());
        QVERIFY(QFile::copy(m_Audio, QDir(folder).filePath(onDisk)));
        const QString path = QDir(folder).filePath("sheet.cue");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file name goes into the sheet before it is encoded, so it is in the same encoding as
        // the rest.
        file.write(encode(sheet.arg(named), encoding));
        file.close();
        // Rows with no answer queue nothing, so the panel, if shown, is cancelled.
        if (!answer.isEmpty())
            m_pWindow->queuePanelAnswers({QDir(folder).filePath(answer)});

        QCOMPARE(app().openFile(path, nullptr), result);
        QCOMPARE(int(m_pWindow->panelRequests().size()), asked);
        if (asked)
        {
            const PanelRequest& request = m_pWindow->panelRequests().front();
            // The title quotes, in curly quotes, the name the sheet gives, not the file on disk.
            QCOMPARE(request.title, QStringLiteral("Choose the Appropriate Audio File for \u201C%1\u201D").arg(named));
            // The panel proposes that same name in the sheet's folder.
            QCOMPARE(request.fileName, named);
            QCOMPARE(request.directory, folder);
        }
        QCOMPARE(lines(), expected);
        QCOMPARE(m_pWindow->messages(), QStringList());
        // On success, the document is the file on disk in its own letter case, such as Album.mp3
        // for a sheet saying ALBUM.MP3.
        if (result)
            QCOMPARE(qstr(app().currentAudioFile()->GetFileInfo()->FilePath),
                     QDir(folder).filePath(onDisk));
        else
            QVERIFY(!app().currentAudioFile());
        QVERIFY(QFileInfo::exists(path));  // the sheet is never removed
    }

    void refusedSheets_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // A sheet with a FILE but no track is refused with a message naming it; an empty file
        // cannot be read at all.
        QTest::newRow("no tracks") << QByteArray("REM DATE 2001\nTITLE \"x\"\nFILE \"a.mp3\" MP3\n")
                                   << "Unable to open CUE file \u201Cbad.cue\u201D. Perhaps the file is corrupted.";
        QTest::newRow("empty") << QByteArray() << "Unable to read CUE file.";
    }
    void refusedSheets()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = QString::fromStdString(m_pDir->File("bad.cue"));
        // Written from raw bytes so that the empty row gives a file of zero bytes.
        QVERIFY(testsupport::WriteFileBytes(path.toStdString(),
                                            std::vector<uint8_t>(bytes.begin(), bytes.end())));
        QVERIFY(!app().openFile(path, nullptr));
        QCOMPARE(m_pWindow->messages(), QStringList{message});
        QVERIFY(!app().currentAudioFile());
        // A refused sheet leaves no document and no cut lines.
        QVERIFY(m_pWindow->view()->splitList().empty());
    }

    void sheetsAsPeopleHaveThem_data()
    {
        QTest::addColumn<QByteArray>("bytes");     // the sheet as written
        QTest::addColumn<QStringList>("files");    // audio files below the sheet's folder
        QTest::addColumn<QString>("opened");       // the document's file ("" none)
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("messages");
        const QString ripper = QString::fromUtf8(kRipperSheet);
        // Converts UTF-8 text into the named encoding and puts the given byte order mark before
        // it; an empty mark gives text without one.
        auto utf16 = [](const QString& text, const char* encoding, const QByteArray& bom) {
            std::string out;
            ConvertEncoding(encoding, "UTF-8", text.toStdString(), out);
            return bom + QByteArray(out.data(), int(out.size()));
        };
        // A FILE path with a folder in it is found below the sheet's folder.
        QTest::newRow("file in a subfolder")
            << ripper.arg("files/album.mp3").toUtf8() << QStringList{"files/album.mp3"}
            << "files/album.mp3" << kRipperLines << QStringList();
        // With one file per track, only the first file opens and only its track becomes a line.
        // The sheet has no REM DATE, so the date is empty.
        QTest::newRow("per-track files in a subfolder")
            << QByteArray("PERFORMER \"Band\"\nTITLE \"Album\"\n"
                          "FILE \"MP3/01 - Eins.mp3\" MP3\n  TRACK 01 AUDIO\n    TITLE \"Eins\"\n"
                          "    INDEX 01 00:00:00\n"
                          "FILE \"MP3/02 - Zwei.mp3\" MP3\n  TRACK 02 AUDIO\n    TITLE \"Zwei\"\n"
                          "    INDEX 01 00:00:00\n")
            << QStringList{"MP3/01 - Eins.mp3", "MP3/02 - Zwei.mp3"} << "MP3/01 - Eins.mp3"
            << QStringList{"0|Eins|Band|Album|"} << QStringList();
        QTest::newRow("UTF-32LE with BOM")
            << utf16(ripper.arg("Album.mp3"), "UTF-32LE", QByteArray("\xFF\xFE\0\0", 4))
            << QStringList{"Album.mp3"} << "Album.mp3" << kRipperLines << QStringList();
        QTest::newRow("UTF-32BE with BOM")
            << utf16(ripper.arg("Album.mp3"), "UTF-32BE", QByteArray("\0\0\xFE\xFF", 4))
            << QStringList{"Album.mp3"} << "Album.mp3" << kRipperLines << QStringList();
        // UTF-16LE with no byte order mark must still be recognised.
        QTest::newRow("UTF-16LE without BOM")
            << utf16(QString::fromUtf8(kRussianSheet).arg("Кино.mp3"), "UTF-16LE", QByteArray())
            << QStringList{"Кино.mp3"} << "Кино.mp3" << kRussianLines << QStringList();
        // Bytes that are no UTF-8 and no Windows-1252 text: two Shift_JIS ideographic spaces.
        QTest::newRow("file names in Shift_JIS")
            << QByteArray("FILE \"\x81\x40\x81\x40.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                          "  TRACK 02 AUDIO\n    INDEX 01 00:30:00\n")
            << QStringList{QString::fromUtf8("\u3000\u3000.mp3")} << QString::fromUtf8("\u3000\u3000.mp3")
            << QStringList{"0||||", "30000||||"} << QStringList();
        // Tracks with no FILE line are refused with a message, even with an audio file next to the
        // sheet.
        QTest::newRow("tracks without a FILE line")
            << QByteArray("TITLE \"Album\"\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n")
            << QStringList{"Album.mp3"} << "" << QStringList() << QStringList{"Unable to read CUE file."};
    }
    void sheetsAsPeopleHaveThem()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, files);
        QFETCH(QString, opened);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, messages);
        const QString folder = QString::fromStdString(m_pDir->Path());
        // Subfolders in the names are made before the audio is copied in.
        for (const QString& name : files)
        {
            QVERIFY(QDir(folder).mkpath(QFileInfo(name).path()));
            QVERIFY(QFile::copy(m_Audio, QDir(folder).filePath(name)));
        }
        const QString path = QDir(folder).filePath("sheet.cue");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        QCOMPARE(app().openFile(path, nullptr), !opened.isEmpty());
        // None of these rows asks for a file.
        QCOMPARE(int(m_pWindow->panelRequests().size()), 0);
        QCOMPARE(m_pWindow->messages(), messages);
        QCOMPARE(lines(), expected);
        if (opened.isEmpty())
            QVERIFY(!app().currentAudioFile());
        else
            QCOMPARE(qstr(app().currentAudioFile()->GetFileInfo()->FilePath),
                     QDir(folder).filePath(opened));
    }

    void aFileInOtherCaseIsAnotherFile()
    {
        // Both files exist: the second FILE is not the first one, whatever its letter case.
        const QString folder = QString::fromStdString(m_pDir->Path());
        // Two files whose names differ only in letter case; on a case-sensitive file system, these
        // are separate files.
        QVERIFY(QFile::copy(m_Audio, folder + "/Album.mp3"));
        QVERIFY(QFile::copy(m_Audio, folder + "/album.mp3"));
        QFile file(folder + "/sheet.cue");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QString::fromUtf8(kRipperSheet).arg("Album.mp3").toUtf8() +
                   "FILE \"album.mp3\" MP3\n  TRACK 04 AUDIO\n    INDEX 01 00:10:00\n");
        file.close();
        QVERIFY(app().openFile(folder + "/sheet.cue", nullptr));
        QCOMPARE(lines(), kRipperLines);
        // The document is the first FILE's file, and track 04 of the second file is not among the
        // lines.
        QCOMPARE(qstr(app().currentAudioFile()->GetFileInfo()->FilePath), folder + "/Album.mp3");
    }

    // A line carries its track's TRACK number and the sheet's track count.
    void linesCarryTheSheetsTrackNumbers()
    {
        const QString folder = QString::fromStdString(m_pDir->Path());
        QVERIFY(QFile::copy(m_Audio, folder + "/Album.mp3"));
        QFile file(folder + "/sheet.cue");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("FILE \"Album.mp3\" MP3\n  TRACK 05 AUDIO\n    INDEX 01 00:10:00\n"
                   "  TRACK 06 AUDIO\n    INDEX 01 00:30:00\n");
        file.close();
        QVERIFY(app().openFile(folder + "/sheet.cue", nullptr));
        QStringList tracks;
        for (const Split& s : m_pWindow->view()->splitList())
            tracks << QStringLiteral("%1:%2/%3").arg(s.Position).arg(s.Track).arg(s.TrackCount);
        // 00:10:00 and 00:30:00 give 10000 and 30000. The numbers come from TRACK 05 and 06, and
        // the count is the sheet's two tracks, not the highest number.
        QCOMPARE(tracks, QStringList({"10000:5/2", "30000:6/2"}));
    }

    void sheetOverItsOpenAudio_data()
    {
        QTest::addColumn<bool>("changedOnDisk");  // another program changed the audio meanwhile
        QTest::newRow("audio as it was opened") << false;
        QTest::newRow("audio changed since") << true;
    }
    void sheetOverItsOpenAudio()
    {
        // The sheet's tracks are the parts, whatever the open document held: a cut line, a
        // selection and the cursor placed before go; a document whose file changed on disk
        // is opened anew, so that it can be split.
        QFETCH(bool, changedOnDisk);
        const QString audio = QDir(folder()).filePath("Album.mp3");
        QVERIFY(QFile::copy(m_Audio, audio));
        QFile sheet(QDir(folder()).filePath("sheet.cue"));
        QVERIFY(sheet.open(QIODevice::WriteOnly));
        sheet.write(QString::fromUtf8(kRipperSheet).arg("Album.mp3").toUtf8());
        sheet.close();
        QVERIFY(app().openFile(audio, nullptr));
        // A cut line at 10000, a selection from 30000 lasting 5000 and the cursor at 30000, all of
        // which the sheet must replace.
        view()->addSplit(Split(10000));
        view()->setSelection(QPointF(30000, 5000));
        view()->setCursorPos(30000);
        if (changedOnDisk)
        {
            QFile file(audio);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Setting the modification time an hour back makes the file on disk differ from the
            // one opened, which HasChangedSource then reports.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
            file.close();
            QVERIFY(wxGetApp()->HasChangedSource(document()));
        }

        QVERIFY(app().openFile(sheet.fileName(), nullptr));
        QCOMPARE(lines(), kRipperLines);
        // A selection of length 0 and a cursor at -1 mean both were cleared.
        QCOMPARE(view()->selection().y(), 0.0);
        QCOMPARE(view()->cursorPos(), -1);
        // Three fragments, one per track, starting at 0, 20666 and 40000, so the document can be
        // split as the sheet says.
        QCOMPARE(int(app().buildSplitFragments().size()), 3);
        // The document was opened anew, so its source no longer counts as changed.
        QVERIFY(!wxGetApp()->HasChangedSource(document()));
        QCOMPARE(m_pWindow->messages(), QStringList());
    }

    void longPathSheet()
    {
        // Two nested folders of 90 characters each make a path long enough to be opened through a
        // copy.
        const QString folder = QString::fromStdString(m_pDir->Path()) + "/" + QString(90, 'c') +
                               "/" + QString(90, 'd');
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(m_Audio, folder + "/Album.mp3"));
        const QString path = folder + "/sheet.cue";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QString::fromUtf8(kRipperSheet).arg("Album.mp3").toUtf8());
        file.close();

        QVERIFY(app().openFile(path, nullptr));
        QCOMPARE(lines(), kRipperLines);
        QCOMPARE(m_pWindow->messages(), QStringList());
        // Opened from a copy; crop and remove propose the original's folder.
        QVERIFY(qstr(app().currentAudioFile()->GetFileInfo()->FilePath) != folder + "/Album.mp3");
        // srcCueFolder keeps the sheet's own long folder even though the audio was opened from a
        // copy elsewhere.
        QCOMPARE(app().srcCueFolder(), folder);
        // Opening through a copy leaves the sheet in place.
        QVERIFY(QFileInfo::exists(path));
    }
};

QTEST_MAIN(CueImportTest)
#include "CueImportTest.moc"
