// Crop and remove through the window: the result's length, the result opening in the
// window, the original left alone unless it is the target, and failures that leave the
// document and every file as they were.
#include <QtTest>

#include <QPushButton>

#include <memory>

#include "SplitTestSupport.h"
#include "frontend/QtText.h"
#include "kernel/document/AudioFile.h"
#include "support/ScopedTempFolder.h"

using frontendtest::MainWindowHarness;
using namespace splittest;

namespace
{
// An MPEG-1 Layer III frame holds 1152 samples, so at 44100 Hz it lasts about 26.12 ms. The length
// checks below allow two of these, about 52 ms, between the expected and the measured length.
const double kFrameMs = 1152 * 1000.0 / 44100;

/// The audio length of an MP3 file from its frame count, in ms.
double framesMs(const QString& path)
{
    // Each packet ffprobe counts is taken as one frame of kFrameMs, so about 2297 packets read as
    // about 60000 ms. The figure holds only for files whose frames last kFrameMs.
    return ffprobePackets(path) * kFrameMs;
}

}  // namespace

// Each test function starts from a fresh folder holding a tagged talk.mp3, opened in a new window,
// with the temporary folder redirected to a scoped directory. It then drives the crop button
// (m_pSplitBtn) or the remove button (m_pRemoveBtn) and checks the files on disk.
class CropTest : public WritingTestCase
{
    Q_OBJECT
private:
    std::unique_ptr<testsupport::ScopedTempDir> m_pTemp;  // the system temporary folder
    // Built in init with m_pTemp's path and reset in cleanup before m_pTemp, so the redirection
    // never outlives the directory it names. This is the folder verifyNoWorkingFiles looks in.
    std::unique_ptr<testsupport::ScopedTempFolder> m_pTempOverride;
    QString m_Document;
    // The bytes of talk.mp3 as opened; comparing against them shows whether the original was
    // written.
    QByteArray m_Original;

    QString file(const char* name) { return QString::fromStdString(m_pDir->File(name)); }
    // Needs an open document, since it dereferences document().
    QString documentPath() { return qstr(document()->GetFileInfo()->FilePath); }

    // The answer is queued before the click because the click runs the whole crop or remove, save
    // panel included, before returning, and the checks follow right after.
    void press(const char* button, const QString& answer)
    {
        m_pWindow->queuePanelAnswers({answer});
        control<QPushButton>(*m_pWindow, button)->click();
    }
    /// Nothing of a crop or remove is left in the temporary folder.
    void verifyNoWorkingFiles()
    {
        // Compared with an empty list so that any leftover file name appears in the failure
        // output.
        QCOMPARE(filesIn(QString::fromStdString(m_pTemp->Path())), QStringList());
    }

private slots:
    // The source audio is made once for the whole test case; init copies it for each test
    // function.
    void initTestCase() { prepareSource(); }
    void init()
    {
        // Order matters: m_Original is taken before anything opens the file, and the temporary
        // folder is redirected before the window and the document exist.
        newFolder();
        m_Document = taggedCopy(m_Source, folder(), QStringLiteral("talk.mp3"));
        QVERIFY(!m_Document.isEmpty());
        m_Original = contentOf(m_Document);
        m_pTemp = std::make_unique<testsupport::ScopedTempDir>();
        m_pTempOverride = std::make_unique<testsupport::ScopedTempFolder>(m_pTemp->Path());
        newWindow();
        QVERIFY(app().openFile(m_Document, nullptr));
    }
    // Torn down in reverse order of init: the window goes before the redirection, and the
    // redirection before the directory it points to.
    void cleanup()
    {
        m_pWindow.reset();
        m_pTempOverride.reset();
        m_pTemp.reset();
        dropWindow();
    }

    // A selection is QPointF(start, length) in ms. A negative length is a drag to the left, so
    // (160000, -60000) covers 100000 to 160000, the same minute as the first row.
    void cropsTheSelection_data()
    {
        QTest::addColumn<QPointF>("selection");
        QTest::addColumn<int>("fade");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("overOriginal");
        QTest::newRow("a minute") << QPointF(100000, 60000) << 0 << "part.mp3" << false;
        QTest::newRow("dragged to the left") << QPointF(160000, -60000) << 0 << "part.mp3" << false;
        QTest::newRow("without the extension") << QPointF(100000, 60000) << 0 << "part" << false;
        QTest::newRow("from the start, 3 s fades") << QPointF(0, 50000) << 3 << "part.mp3" << false;
        QTest::newRow("over the open file") << QPointF(100000, 60000) << 0 << "talk.mp3" << true;
    }
    void cropsTheSelection()
    {
        QFETCH(QPointF, selection);
        QFETCH(int, fade);
        QFETCH(QString, answer);
        QFETCH(bool, overOriginal);
        // Fades are set only for rows with a nonzero fade, at both ends, with the same length.
        if (fade)
            chooseFades(*m_pWindow, fadeTag(fade), fadeTag(fade));
        view()->setSelection(selection);
        app().recalcFadeEffects(nullptr);
        // The expected result always ends in .mp3: "part" becomes part.mp3, while "part.mp3" stays
        // as it is.
        const QString target = file(answer.endsWith(".mp3") ? answer.toUtf8().constData()
                                                            : (answer + ".mp3").toUtf8().constData());
        // The panel gets the answer as typed, so the row without the extension sees the app add
        // it.
        press("m_pSplitBtn", file(answer.toUtf8().constData()));

        QCOMPARE(m_pWindow->messages(), QStringList());
        // The last request is the save panel, and it offers mp3 as the only type.
        QCOMPARE(m_pWindow->panelRequests().back().kind, PanelRequest::SaveFile);
        QCOMPARE(m_pWindow->panelRequests().back().types, QStringList{"mp3"});
        QVERIFY(document());
        QCOMPARE(documentPath(), target);
        // The absolute value turns a drag to the left into its length: -60000 gives 60000.
        const double length = std::abs(selection.y());
        QVERIFY2(std::abs(framesMs(target) - length) < 2 * kFrameMs,
                 qPrintable(QString::number(framesMs(target))));
        // The document's own length must agree with the frames on disk within the same two frames.
        QVERIFY(std::abs(document()->GetFileInfo()->Length - length) < 2 * kFrameMs);
        // In the row over the open file, talk.mp3 is the target, so its bytes are meant to change.
        if (!overOriginal)
            QCOMPARE(contentOf(m_Document), m_Original);
        if (fade)
        {
            // With the selection from 0 to 50000 and 3 s fades, the first half second and the
            // stretch from 49.3 s to 49.8 s lie inside the fades. They must be more than 10 dB
            // quieter than the same times in the source, while one second at 20 s must stay within
            // 1 dB of it.
            QVERIFY(meanVolumeDb(target, 0, 0.5) < meanVolumeDb(m_Document, 0, 0.5) - 10);
            QVERIFY(meanVolumeDb(target, 49.3, 0.5) < meanVolumeDb(m_Document, 49.3, 0.5) - 10);
            QVERIFY(std::abs(meanVolumeDb(target, 20, 1) - meanVolumeDb(m_Document, 20, 1)) < 1);
        }
        verifyNoWorkingFiles();
    }

    void theFinalNameIsAskedAbout_data()
    {
        QTest::addColumn<QString>("answer");  // to the replace question ("" cancels)
        QTest::addColumn<QString>("then");    // to the save panel shown again ("" cancels)
        QTest::newRow("cancelled, then the panel cancelled") << "" << "";
        QTest::newRow("cancelled, then another name") << "" << "other.mp3";
        QTest::newRow("replaced") << "Replace" << "";
    }
    void theFinalNameIsAskedAbout()
    {
        // "take.wav" gets the required ".mp3"; a "take.wav.mp3" there is asked about, and
        // "Cancel" goes back to the save panel.
        QFETCH(QString, answer);
        QFETCH(QString, then);
        // A file the app did not write occupies the name it derives from "take.wav", so saving
        // must ask before replacing it.
        const QString existing = file("take.wav.mp3");
        QFile other(existing);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("someone else's file");
        other.close();
        view()->setSelection(QPointF(100000, 60000));
        app().recalcFadeEffects(nullptr);
        // The first answer goes to the save panel and the second to the replace question, where ""
        // is a cancel.
        m_pWindow->queuePanelAnswers({file("take.wav"), answer});
        // Queued only when the panel shown again is meant to get a name; without it, that panel is
        // cancelled.
        if (!then.isEmpty())
            m_pWindow->queuePanelAnswers({file(qPrintable(then))});
        control<QPushButton>(*m_pWindow, "m_pSplitBtn")->click();

        const std::vector<PanelRequest>& asked = m_pWindow->panelRequests();
        // Cancelling the question gives three requests (panel, question, panel again); replacing
        // gives two.
        QCOMPARE(int(asked.size()), answer.isEmpty() ? 3 : 2);
        const PanelRequest& question = asked[1];
        QCOMPARE(question.kind, PanelRequest::ReplaceQuestion);
        QVERIFY(question.title.contains("take.wav.mp3"));
        // No file named exactly take.wav is ever written.
        QVERIFY(!QFileInfo::exists(file("take.wav")));
        if (answer.isEmpty())
        {
            // The panel again, with the name the user gave.
            QCOMPARE(asked[2].kind, PanelRequest::SaveFile);
            QCOMPARE(asked[2].fileName, QStringLiteral("take.wav"));
        }
        // There are three outcomes. Another name writes there and spares the foreign file. Two
        // cancels change nothing and keep talk.mp3 open. Replace overwrites the foreign file with
        // the one-minute crop and opens it.
        if (!then.isEmpty())
        {
            QCOMPARE(documentPath(), file(qPrintable(then)));
            QCOMPARE(contentOf(existing), QByteArray("someone else's file"));
        }
        else if (answer.isEmpty())
        {
            QCOMPARE(contentOf(existing), QByteArray("someone else's file"));
            QCOMPARE(documentPath(), m_Document);
        }
        else
        {
            QCOMPARE(documentPath(), existing);
            QVERIFY(std::abs(framesMs(existing) - 60000) < 2 * kFrameMs);
        }
        // In every row, the open original stays as it was.
        QCOMPARE(contentOf(m_Document), m_Original);
        verifyNoWorkingFiles();
    }

    void removesTheSelection_data()
    {
        QTest::addColumn<bool>("overOriginal");
        QTest::newRow("into a new file") << false;
        QTest::newRow("over the open file") << true;
    }
    void removesTheSelection()
    {
        QFETCH(bool, overOriginal);
        // Measured on disk before the remove, so the expected result is this value minus 60000.
        const double before = framesMs(m_Document);
        // A drag to the left from 160000, removing 100000 to 160000.
        view()->setSelection(QPointF(160000, -60000));
        app().recalcFadeEffects(nullptr);
        // Over the open file, the target is talk.mp3 itself, so the document is replaced by its
        // own shortened version.
        const QString target = overOriginal ? m_Document : file("rest.mp3");
        press("m_pRemoveBtn", target);
        QCOMPARE(m_pWindow->messages(), QStringList());
        QCOMPARE(documentPath(), target);
        QVERIFY2(std::abs(framesMs(target) - (before - 60000)) < 2 * kFrameMs,
                 qPrintable(QString::number(framesMs(target))));
        if (!overOriginal)
            QCOMPARE(contentOf(m_Document), m_Original);
        verifyNoWorkingFiles();
    }

    void aSelectionToTheEnd_data()
    {
        QTest::addColumn<bool>("crop");  // else remove
        QTest::newRow("remove") << false;
        QTest::newRow("crop") << true;
    }
    void aSelectionToTheEnd()
    {
        // As a press past the end and a drag to the left make it: from the end backwards.
        QFETCH(bool, crop);
        const double before = framesMs(m_Document);
        // Starting at the document's length and running 60000 back covers exactly the last minute.
        view()->setSelection(QPointF(document()->GetFileInfo()->Length, -60000));
        app().recalcFadeEffects(nullptr);
        const QString target = file("result.mp3");
        press(crop ? "m_pSplitBtn" : "m_pRemoveBtn", target);
        QCOMPARE(m_pWindow->messages(), QStringList());
        QCOMPARE(documentPath(), target);
        // A crop keeps that minute; a remove keeps everything before it.
        const double expected = crop ? 60000 : before - 60000;
        QVERIFY2(std::abs(framesMs(target) - expected) < 2 * kFrameMs, qPrintable(QString::number(framesMs(target))));
        verifyNoWorkingFiles();
    }

    void removesAllSilences_data()
    {
        QTest::addColumn<bool>("overOriginal");
        QTest::newRow("into a new file") << false;
        QTest::newRow("over the open file") << true;
    }
    void removesAllSilences()
    {
        QFETCH(bool, overOriginal);
        const double before = framesMs(m_Document);
        // Silence mode marks the silences, which the remove then cuts out all together.
        chooseMode(*m_pWindow, kSilenceMode);
        const std::vector<SilenceInterval> silences = view()->silenceIntervals();
        // The prepared source holds 19 silences; the count guards the sum below against a change
        // in the source.
        QCOMPARE(int(silences.size()), 19);
        int silent = 0;
        // The second member of each interval is summed as its length in ms, the total the remove
        // should take away.
        for (const SilenceInterval& s : silences)
            silent += s.second;
        const QString target = overOriginal ? m_Document : file("sound.mp3");
        press("m_pRemoveBtn", target);
        QCOMPARE(m_pWindow->messages(), QStringList());
        QCOMPARE(documentPath(), target);
        // The tolerance is 20 frames, about 522 ms, rather than two, since 19 separate cuts each
        // add their own difference.
        QVERIFY2(std::abs(framesMs(target) - (before - silent)) < 20 * kFrameMs,
                 qPrintable(QStringLiteral("%1 %2").arg(framesMs(target)).arg(before - silent)));
        if (!overOriginal)
            QCOMPARE(contentOf(m_Document), m_Original);
    }

    void failuresLeaveTheDocument_data()
    {
        QTest::addColumn<bool>("silence");
        QTest::addColumn<bool>("crop");
        QTest::addColumn<QString>("message");
        // The silence remove reports a different message from the two selection rows.
        QTest::newRow("crop") << false << true << "Unable to save result.";
        QTest::newRow("remove selection") << false << false << "Unable to save result.";
        QTest::newRow("remove silences") << true << false << "Unable to save file.";
    }
    void failuresLeaveTheDocument()
    {
        QFETCH(bool, silence);
        QFETCH(bool, crop);
        QFETCH(QString, message);
        // The document's length before the failure, compared afterwards and reused for the second
        // write.
        const uint32_t length = document()->GetFileInfo()->Length;
        if (silence)
            chooseMode(*m_pWindow, kSilenceMode);
        else
            view()->setSelection(QPointF(100000, 60000));
        app().recalcFadeEffects(nullptr);
        // Kept to show that the failure leaves the very same document object, not a reopened one.
        AudioFile* before = document();
        // A folder that does not exist: nothing can be put in the target's place.
        press(crop ? "m_pSplitBtn" : "m_pRemoveBtn", file("missing/result.mp3"));

        QCOMPARE(m_pWindow->messages(), QStringList{message});
        QCOMPARE(document(), before);
        QCOMPARE(documentPath(), m_Document);
        QCOMPARE(document()->GetFileInfo()->Length, length);
        // The document is still a single fragment, so the failed write split nothing.
        QCOMPARE(document()->GetFragmentsCount(), 1);
        QCOMPARE(contentOf(m_Document), m_Original);
        verifyNoWorkingFiles();
        // The document writes as before the failure.
        m_pWindow->clearMessages();
        const QString again = file("again.mp3");
        // The second write calls the app's functions with a path and no panel, to show the
        // document still writes.
        if (silence)
        {
            int silent = 0;
            for (const SilenceInterval& s : view()->silenceIntervals())
                silent += s.second;
            QVERIFY(app().removeToFile(wstr(again)));
            // length is unsigned, so it is cast to int before the subtraction; otherwise the
            // difference would be computed as unsigned.
            QVERIFY(std::abs(framesMs(again) - (int(length) - silent)) < 20 * kFrameMs);
        }
        else
        {
            // A selection from 0 over the whole length, so the crop gives back the full length.
            view()->setSelection(QPointF(0, length));
            QVERIFY(app().cropToFile(wstr(again)));
            QVERIFY(std::abs(framesMs(again) - length) < 2 * kFrameMs);
        }
    }

    // Extensions of the MP4 family (m4b, m4a, m4r and aac, in any letter case) are kept as typed.
    // No extension, or another format's extension, gets .m4b added, so "voyage.mp3" becomes
    // "voyage.mp3.m4b".
    void aTypedExtensionOfTheFormatStays_data()
    {
        QTest::addColumn<bool>("crop");      // else remove the selection
        QTest::addColumn<QString>("typed");  // in the save panel of an m4b document
        QTest::addColumn<QString>("result");
        QTest::newRow("crop, m4a") << true << "voyage sans silences.m4a" << "voyage sans silences.m4a";
        QTest::newRow("remove, m4a") << false << "voyage sans silences.m4a" << "voyage sans silences.m4a";
        QTest::newRow("crop, M4R") << true << "ring.M4R" << "ring.M4R";
        QTest::newRow("remove, aac") << false << "raw.aac" << "raw.aac";
        QTest::newRow("crop, m4b") << true << "book.m4b" << "book.m4b";
        QTest::newRow("crop, none") << true << "voyage" << "voyage.m4b";
        QTest::newRow("remove, another format's") << false << "voyage.mp3" << "voyage.mp3.m4b";
    }
    void aTypedExtensionOfTheFormatStays()
    {
        QFETCH(bool, crop);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        // An AAC source in an m4b container, made with the ipod format option; an empty path means
        // it could not be made.
        const QString source = aacSource(QStringLiteral("show.m4b"), QStringLiteral("-f ipod"));
        QVERIFY(!source.isEmpty());
        const QString book = file("show.m4b");
        QVERIFY(QFile::copy(source, book));
        // Opening the book replaces talk.mp3 as the document, though talk.mp3 stays in the folder.
        QVERIFY(app().openFile(book, nullptr));
        const uint32_t length = document()->GetFileInfo()->Length;
        view()->setSelection(QPointF(10000, 20000));
        app().recalcFadeEffects(nullptr);
        press(crop ? "m_pSplitBtn" : "m_pRemoveBtn", file(qPrintable(typed)));

        QCOMPARE(m_pWindow->messages(), QStringList());
        // The save panel of an m4b document offers these four types, m4b first.
        QCOMPARE(m_pWindow->panelRequests().back().types, (QStringList{"m4b", "m4a", "m4r", "aac"}));
        const QString target = file(qPrintable(result));
        QCOMPARE(documentPath(), target);
        // The title is the complete base name, which drops only the last suffix: "voyage.mp3.m4b"
        // gives "voyage.mp3".
        QCOMPARE(app().window()->windowTitle(), QFileInfo(target).completeBaseName());
        QStringList files = filesIn(folder());
        // Only the result and the two sources may be in the folder, so no second file with .m4b
        // added sits next to a kept extension.
        QStringList expectedFiles{QFileInfo(target).fileName(), "show.m4b", "talk.mp3"};
        files.sort();
        expectedFiles.sort();
        QCOMPARE(files, expectedFiles);
        // The container stays MP4 whatever the extension, .aac included.
        QVERIFY(ffprobeFormat(target).contains(QLatin1String("mp4")));
        // Checked with ffprobe's duration and 100 ms of slack rather than by frames, since
        // kFrameMs is an MP3 measure.
        const double expected = crop ? 20000 : length - 20000.0;
        QVERIFY2(std::abs(ffprobeDurationMs(target) - expected) < 100,
                 qPrintable(QString::number(ffprobeDurationMs(target))));
        verifyNoWorkingFiles();
    }

    void unopenableResultIsReported()
    {
        chooseMode(*m_pWindow, kSilenceMode);
        // Written, but a type the window does not open.
        QVERIFY(!app().removeToFile(wstr(file("sound.wav"))));
        // removeToFile is called directly with a .wav path, so no panel is shown. The file is
        // written, but the call returns false because the result cannot be opened, and the file
        // stays on disk.
        QCOMPARE(m_pWindow->messages(), QStringList{"Unable to open result."});
        QVERIFY(QFileInfo::exists(file("sound.wav")));
        QCOMPARE(contentOf(m_Document), m_Original);
    }

    void longPathProposesTheOriginalFolder()
    {
        // Two nested folders of 90 characters each make a long path.
        const QString folder = QString::fromStdString(m_pDir->Path()) + "/" + QString(90, 'a') +
                               "/" + QString(90, 'b');
        QVERIFY(QDir().mkpath(folder));
        const QString longPath = folder + "/long.mp3";
        QVERIFY(QFile::copy(m_Document, longPath));
        QVERIFY(app().openFile(longPath, nullptr));
        // The long path is opened through a copy, so the document's path differs from it.
        QVERIFY(documentPath() != longPath);  // opened through a copy
        view()->setSelection(QPointF(1000, 5000));
        app().recalcFadeEffects(nullptr);
        press("m_pSplitBtn", folder + "/cut.mp3");
        // The first panel proposes the long path's folder, not the copy's.
        QCOMPARE(m_pWindow->panelRequests().front().directory, folder);
        QCOMPARE(m_pWindow->messages(), QStringList());
        QVERIFY(std::abs(framesMs(folder + "/cut.mp3") - 5000) < 2 * kFrameMs);

        // Cropped into the front end's own copy of a long path: that file is the result now,
        // and closing it keeps it.
        QVERIFY(app().openFile(longPath, nullptr));
        // A second open of the long path gives a copy again, which the crop below targets
        // directly.
        const QString copy = documentPath();
        QVERIFY(copy != longPath);
        view()->setSelection(QPointF(2000, 3000));
        app().recalcFadeEffects(nullptr);
        // Answering with the copy's own path crops over that copy.
        press("m_pSplitBtn", copy);
        QCOMPARE(m_pWindow->messages(), QStringList());
        QCOMPARE(documentPath(), copy);
        // Closing after the crop leaves the copy on disk with its 3 s of audio.
        app().closeFile();
        QVERIFY(std::abs(framesMs(copy) - 3000) < 2 * kFrameMs);
        // The long path's own file is never written.
        QCOMPARE(contentOf(longPath), m_Original);

        // The cropped file no longer stands in for the long path: opening that path again
        // shows the source's own audio from a fresh copy.
        QVERIFY(app().openFile(longPath, nullptr));
        // Reopening makes a new copy, which holds the source's bytes rather than the 3 s crop.
        QVERIFY(documentPath() != copy);
        QCOMPARE(contentOf(documentPath()), m_Original);
    }
};

QTEST_MAIN(CropTest)
#include "CropTest.moc"
