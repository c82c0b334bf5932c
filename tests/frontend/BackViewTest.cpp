// The drop target: which drags it takes and with which action (none for a file the window
// does not open), what a drop opens (after the drop has returned), and the panel strips.
#include <QtTest>

#include <QFile>
#include <QMainWindow>
#include <QMimeData>
#include <QProgressBar>

#include <memory>

#include "frontend/BackView.h"
#include "frontend/VantrelAppDelegate.h"
#include "kernel/document/AudioFile.h"
#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

namespace
{
// The test fixture's path as a QString.
QString fixture(const char* name)
{
    return QString::fromStdString(testsupport::FixturePath(name));
}

// Wraps the paths as drag data. Any entry containing "://" is taken as a URL as it stands,
// anything else as a local file. The caller owns the result; drop() takes it over.
QMimeData* filesData(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << (p.contains("://") ? QUrl(p) : QUrl::fromLocalFile(p));
    data->setUrls(urls);
    return data;
}
}  // namespace

// Each test gets a freshly launched window. The temporary folder holds files whose names test the
// extension rules: an MP3 in capitals, the same bytes named .wav, plain text, and a CUE sheet.
class BackViewTest : public QObject
{
    Q_OBJECT
private:
    // Collects the messages shown during a test. dropOpens expects none, and cleanup empties it
    // after each test.
    std::unique_ptr<testsupport::MessageRecorder> m_Messages;
    std::unique_ptr<testsupport::ScopedTempDir> m_Dir;
    std::unique_ptr<VantrelAppDelegate> d;

    // The first BackView found among the window's children.
    BackView* back() const { return d->window()->findChild<BackView*>(); }
    /// Drags `data` over the view and drops it; answers the drop's action (Ignore: refused).
    Qt::DropAction drop(QMimeData* data, Qt::DropActions possible)
    {
        // The data must outlive both events, so it is freed only when drop() returns.
        std::unique_ptr<QMimeData> owned(data);
        const QPoint at(back()->width() / 2, back()->height() / 2);
        QDragEnterEvent enter(at, possible, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(back(), &enter);
        // A drag refused on enter never gets a drop event, as on a real desktop.
        if (!enter.isAccepted())
            return Qt::IgnoreAction;
        QDropEvent dropped(at, possible, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(back(), &dropped);
        return dropped.isAccepted() ? dropped.dropAction() : Qt::IgnoreAction;
    }

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(resources);  // the view alone, before any window registers them
        m_Messages = std::make_unique<testsupport::MessageRecorder>();
        m_Dir = std::make_unique<testsupport::ScopedTempDir>();
        // The same MP3 bytes under a .wav name, so the "wav: refused" row is decided by the
        // extension alone, not by the content.
        QVERIFY(QFile::copy(fixture("mp3-cbr128-44k-stereo.mp3"), QString::fromStdString(m_Dir->File("Song.MP3"))));
        QVERIFY(QFile::copy(fixture("mp3-cbr128-44k-stereo.mp3"), QString::fromStdString(m_Dir->File("song.wav"))));
        QFile text(QString::fromStdString(m_Dir->File("notes.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not audio");
        QFile sheet(QString::fromStdString(m_Dir->File("sheet.Cue")));
        QVERIFY(sheet.open(QIODevice::WriteOnly));
        // Two tracks of Song.MP3, with the second starting at one minute. Dropping the sheet must
        // open that audio file.
        sheet.write("FILE \"Song.MP3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                    "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n");
    }
    void init()
    {
        // Launched and shown at 800x400, so the middle point used by drop() lies inside the view.
        d = std::make_unique<VantrelAppDelegate>();
        d->awakeFromNib();
        d->applicationDidFinishLaunching();
        d->window()->resize(800, 400);
        d->window()->show();
    }
    void cleanup()
    {
        // The window is torn down before the messages are cleared, so any message shown during
        // teardown does not carry over into the next test.
        d.reset();
        m_Messages->Clear();
    }
    void cleanupTestCase() { m_Dir.reset(); }

    void dropActions_data()
    {
        QTest::addColumn<int>("possible");
        QTest::addColumn<int>("answer");
        // With every action offered the view answers Copy. Without Copy it falls back to Link, and
        // Move alone is refused.
        QTest::newRow("any: copy") << int(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) << int(Qt::CopyAction);
        QTest::newRow("move or link: link") << int(Qt::MoveAction | Qt::LinkAction) << int(Qt::LinkAction);
        QTest::newRow("move only: refused") << int(Qt::MoveAction) << int(Qt::IgnoreAction);
    }
    void dropActions()
    {
        QFETCH(int, possible);
        QFETCH(int, answer);
        const QString path = QString::fromStdString(m_Dir->File("Song.MP3"));
        QCOMPARE(int(drop(filesData({path}), Qt::DropActions(possible))), answer);
    }

    void dropWithoutFilesIsRefused()
    {
        auto* data = new QMimeData;
        data->setText("some text");
        // Text without any URL is refused at drag enter.
        QCOMPARE(drop(data, Qt::CopyAction), Qt::IgnoreAction);
    }

    void dropOpens_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("opened");  // file name of the document, empty: refused
        QTest::newRow("audio file (extension in capitals)") << QStringList{"Song.MP3"} << "Song.MP3";
        QTest::newRow("two files: only the first") << QStringList{"Song.MP3", "notes.txt"} << "Song.MP3";
        QTest::newRow("first not audio: refused") << QStringList{"notes.txt", "Song.MP3"} << "";
        QTest::newRow("CUE sheet (extension in any case): its audio") << QStringList{"sheet.Cue"} << "Song.MP3";
        QTest::newRow("wav: refused") << QStringList{"song.wav"} << "";
        QTest::newRow("text: refused") << QStringList{"notes.txt"} << "";
        QTest::newRow("remote only: refused") << QStringList{"https://example.org/a.mp3"} << "";
        QTest::newRow("remote then local: the local one") << QStringList{"https://example.org/a.mp3", "Song.MP3"}
                                                           << "Song.MP3";
    }
    void dropOpens()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, opened);
        QStringList paths;
        for (const QString& f : files)
            paths << (f.contains("://") ? f : QString::fromStdString(m_Dir->File(f.toStdString())));
        // A refused drop must not ask for the progress indicator.
        QSignalSpy busy(back(), &BackView::progressRequested);
        // A file the window does not open gets no drop cursor: the drag is refused.
        QCOMPARE(drop(filesData(paths), Qt::CopyAction), opened.isEmpty() ? Qt::IgnoreAction : Qt::CopyAction);
        if (opened.isEmpty())
            QVERIFY(busy.isEmpty());
        QVERIFY(!d->currentAudioFile());  // not inside the drop
        // The open is queued by the drop. Letting the event loop run allows it to happen.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        if (opened.isEmpty())
        {
            QVERIFY(!d->currentAudioFile());
        }
        else
        {
            // Waits for the queued open, up to QTRY's timeout.
            QTRY_VERIFY(d->currentAudioFile());
            // The document's path goes through std::u32string into a QString, and only the file
            // name is compared.
            QCOMPARE(QFileInfo(QString::fromStdU32String(std::u32string(
                         d->currentAudioFile()->GetFileInfo()->FilePath.begin(),
                         d->currentAudioFile()->GetFileInfo()->FilePath.end()))).fileName(), opened);
        }
        // Once the open is done, the progress bar is hidden again.
        QVERIFY(!d->window()->findChild<QProgressBar*>("m_pProgress")->isVisible());
        QVERIFY(m_Messages->Messages().empty());
    }

    void paintsTheStrips()
    {
        QImage top(QStringLiteral(":/images/top_panel.png"));
        QImage bottom(QStringLiteral(":/images/bottom_panel.png"));
        QVERIFY(!top.isNull() && !bottom.isNull());
        // A standalone view at 40x120, painted without a window around it.
        BackView view;
        view.resize(40, 120);
        QImage shot(view.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::transparent);
        view.render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());
        const QImage topC = top.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage bottomC = bottom.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int x : {0, 17, 39})
        {
            // Worked example: with a top image 10 rows high, the top strip covers rows 29 to 38
            // and the bottom one covers rows 120-h to 119. At x 0, 17 and 39 every sampled pixel
            // must equal the image's right-most column, at its first and last row.
            QCOMPARE(shot.pixel(x, 39 - top.height()), topC.pixel(top.width() - 1, 0));
            QCOMPARE(shot.pixel(x, 38), topC.pixel(top.width() - 1, top.height() - 1));
            QCOMPARE(shot.pixel(x, 120 - bottom.height()), bottomC.pixel(bottom.width() - 1, 0));
            QCOMPARE(shot.pixel(x, 119), bottomC.pixel(bottom.width() - 1, bottom.height() - 1));
        }
    }
};

QTEST_MAIN(BackViewTest)
#include "BackViewTest.moc"
