// Documents opened through the copy of a long path: no part ever replaces the source, the
// window never shows a copy older than the file it stands for, and no copy outlives its use.
#include <QtTest>

#include <QDirIterator>
#include <QRegularExpression>

#include <memory>

#include "SplitTestSupport.h"
#include "frontend/QtText.h"
#include "frontend/Split.h"
#include "kernel/document/AudioFile.h"
#include "support/ScopedTempFolder.h"

using frontendtest::MainWindowHarness;
using namespace splittest;

namespace
{
/// Every entry below `folder`, files and folders, relative (those of the run's temporary
/// folder as if they lay in `folder`).
QStringList entriesBelow(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    // The run's own temporary folder ("KVT<pid>-...") stands for what it holds.
    static const QRegularExpression runFolder(QStringLiteral("^KVT\\d+-[^/]*(/|$)"));
    while (it.hasNext())
    {
        QString entry = QDir(folder).relativeFilePath(it.next());
        entry.remove(runFolder);
        if (!entry.isEmpty())
            entries << entry;
    }
    entries.sort();
    return entries;
}
}  // namespace

class LongPathWriteTest : public QObject
{
    Q_OBJECT
private:
    QString m_Tone20;
    QString m_Tone10;
    std::unique_ptr<testsupport::ScopedTempDir> m_pDir;
    std::unique_ptr<testsupport::ScopedTempDir> m_pTemp;  // the system temporary folder
    std::unique_ptr<testsupport::ScopedTempFolder> m_pTempOverride;
    std::unique_ptr<MainWindowHarness> m_pWindow;

    VantrelAppDelegate& app() { return m_pWindow->delegate(); }
    QString tempFolder() const { return QString::fromStdString(m_pTemp->Path()); }
    QString documentPath() { return qstr(app().currentAudioFile()->GetFileInfo()->FilePath); }
    unsigned documentLength() { return app().currentAudioFile()->GetFileInfo()->Length; }

    /// A folder whose path is well over 165 characters, made.
    QString longFolder() const
    {
        const QString folder = QString::fromStdString(m_pDir->Path()) + "/" + QString(90, 'a') +
                               "/" + QString(90, 'b');
        QDir().mkpath(folder);
        return folder;
    }
    /// The length a fresh window gives the file at `path`, in ms; 0 when it does not open.
    unsigned lengthOnDisk(const QString& path)
    {
        MainWindowHarness fresh;
        if (!fresh.delegate().openFile(path, nullptr))
            return 0;
        return fresh.delegate().currentAudioFile()->GetFileInfo()->Length;
    }

private slots:
    void initTestCase()
    {
        frontendtest::isolateSettings();
        m_Tone20 = frontendtest::makeMp3(QStringLiteral("tone-20s.mp3"), QStringLiteral("20 sine 440"));
        m_Tone10 = frontendtest::makeMp3(QStringLiteral("tone-10s.mp3"), QStringLiteral("10 sine 330"));
        if (m_Tone20.isEmpty() || m_Tone10.isEmpty())
            QSKIP("sox and lame are needed");
    }
    void init()
    {
        m_pDir = std::make_unique<testsupport::ScopedTempDir>();
        m_pTemp = std::make_unique<testsupport::ScopedTempDir>();
        m_pTempOverride = std::make_unique<testsupport::ScopedTempFolder>(m_pTemp->Path());
        m_pWindow = std::make_unique<MainWindowHarness>();
    }
    void cleanup()
    {
        m_pWindow.reset();
        m_pTempOverride.reset();
        m_pTemp.reset();
        m_pDir.reset();
    }

    void aPartNeverReplacesTheSource()
    {
        // A sheet's first track named as the source: "Band - Intro.mp3" in its own folder.
        const QString folder = longFolder();
        const QString source = folder + "/Band - Intro.mp3";
        QVERIFY(source.size() > 165);
        QVERIFY(QFile::copy(m_Tone20, source));
        const QByteArray original = contentOf(source);
        QVERIFY(app().openFile(source, nullptr));
        QVERIFY(documentPath() != source);
        Split first(0);
        first.Performer = L"Band";
        first.Title = L"Intro";
        m_pWindow->view()->addSplit(first);
        m_pWindow->view()->addSplit(Split(10000));
        app().recalcFadeEffects(nullptr);

        // Refused before any question, the file named (the document is a copy of it).
        m_pWindow->queuePanelAnswers({folder, QStringLiteral("Replace")});
        app().onSplit();
        QCOMPARE(m_pWindow->panelRequests().size(), size_t(1));
        QCOMPARE(m_pWindow->messages(),
                 QStringList{QStringLiteral("\u201C""Band - Intro.mp3\u201D is the file being split and cannot be "
                                            "replaced by a part. Choose another folder for the parts.")});
        QCOMPARE(contentOf(source), original);
        QCOMPARE(filesIn(folder), QStringList{"Band - Intro.mp3"});
        app().closeFile();
        QCOMPARE(entriesBelow(tempFolder()), QStringList());
    }

    void removeShowsTheAudioItWrote_data()
    {
        QTest::addColumn<bool>("silences");
        QTest::newRow("selection") << false;
        QTest::newRow("silences") << true;
    }
    void removeShowsTheAudioItWrote()
    {
        QFETCH(bool, silences);
        const QString source = longFolder() + "/take.mp3";
        QVERIFY(QFile::copy(m_Tone20, source));
        QVERIFY(app().openFile(source, nullptr));
        const unsigned before = documentLength();

        // The result replaces the source itself, twice over: each time the window shows the
        // file as it now is, through a copy of that file.
        for (int round = 1; round <= 2; ++round)
        {
            if (silences)
            {
                chooseMode(*m_pWindow, kSilenceMode);
                m_pWindow->view()->setSilenceIntervals({{2000, 3000}});
            }
            else
                m_pWindow->view()->setSelection(QPointF(2000, 3000));
            app().recalcFadeEffects(nullptr);
            m_pWindow->queuePanelAnswers({source});
            app().remove();
            QCOMPARE(m_pWindow->messages(), QStringList());
            QVERIFY(app().currentAudioFile());
            QVERIFY(documentPath() != source);
            QCOMPARE(contentOf(documentPath()), contentOf(source));
            QCOMPARE(documentLength(), lengthOnDisk(source));
            QVERIFY(qAbs(int(before) - 3000 * round - int(documentLength())) < 60);
        }
        app().closeFile();
        QCOMPARE(entriesBelow(tempFolder()), QStringList());
    }

    void aCopyNeverOutlivesItsSource()
    {
        const QString source = longFolder() + "/song.mp3";
        // An open that fails leaves no copy behind ...
        QFile junk(source);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        QVERIFY(!app().openFile(source, nullptr));
        QCOMPARE(m_pWindow->messages(), QStringList{"Unable to open file: song.mp3"});
        QCOMPARE(entriesBelow(tempFolder()), QStringList());

        // ... so the file made good opens as it now is.
        QVERIFY(QFile::remove(source));
        QVERIFY(QFile::copy(m_Tone20, source));
        QVERIFY(app().openFile(source, nullptr));
        const unsigned twenty = documentLength();
        QVERIFY(twenty > 19000);

        // Changed by someone else while open: opened again, the window shows the new audio.
        QVERIFY(QFile::remove(source));
        QVERIFY(QFile::copy(m_Tone10, source));
        QVERIFY(app().openFile(source, nullptr));
        QVERIFY(documentLength() < 11000);
        QCOMPARE(contentOf(documentPath()), contentOf(m_Tone10));
        app().closeFile();
        QCOMPARE(entriesBelow(tempFolder()), QStringList());
        QCOMPARE(contentOf(source), contentOf(m_Tone10));
    }
};

QTEST_MAIN(LongPathWriteTest)
#include "LongPathWriteTest.moc"
