// The window's file rules without a window: where a CUE sheet's files are found, the copies
// of long paths and their reuse, the replace question's text, and the one road that writes a file over its target (also
// under a file-size limit).
#include <QtTest>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <set>

#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/FileReplacement.h"
#include "base/IFormatController.h"
#include "base/InterruptedCopy.h"
#include "base/SplitFragment.h"
#include "base/TempFiles.h"
#include "frontend/FileSession.h"
#include "frontend/QtText.h"
#include "frontend/SplitPlan.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/silence/SilenceProcessor.h"
#include "support/ScopedTempFolder.h"
#include "support/TestSupport.h"

namespace
{
// A file that cannot be opened reads as an empty array, so it compares equal to an empty file.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the file opened for writing (truncating it) and every byte was written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/// The length in ms of the audio file at `path` as the kernel opens it; -1 when it does not.
int lengthOf(const QString& path)
{
    // The file is closed again before returning, so measuring a length never leaves a document
    // open.
    AudioFile* file = wxGetApp()->OpenFile(wstr(path), nullptr);
    if (!file)
        return -1;
    const int length = static_cast<int>(file->GetFileInfo()->Length);
    wxGetApp()->CloseFile(file);
    return length;
}
}  // namespace

// Drives FileSession directly against the kernel app: panel requests always get an empty answer
// and reported messages collect in m_Messages, so tests check both files on disk and messages.
class FileSessionTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::ScopedTempDir> m_pDir;
    // Built over m_Temp, the folder under which the long-path copies are expected to appear.
    std::unique_ptr<testsupport::ScopedTempFolder> m_pTemp;
    std::unique_ptr<FileSession> m_pSession;
    // Messages the session reported, in order; cleared before each test.
    QStringList m_Messages;
    QString m_Temp;

    QString path(const QString& name) const { return QString::fromStdString(m_pDir->File(name.toStdString())); }
    /// A path of exactly `length` characters ending in "/<name>", its folders made.
    QString pathOfLength(int length, const QString& name) const
    {
        // Segments of at most 50 'd's are added until one more "/" plus the name reaches the
        // length. For example, with the folder at 100 characters and length 166 for "song.mp3",
        // the first segment is min(50, 166-100-8-2) = 50 (folder 151), the next is 166-151-10 = 5
        // (folder 157), and 157+1+8 = 166.
        QString folder = path("long");
        while (folder.size() + 1 + name.size() < length)
            folder += '/' + QString(std::min<int>(50, length - int(folder.size()) - int(name.size()) - 2), 'd');
        // Only the folders are made; callers write the file.
        QDir().mkpath(folder);
        return folder + '/' + name;
    }

private slots:
    void init()
    {
        // A fresh directory, its "tmp" folder and a new session for every test, so copies and
        // messages from one test never meet another.
        m_pDir = std::make_unique<testsupport::ScopedTempDir>();
        m_Temp = path("tmp");
        QDir().mkpath(m_Temp);
        m_pTemp = std::make_unique<testsupport::ScopedTempFolder>(m_Temp.toStdString());
        m_Messages.clear();
        m_pSession = std::make_unique<FileSession>(
            *wxGetApp(), [](const PanelRequest&) { return QString(); },
            [this](const std::wstring& text) { m_Messages << qstr(text); });
    }
    void cleanup()
    {
        // The session goes first, while the folders it may have written into still exist, then the
        // temp folder, then the directory.
        m_pSession.reset();
        m_pTemp.reset();
        m_pDir.reset();
    }

    void findsTheTrackFile_data()
    {
        // Each row gives the files on the disk, the previous track's folder, the name as the sheet
        // writes it, an optional earlier substitution, whether a track file was already found, and
        // the expected answer.
        QTest::addColumn<QStringList>("files");  // what is on the "disk" (case as written)
        QTest::addColumn<QString>("previous");   // the previous track's folder
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("substitution");  // "written=chosen", or ""
        QTest::addColumn<bool>("firstKnown");
        QTest::addColumn<QString>("answer");  // "found <path>", "ask" or "skip"
        QTest::newRow("beside the sheet") << QStringList{"/cd/a.mp3"} << "/cd" << "a.mp3" << "" << false
                                          << "found /cd/a.mp3";
        QTest::newRow("in a subfolder of the sheet")
            << QStringList{"/cd/files/a.mp3"} << "/cd" << "files/a.mp3" << "" << false << "found /cd/files/a.mp3";
        QTest::newRow("beside the previous track's file")
            << QStringList{"/other/b.mp3"} << "/other" << "b.mp3" << "" << true << "found /other/b.mp3";
        // The name exists in both places, and the sheet's folder "/cd" wins over the previous
        // track's.
        QTest::newRow("the sheet's folder first")
            << QStringList{"/cd/b.mp3", "/other/b.mp3"} << "/other" << "b.mp3" << "" << true << "found /cd/b.mp3";
        QTest::newRow("in another letter case") << QStringList{"/cd/Album.MP3"} << "/cd" << "album.mp3" << ""
                                                << false << "found /cd/Album.MP3";
        QTest::newRow("missing: asked") << QStringList() << "/cd" << "gone.mp3" << "" << false << "ask";
        // Once a track file is known, a missing later file is skipped rather than asked for.
        QTest::newRow("missing after the first file: skipped")
            << QStringList{"/cd/a.mp3"} << "/cd" << "gone.mp3" << "" << true << "skip";
        // "GONE.mp3" matches the substitution's "gone.mp3" despite its case, and the chosen
        // "new.mp3" is looked for in the previous track's folder.
        QTest::newRow("the chosen file for the same name")
            << QStringList{"/picked/new.mp3"} << "/picked" << "GONE.mp3" << "gone.mp3=new.mp3" << true
            << "found /picked/new.mp3";
        QTest::newRow("the chosen file gone: the name as written")
            << QStringList() << "/picked" << "gone.mp3" << "gone.mp3=new.mp3" << true << "found /picked/gone.mp3";
        QTest::newRow("another name than the chosen one")
            << QStringList{"/picked/new.mp3"} << "/picked" << "else.mp3" << "gone.mp3=new.mp3" << false << "ask";
        // An empty name is asked about even though the sheet's folder holds a file.
        QTest::newRow("no name") << QStringList{"/cd/a.mp3"} << "/cd" << "" << "" << false << "ask";
    }
    void findsTheTrackFile()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, previous);
        QFETCH(QString, name);
        QFETCH(QString, substitution);
        QFETCH(bool, firstKnown);
        QFETCH(QString, answer);
        // Matches candidates case-insensitively but returns the stored spelling, so a found path
        // keeps the disk's case (album.mp3 gives /cd/Album.MP3); an empty string means no match.
        auto find = [&files](const QString& candidate) {
            for (const QString& file : files)
                if (file.compare(candidate, Qt::CaseInsensitive) == 0)
                    return file;
            return QString();
        };
        FileSession::Substitution chosen;
        // Split at the first '=': "gone.mp3=new.mp3" gives {"gone.mp3", "new.mp3"}; an empty
        // column keeps the default Substitution.
        if (!substitution.isEmpty())
            chosen = {substitution.section('=', 0, 0), substitution.section('=', 1)};
        // "/cd" is the sheet's folder in every row.
        const FileSession::TrackFile file = FileSession::findTrackFile("/cd", previous, name, chosen, firstKnown, find);
        const QString got = file.kind == FileSession::TrackFile::Found ? "found " + file.path
                            : file.kind == FileSession::TrackFile::Ask ? QStringLiteral("ask")
                                                                       : QStringLiteral("skip");
        QCOMPARE(got, answer);
    }

    void replaceQuestionNamesFewFilesAndCountsMany_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("detail");
        QTest::newRow("one") << QStringList{"a.mp3"} << "\u201Ca.mp3\u201D is there already.";
        QTest::newRow("two") << QStringList{"a.mp3", "b.mp3"} << "\u201Ca.mp3\u201D and \u201Cb.mp3\u201D are there already.";
        QTest::newRow("four") << QStringList{"a", "b", "c", "d"}
                              << "\u201C" "a\u201D, \u201C" "b\u201D, \u201C" "c\u201D and \u201C" "d\u201D are there already.";
        // The rows put the switch from naming the files to counting them between four names and
        // five.
        QTest::newRow("five") << QStringList{"a", "b", "c", "d", "e"} << "5 files are there already.";
    }
    void replaceQuestionNamesFewFilesAndCountsMany()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, detail);
        QCOMPARE(FileSession::replaceDetail(names), detail);
    }

    // A regular file, a folder and a dangling symlink all count as taken; a free name and an empty
    // name do not; the repeated "a.mp3" is listed once; the result keeps the input's order.
    void takenNamesAreWhatIsThere()
    {
        QVERIFY(writeFile(path("a.mp3"), "a"));
        QVERIFY(QDir().mkdir(path("folder.mp3")));
        QVERIFY(QFile::link(path("nowhere"), path("dangling.mp3")));
        const std::vector<std::wstring> names{L"a.mp3", L"free.mp3", L"folder.mp3", L"a.mp3", L"", L"dangling.mp3"};
        QCOMPARE(FileSession::takenNames(path(""), names), (QStringList{"a.mp3", "folder.mp3", "dangling.mp3"}));
    }

    void pathComponentsAreAppended_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/a" << "b.mp3" << "/a/b.mp3";
        QTest::newRow("trailing slash") << "/a/" << "b.mp3" << "/a/b.mp3";
        // The name's leading slash does not replace the folder, so the result stays below "/a".
        QTest::newRow("absolute name stays below") << "/a" << "/etc/b.mp3" << "/a/etc/b.mp3";
        QTest::newRow("root") << "/" << "b.mp3" << "/b.mp3";
        // With no folder the name comes back alone; with no name, "/a" comes back unchanged.
        QTest::newRow("no folder") << "" << "b.mp3" << "b.mp3";
        QTest::newRow("no name") << "/a" << "" << "/a";
    }
    void pathComponentsAreAppended()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(FileSession::appendPathComponent(folder, name), path);
    }

    void longPathsGoThroughReusedCopies_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("change");  // what happens to the source before the second open
        QTest::addColumn<bool>("copied");
        QTest::addColumn<bool>("reused");
        // These two rows put the boundary between keeping the path and copying it between 165 and
        // 166 characters.
        QTest::newRow("165 characters: no copy") << 165 << "" << false << false;
        QTest::newRow("166 characters: a copy, reused") << 166 << "" << true << true;
        // The source is rewritten with other content before the second call, so the earlier copy
        // no longer matches.
        QTest::newRow("source changed: a new copy") << 200 << "longer" << true << false;
        QTest::newRow("copy gone: a new copy") << 200 << "copy removed" << true << false;
    }
    void longPathsGoThroughReusedCopies()
    {
        QFETCH(int, length);
        QFETCH(QString, change);
        QFETCH(bool, copied);
        QFETCH(bool, reused);
        const QString source = pathOfLength(length, "song.mp3");
        // Confirms pathOfLength hit the exact length the row is about.
        QCOMPARE(source.size(), length);
        QVERIFY(writeFile(source, "audio"));
        // The second argument is empty here; theOpenDocumentsStaleCopyGoesWhenItCloses passes the
        // open document's copy there.
        const QString first = m_pSession->protectPathLength(source, QString());
        QCOMPARE(first != source, copied);
        if (!copied)
        {
            // Without a copy no source folder is recorded.
            QVERIFY(m_pSession->sourceFolder().isEmpty());
            return;
        }
        // A copy lives under m_Temp, keeps the source's file name and bytes, records the source's
        // folder, is owned by the session and maps back to its source.
        QVERIFY(first.startsWith(m_Temp + '/'));
        QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("song.mp3"));
        QCOMPARE(contentOf(first), QByteArray("audio"));
        QCOMPARE(m_pSession->sourceFolder(), QFileInfo(source).path());
        QVERIFY(m_pSession->isOwnTempFile(first));
        QCOMPARE(m_pSession->originalOfCopy(first), source);
        if (change == "longer")
            QVERIFY(writeFile(source, "more audio"));
        else if (change == "copy removed")
            QVERIFY(QFile::remove(first));
        // Reuse is judged by the same path coming back; either way the returned file holds the
        // source's current bytes.
        const QString second = m_pSession->protectPathLength(source, QString());
        QCOMPARE(second == first, reused);
        QCOMPARE(contentOf(second), contentOf(source));
        if (!reused)
            QVERIFY(!QFileInfo::exists(first));  // the stale copy went, with its folder
        m_pSession->removeAllOwnFiles();
        // The copies' folders went with them.
        QCOMPARE(QDir(m_Temp).entryList({"KVL*"}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        // Removing the session's own files never touches the source.
        QVERIFY(QFileInfo::exists(source));
    }

    void theOpenDocumentsStaleCopyGoesWhenItCloses()
    {
        const QString source = pathOfLength(200, "song.mp3");
        QVERIFY(writeFile(source, "audio"));
        const QString copy = m_pSession->protectPathLength(source, QString());
        // Marks the copy as the open document's file before the source changes.
        m_pSession->documentOpened(copy);
        QVERIFY(writeFile(source, "changed audio"));
        // The open copy is passed as the document's, so a fresh copy is made while the stale one
        // stays on disk.
        const QString fresh = m_pSession->protectPathLength(source, copy);
        QVERIFY(fresh != copy);
        QVERIFY(QFileInfo::exists(copy));  // still the document's
        m_pSession->documentClosing(copy);
        // The stale copy goes only after both calls, documentClosing with its path and then
        // documentClosed.
        m_pSession->documentClosed();
        QVERIFY(!QFileInfo::exists(copy));
        QVERIFY(QFileInfo::exists(fresh));
        // A file the user keeps in the temporary folder is never the front end's to delete.
        const QString users = QDir(m_Temp).filePath("mine.mp3");
        QVERIFY(writeFile(users, "x"));
        // Neither removeFileIfTemp nor removeAllOwnFiles deletes a file the session did not make,
        // while the session's fresh copy does go.
        m_pSession->removeFileIfTemp(users);
        m_pSession->removeAllOwnFiles();
        QVERIFY(QFileInfo::exists(users));
        QVERIFY(!QFileInfo::exists(fresh));
    }

    void theTargetChangesOnlyWhenTheNewFileIsComplete_data()
    {
        QTest::addColumn<QString>("step");  // the step that fails, or ""
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("message");
        QTest::newRow("written over an existing file") << "" << true << "";
        QTest::newRow("written as a new file") << "" << false << "";
        QTest::newRow("writing fails") << "write" << true << "not written";
        QTest::newRow("the fades fail") << "fades" << true << "no fades";
    }
    // The write callback receives a working path beside the target; the target changes only if
    // every step succeeds, and each failure reports exactly one message.
    void theTargetChangesOnlyWhenTheNewFileIsComplete()
    {
        QFETCH(QString, step);
        QFETCH(bool, existing);
        QFETCH(QString, message);
        const QString target = path("result.mp3");
        if (existing)
            QVERIFY(writeFile(target, "old"));
        QString working;
        // Records the working path on every call; in the "write" row it returns false without
        // creating the file.
        auto write = [&](const std::wstring& at) {
            working = qstr(at);
            return step != "write" && writeFile(working, "new content, no audio");
        };
        // In order: the message for a failed write, for failed fades, and for a failed replace;
        // the rows check the first two.
        const FileSession::Messages messages = {L"not written", L"no fades", L"not replaced"};
        // Fades on a file without audio fail; none asked for succeed without touching it.
        const int fade = step == "fades" ? 1000 : 0;
        const bool done = m_pSession->writeBeside(wstr(target), write, fade, fade, messages);
        QCOMPARE(done, step.isEmpty());
        QCOMPARE(m_Messages, message.isEmpty() ? QStringList() : QStringList{message});
        // Holds in every row, failing ones included, so the callback is called each time.
        QCOMPARE(QFileInfo(working).path(), QFileInfo(target).path());  // made beside the target
        QVERIFY(working != target);
        // On failure an existing target keeps "old"; a new target that failed leaves nothing, not
        // even the working file.
        if (done)
            QCOMPARE(contentOf(target), QByteArray("new content, no audio"));
        else if (existing)
            QCOMPARE(contentOf(target), QByteArray("old"));
        // Only the target is left in its folder.
        QCOMPARE(QDir(path("")).entryList(QDir::Files | QDir::Hidden),
                 (done || existing) ? QStringList{"result.mp3"} : QStringList());
    }

    // One speaker per channel: 0-10 s only the right channel sounds, 10-20 s both, 20-25 s
    // neither, 25-35 s both. A sound in either channel is sound: the one silence is 20-25 s,
    // and the split by silence and the removal of silences keep all 30 s of sound.
    void soundInAnyChannelIsKept_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("WAV") << "levels-right-both-35s.wav";
        QTest::newRow("MP3 joint stereo") << "levels-right-both-35s-joint.mp3";
        QTest::newRow("MP3 stereo") << "levels-right-both-35s-stereo.mp3";
    }
    void soundInAnyChannelIsKept()
    {
        QFETCH(QString, fixture);
        const QString source = path(fixture);
        // The fixture is copied into the test directory, so everything written beside it stays out
        // of the fixtures.
        QVERIFY(QFile::copy(QString::fromStdString(testsupport::FixturePath(fixture.toStdString())), source));
        AudioFile* document = wxGetApp()->OpenFile(wstr(source), nullptr);
        QVERIFY(document);
        const FileInfoStruct info = *document->GetFileInfo();
        // The silence panel's own settings.
        const SilenceSettings settings = {-40.0, 500.0, 200.0};
        SilenceProcessor::IntervalList silences;
        QVERIFY(wxGetApp()->GetSilenceProcessor()->GetSilenceIntervals(document, settings, silences));
        QCOMPARE(silences.size(), size_t(1));
        // The one silence must start within 100 ms of 20000 and last within 150 ms of 5000.
        QVERIFY2(std::abs(silences[0].first - 20000) < 100 && std::abs(silences[0].second - 5000) < 150,
                 qPrintable(QStringLiteral("%1 +%2").arg(silences[0].first).arg(silences[0].second)));

        // Split by silence: the sound on each side of it.
        const std::list<SplitFragment> parts =
            SplitPlan::fragmentsFromSilences(SplitPlan::silencesByStart(silences), info.Length);
        const std::vector<std::wstring> names = SplitPlan::partNames(parts, info.FileType, info.FileName);
        QDir().mkpath(path("parts"));
        // Parts are written with no fades.
        QVERIFY(m_pSession->writeParts(document, parts, names, path("parts"), 0, 0, nullptr));
        int kept = 0;
        for (const std::wstring& name : names)
            kept += lengthOf(path("parts/" + qstr(name)));
        // With the room the parts' frames need in the silence (none for WAV).
        IFormatController* ctrlr = document->GetAudioFragments()[0].Ctrlr;
        // How far the clean end after 20000 reaches past it, plus how far the clean start before
        // 25000 reaches back; e.g. clean points at 20026 and 24974 give 52 ms.
        const double room = ctrlr->GetCleanEnd(20000) - 20000 + 25000 - ctrlr->GetCleanStart(25000);
        QVERIFY2(std::abs(kept - 30000 - room) < 150, qPrintable(QString::number(kept)));

        // Remove silences.
        const FileSession::Messages messages = {L"not written", L"no fades", L"not replaced"};
        const QString target = path("sound." + QFileInfo(source).suffix());
        // The file without silences must keep the same sound as the parts together, with no
        // message reported.
        QVERIFY(m_pSession->removeToFile(document, silences, wstr(target), nullptr, messages));
        const int left = lengthOf(target);
        QVERIFY2(std::abs(left - 30000 - room) < 150, qPrintable(QString::number(left)));
        QCOMPARE(m_Messages, QStringList());
        wxGetApp()->CloseFile(document);
    }

    // A file whose change a crash cut short in the middle of its copy in place is whole again
    // before it is opened: the complete new version is copied over it, through every name.
    void aFileSizeLimitFailsThePartAndLeavesNothing_data()
    {
        // None, a plain file holding "old", or that file with a second hard-linked name in
        // "links".
        QTest::addColumn<QString>("existing");  // "", "plain" or "hard link"
        QTest::newRow("a new part") << "";
        QTest::newRow("over an existing part") << "plain";
        QTest::newRow("over a hard-linked part") << "hard link";
    }
    // Under a file-size limit (ulimit -f) smaller than the part, writing it fails as any
    // failed write does instead of killing the program: the message, nothing of the attempt
    // left, an existing part as it was.
    void aFileSizeLimitFailsThePartAndLeavesNothing()
    {
        QFETCH(QString, existing);
        AudioFile* document = wxGetApp()->OpenFile(testsupport::FixturePathW("gain-tone-16s.mp3"), nullptr);
        QVERIFY(document != nullptr);
        const QString folder = path("parts");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(path("links")));
        const QString part = folder + "/part-01.mp3";
        if (!existing.isEmpty())
            QVERIFY(writeFile(part, "old"));
        if (existing == "hard link")
            QCOMPARE(::link(part.toUtf8().constData(), path("links/part-01.mp3").toUtf8().constData()), 0);
        SplitFragment whole;
        whole.Start = 0;
        whole.Length = static_cast<int>(document->GetFileInfo()->Length);
        // Forked so that the limit and its effects apply only to the child; the parent checks the
        // folder once the child has exited.
        const pid_t child = ::fork();
        if (child == 0)
        {
            // Soft and hard limit alike, so the child cannot raise it again.
            const struct rlimit limit = {64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            FailWritesPastFileSizeLimit();  // as the program does at its start
            const bool written = m_pSession->writeParts(document, {whole}, {L"part-01.mp3"}, folder, 0, 0, nullptr);
            ::_exit(!written && m_Messages == QStringList{"Unable to save fragment."} ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        wxGetApp()->CloseFile(document);
        // A child ended by a signal, as SIGXFSZ does by default when a write passes the limit,
        // fails here before the exit code is read.
        QVERIFY2(WIFEXITED(status), "the child died by a signal");
        QCOMPARE(WEXITSTATUS(status), 0);
        // Nothing of the attempt stays in the folder: no file for a new part, only the old file
        // for an existing one.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 existing.isEmpty() ? QStringList() : QStringList{"part-01.mp3"});
        if (!existing.isEmpty())
            QCOMPARE(contentOf(part), QByteArray("old"));
    }
};

QTEST_MAIN(FileSessionTest)
#include "FileSessionTest.moc"
