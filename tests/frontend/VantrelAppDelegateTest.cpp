// The main window controller through the real window: opening (generated MP3s, failures,
// long paths and their copies), the width rule, zoom, the controls' and menu items' states,
// closing and quitting.
#include <QtTest>

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include <memory>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FrontendTestSupport.h"
#include "base/FileReplacement.h"
#include "base/IProgress.h"
#include "base/InterruptedCopy.h"
#include "frontend/CustomPopUpCell.h"
#include "frontend/CustomTextField.h"
#include "frontend/GraphView.h"
#include "frontend/QtText.h"
#include "frontend/Split.h"
#include "frontend/TimeRulerView.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "support/ScopedTempFolder.h"
#include "support/TestSupport.h"

using frontendtest::MainWindowHarness;

namespace
{
// A progress sink that only remembers the last position set and ignores the second argument of
// SetPos.
class CountingProgress : public IProgress
{
public:
    int GetPos() override { return m_nPos; }
    void SetPos(int pos, bool) override { m_nPos = pos; }
    int m_nPos = 0;
};

// The path the document holds, as a QString.
QString filePathOf(AudioFile* file)
{
    return qstr(file->GetFileInfo()->FilePath);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, so it compares equal to an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// Every entry below `folder`, files and folders, relative (those of the run's temporary
/// folder as if they lay in `folder`).
QStringList entriesBelow(const QString& folder)
{
    QStringList entries;
    // Hidden entries are included, so leftovers with dot names are found too.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    // The run's own temporary folder ("KVT<pid>-...") stands for what it holds.
    static const QRegularExpression runFolder(QStringLiteral("^KVT\\d+-[^/]*(/|$)"));
    while (it.hasNext())
    {
        // Each path is made relative to folder. The run folder's prefix is then cut, so its
        // contents read as if they lay directly below.
        QString entry = QDir(folder).relativeFilePath(it.next());
        entry.remove(runFolder);
        // The run folder itself is empty after the cut and is left out.
        if (!entry.isEmpty())
            entries << entry;
    }
    // The list is sorted so comparisons do not depend on the iterator's order.
    entries.sort();
    return entries;
}

/// A path of exactly `length` characters ending in "/<name>", below `base`, folders made.
QString pathOfLength(const QString& base, int length, const QString& name)
{
    QString folder = base;
    // rest counts the characters to fill between base and "/name". With a 100-character base, a
    // length of 166 and "song.mp3": 166 - 100 - 1 - 8 = 57.
    const int rest = length - static_cast<int>(folder.size()) - 1 - static_cast<int>(name.size());
    // Folders of at most 50 characters, the last one taking what is left over.
    int remaining = rest;
    while (remaining > 0)
    {
        // Each folder costs its name plus one slash. From 57, a 50-character folder uses 51 and
        // leaves 6; a 5-character folder uses those 6, and the path ends at exactly 166.
        const int chunk = std::min(remaining - 1, 50);
        if (chunk < 1)
        {
            folder += 'x';  // cannot happen for the lengths used here
            break;
        }
        folder += '/' + QString(chunk, QLatin1Char('d'));
        remaining -= chunk + 1;
    }
    // The folders are created so the caller can copy a file to the returned path.
    QDir().mkpath(folder);
    return folder + '/' + name;
}
}  // namespace

class VantrelAppDelegateTest : public QObject
{
    Q_OBJECT

    QString m_Tone20;
    // Generated tones of 100 s and 600 s, an hour-long file and a 24 ms single frame, made once
    // for all tests.
    QString m_Tone100;
    QString m_Tone600;
    QString m_Hour;
    QString m_Short;
    // A fresh scratch folder for each test, with the application's temporary folder pointed inside
    // it; both are made in init and dropped in cleanup.
    std::unique_ptr<testsupport::ScopedTempDir> m_pScratch;
    std::unique_ptr<testsupport::ScopedTempFolder> m_pTempFolder;
    QString m_TempFolder;

    // A path below this test's scratch folder.
    QString scratch(const QString& name) const
    {
        return QString::fromStdString(m_pScratch->File(name.toStdString()));
    }

private slots:
    void initTestCase()
    {
        // Settings are isolated before the files are made and before any window opens.
        frontendtest::isolateSettings();
        m_Tone20 = frontendtest::makeMp3(QStringLiteral("tone-20s.mp3"), QStringLiteral("20 sine 440"));
        m_Tone100 = frontendtest::makeMp3(QStringLiteral("tone-100s.mp3"), QStringLiteral("100 sine 440"));
        m_Tone600 = frontendtest::makeMp3(QStringLiteral("tone-600s.mp3"), QStringLiteral("600 sine 220"));
        m_Hour = frontendtest::makeRepeatedMp3(QStringLiteral("tone-60min.mp3"), 360);
        // Every test needs these files, so a missing one fails here at once.
        QVERIFY(!m_Tone20.isEmpty() && !m_Tone100.isEmpty() && !m_Tone600.isEmpty() && !m_Hour.isEmpty());
        // One MPEG-1 frame at 48 kHz: 24 ms, shorter than one column at 40 ms per pixel.
        m_Short = frontendtest::audioCacheFolder() + "/one-frame-24ms.mp3";
        // The single frame is kept in the audio cache and is made only when it is missing.
        if (!QFileInfo::exists(m_Short))
        {
            // sox makes one second of tone and lame encodes it; --nores and -t keep lame from
            // using the bit reservoir or writing a tag frame, so the first frame stands alone.
            QVERIFY(testsupport::RunCommand("sox -n -r 48000 -c 1 -b 16 -t wav - synth 1 sine 440 2>/dev/null | "
                                            "lame --quiet --nores -t -b 128 - " +
                                            testsupport::ShellQuote((m_Short + ".full").toStdString())) == 0);
            QByteArray bytes = contentOf(m_Short + ".full");
            QFile::remove(m_Short + ".full");
            // The encoding must hold more than the one frame that is kept.
            QVERIFY(bytes.size() > 384);
            QFile out(m_Short);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes.left(384));  // 144 x 128000 / 48000 bytes
        }
    }

    void init()
    {
        // Each test gets its own scratch folder with a tmp folder inside, made the application's
        // temporary folder for the long-path copies checked below.
        m_pScratch = std::make_unique<testsupport::ScopedTempDir>();
        m_TempFolder = scratch(QStringLiteral("tmp"));
        QDir().mkpath(m_TempFolder);
        m_pTempFolder = std::make_unique<testsupport::ScopedTempFolder>(m_TempFolder.toStdString());
    }

    void cleanup()
    {
        // The temporary folder's scope ends before the scratch folder holding it is removed.
        m_pTempFolder.reset();
        m_pScratch.reset();
    }

    void startsWithoutDocument()
    {
        MainWindowHarness window;
        VantrelAppDelegate& app = window.delegate();
        // The empty window has this title, no graph, no ruler and the empty view's width of 3000;
        // currentZoom is -1 without a document.
        QCOMPARE(app.window()->windowTitle(), QStringLiteral("Quorvel"));
        QVERIFY(!app.graphEnabled());
        QVERIFY(!window.view()->ruler()->isVisible());
        QCOMPARE(window.view()->documentWidth(), 3000);
        QCOMPARE(app.currentZoom(), -1.0);
        for (QWidget* control : app.window()->findChildren<QWidget*>())
            if (control->window() == app.window() && (qobject_cast<QPushButton*>(control) || qobject_cast<QComboBox*>(control) ||
                qobject_cast<QSlider*>(control) || qobject_cast<QLineEdit*>(control)))
            {
                QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->objectName()));
                QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
            }
        for (QAction* item : app.window()->findChildren<QAction*>(Qt::FindDirectChildrenOnly))
            if (item->property("tag").isValid())
                QVERIFY2(!item->isEnabled(), qPrintable(item->text()));
        // The progress bar stays hidden while nothing loads.
        QVERIFY(app.window()->findChild<QProgressBar*>()->isHidden());
    }

    void opensGeneratedMp3()
    {
        MainWindowHarness window;
        VantrelAppDelegate& app = window.delegate();
        QVERIFY(app.openFile(m_Tone20, nullptr));
        AudioFile* file = app.currentAudioFile();
        QVERIFY(file);
        QCOMPARE(filePathOf(file), m_Tone20);
        // The title is the file's name without its extension.
        QCOMPARE(app.window()->windowTitle(), QStringLiteral("tone-20s"));
        QVERIFY(app.graphEnabled());
        QVERIFY(window.view()->ruler()->isVisible());
        // The draw data holds one entry per column of the document.
        QCOMPARE(static_cast<int>(window.view()->drawData().size()), window.view()->documentWidth());
        QVERIFY(window.messages().isEmpty());

        // The same file again changes nothing and advances a progress sink by one stage.
        CountingProgress progress;
        // Starting from 150, a second open of the same file must bring the sink to 250 without
        // making a new document.
        progress.m_nPos = 150;
        QVERIFY(app.openFile(m_Tone20, &progress));
        QCOMPARE(app.currentAudioFile(), file);
        QCOMPARE(progress.m_nPos, 250);
        // The manager still holds one file, so the reopen made no duplicate.
        QCOMPARE(wxGetApp()->GetAudioFileManager()->GetFilesCount(), 1);

        // Closing empties the window.
        app.close();
        QVERIFY(!app.currentAudioFile());
        QCOMPARE(wxGetApp()->GetAudioFileManager()->GetFilesCount(), 0);
        QCOMPARE(app.window()->windowTitle(), QStringLiteral("Quorvel"));
        QVERIFY(!app.graphEnabled());
        QCOMPARE(window.view()->documentWidth(), 3000);
        // The ruler loses its zoom along with the document.
        QCOMPARE(window.view()->ruler()->zoom(), 0.0);
    }

    void opensFromTheMenu()
    {
        MainWindowHarness window;
        // The harness answers the file panel with the queued path.
        window.queuePanelAnswers({m_Tone100});
        window.delegate().window()->findChild<QAction*>(QStringLiteral("actionOpen"))->trigger();
        // Exactly one panel was asked for.
        QCOMPARE(window.panelRequests().size(), size_t(1));
        const PanelRequest& request = window.panelRequests().front();
        QCOMPARE(request.kind, PanelRequest::OpenFile);
        QCOMPARE(request.directory, QDir::homePath());
        // The panel opens in the home folder and lists the audio types and CUE sheets.
        QCOMPARE(request.types, (QStringList{"mp3", "m4a", "m4b", "m4r", "aac", "cue"}));
        QVERIFY(window.delegate().currentAudioFile());
        QVERIFY(window.delegate().window()->findChild<QProgressBar*>()->isHidden());
        // Cancelled: nothing happens.
        window.delegate().onOpenFiles();
        QCOMPARE(filePathOf(window.delegate().currentAudioFile()), m_Tone100);
    }

    void anOpenFinishesAChangeThatACrashCutShort()
    {
        // A change of the file killed inside its copy in place: the window's open finishes it
        // (both names of the file hold the new version, nothing of the change is left) and
        // opens the new version.
        const QString file = scratch(QStringLiteral("crash/take.mp3"));
        // A second hard link to the same file shows whether the change lands in place, where both
        // names see it.
        const QString other = scratch(QStringLiteral("crash/links/take.mp3"));
        QVERIFY(QDir().mkpath(QFileInfo(other).absolutePath()));
        {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // 256 KiB of old content give the copy something to cut short.
            QVERIFY(old.write(QByteArray(256 * 1024, 'o')) == 256 * 1024);
        }
        QCOMPARE(::link(file.toUtf8().constData(), other.toUtf8().constData()), 0);
        const QByteArray fresh = contentOf(m_Tone20);
        // The change runs in a child process, so it can be killed in the middle of the copy
        // without ending the test.
        const pid_t child = ::fork();
        if (child == 0)
        {
            // The hook kills the child with SIGKILL at the first block past offset 0, leaving the
            // copy half done.
            InterruptedCopy::SetBlockHook([](int64_t offset) {
                if (offset > 0)
                    ::raise(SIGKILL);
            });
            FileReplacement replacement(wstr(file));
            QFile staging(qstr(replacement.StagingPath()));
            if (staging.open(QIODevice::WriteOnly))
                staging.write(fresh);
            staging.close();
            // Commit copies the staged content over the file, and the child never gets past it.
            replacement.Commit();
            ::_exit(0);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // The child must have died by the signal, and the file must not yet hold the new content.
        QVERIFY(WIFSIGNALED(status));
        QVERIFY(contentOf(file) != fresh);

        MainWindowHarness window;
        QVERIFY(window.delegate().openFile(file, nullptr));
        // Opening finishes the change: the file and its link both hold the fresh content.
        QCOMPARE(contentOf(file), fresh);
        QCOMPARE(contentOf(other), fresh);
        // Nothing but the file is left in its folder, hidden files included, so nothing of the
        // change remains.
        QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"take.mp3"});
        QCOMPARE(window.messages(), QStringList());
        // A length over 19000 ms shows that the fresh 20 s tone is the one opened.
        QVERIFY(window.delegate().currentAudioFile()->GetFileInfo()->Length > 19000);  // the 20 s tone
    }

    void aChangedFileOpensAnew()
    {
        // "Open it again to work on it.": opening the file again through the menu gives a
        // document that can be split.
        const QString path = scratch(QStringLiteral("changed.mp3"));
        QVERIFY(QFile::copy(m_Tone20, path));
        MainWindowHarness window;
        VantrelAppDelegate& app = window.delegate();
        QVERIFY(app.openFile(path, nullptr));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The modification time is moved back an hour after the open, so the document's source
            // reads as changed.
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        window.view()->addSplit(Split(10000));
        // The queued answer is the folder the parts go to.
        window.queuePanelAnswers({QFileInfo(path).absolutePath()});
        app.onSplit();
        // Splitting a changed source is refused with kSourceChangedText.
        QCOMPARE(window.messages(), QStringList{QString::fromWCharArray(kSourceChangedText)});

        window.clearMessages();
        window.queuePanelAnswers({path});
        // Reopening through File > Open loads the file anew: the source no longer reads as changed
        // and the old cut lines are gone.
        app.window()->findChild<QAction*>(QStringLiteral("actionOpen"))->trigger();
        QVERIFY(!wxGetApp()->HasChangedSource(app.currentAudioFile()));
        QVERIFY(window.view()->splitList().empty());
        window.view()->addSplit(Split(10000));
        window.queuePanelAnswers({QFileInfo(path).absolutePath()});
        app.onSplit();
        QCOMPARE(window.messages(), QStringList());
        // With the cut at 10 s, the split now writes its parts, the second named changed-02.mp3.
        QVERIFY(QFileInfo::exists(scratch(QStringLiteral("changed-02.mp3"))));
    }

    void widthFollowsTheZoomRule_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<uint>("length");   // ms, of the generated file
        QTest::addColumn<int>("width");     // Length div 40 or 400, or the viewport's 800
        QTest::addColumn<double>("zoom");   // ms per pixel of the view and the ruler
        QTest::addColumn<double>("currentZoom");  // the controller's, a whole number
        // The view's zoom is the length over the width: 20036 / 40 = 500.9 gives 500 columns at
        // 20036 / 500 = 40.072 ms/px, and the controller rounds that to 40.
        QTest::newRow("20 s: 40 ms/px") << m_Tone20 << 20036u << 500 << 40.072 << 40.0;
        // 100049 / 40 and 100049 / 400 give 2501 and 250 columns, too wide and too narrow for 800
        // px, so the document fills the view at 100049 / 800 = 125.06125.
        QTest::newRow("100 s fills the 800 px") << m_Tone100 << 100049u << 800 << 125.06125 << 125.0;
        // 600033 / 400 = 1500.08, so 1500 columns at 600033 / 1500 = 400.022.
        QTest::newRow("600 s: 400 ms/px") << m_Tone600 << 600033u << 1500 << 400.022 << 400.0;
        // 3611168 / 400 = 9027.92, so 9027 columns.
        QTest::newRow("one hour: 400 ms/px") << m_Hour << 3611168u << 9027 << 400.0407665891215 << 400.0;
        // 24 / 40 is under one column: the width is 0 and currentZoom stays -1.
        QTest::newRow("24 ms: no column") << m_Short << 24u << 0 << 0.0 << -1.0;
    }
    void widthFollowsTheZoomRule()
    {
        QFETCH(QString, file);
        QFETCH(uint, length);
        QFETCH(int, width);
        QFETCH(double, zoom);
        QFETCH(double, currentZoom);
        MainWindowHarness window(800);
        // The viewport must be exactly 800 px for the rows' widths to hold.
        QCOMPARE(window.view()->visibleWidth(), 800);
        VantrelAppDelegate& app = window.delegate();
        QVERIFY(app.openFile(file, nullptr));
        QCOMPARE(app.currentAudioFile()->GetFileInfo()->Length, length);
        QCOMPARE(window.view()->documentWidth(), width);
        QCOMPARE(static_cast<int>(window.view()->drawData().size()), width);
        // The view starts scrolled fully to the left.
        QCOMPARE(window.view()->visibleX(), 0);
        // A document of no column has no zoom to check, and both zoom buttons stay disabled.
        if (width == 0)
        {
            QCOMPARE(app.currentZoom(), currentZoom);
            QVERIFY(!app.window()->findChild<QPushButton*>(QStringLiteral("m_pZoomIn"))->isEnabled());
            QVERIFY(!app.window()->findChild<QPushButton*>(QStringLiteral("m_pZoomOut"))->isEnabled());
            return;
        }
        QCOMPARE(window.view()->zoom(), zoom);
        QCOMPARE(window.view()->ruler()->zoom(), zoom);
        QCOMPARE(app.currentZoom(), currentZoom);
        if (file == m_Tone20)
            QVERIFY(qAbs(width - 500) <= 2);
    }

    void zoomKeepsTheCentre()
    {
        MainWindowHarness window(800);
        VantrelAppDelegate& app = window.delegate();
        GraphView* view = window.view();
        QVERIFY(app.openFile(m_Tone600, nullptr));
        const int width = view->documentWidth();  // about 1500 at 400 ms/px
        QVERIFY(width > 1400);
        view->scrollToX(300);
        QCOMPARE(view->visibleX(), 300);
        // The time at the viewport's middle, 400 px right of its left edge.
        const double centre = (300 + 400) * view->zoom();

        app.zoomIn();
        QCOMPARE(view->documentWidth(), 2 * width);
        // Zooming in doubles both the width and the scroll position so the middle stays: (1000 +
        // 400) x zoom / 2 equals (300 + 400) x zoom.
        QCOMPARE(view->visibleX(), 1000);
        QCOMPARE((view->visibleX() + 400) * view->zoom(), centre);
        QCOMPARE(static_cast<int>(view->drawData().size()), 2 * width);

        app.zoomOut();
        QCOMPARE(view->documentWidth(), width);
        QCOMPARE(view->visibleX(), 300);
        QCOMPARE((view->visibleX() + 400) * view->zoom(), centre);

        // At the end of the document the visible area keeps ending there.
        app.zoomIn();
        // The view is scrolled to the last page of the doubled document.
        view->scrollToX(2 * width - 800);
        QCOMPARE(view->visibleX(), 2 * width - 800);
        app.zoomOut();
        // Keeping the centre would give width - 600, past the end, so the view ends at the
        // document's end instead.
        QCOMPARE(view->visibleX(), width - 800);
    }

    void zoomStaysInItsBounds()
    {
        MainWindowHarness window(800);
        VantrelAppDelegate& app = window.delegate();
        GraphView* view = window.view();
        // The button and menu item for each direction are read together.
        auto* zoomIn = app.window()->findChild<QPushButton*>(QStringLiteral("m_pZoomIn"));
        auto* zoomOut = app.window()->findChild<QPushButton*>(QStringLiteral("m_pZoomOut"));
        QAction* zoomInItem = app.window()->findChild<QAction*>(QStringLiteral("actionZoomIn"));
        QAction* zoomOutItem = app.window()->findChild<QAction*>(QStringLiteral("actionZoomOut"));
        QVERIFY(app.openFile(m_Tone600, nullptr));

        // In: 400, 200, 100 ms per pixel allow it; 50 does not.
        int steps = 0;
        // The loop is capped at 10 steps, so a button that never disables cannot loop for ever.
        while (zoomIn->isEnabled() && steps < 10)
        {
            // At each step the menu item must agree with the button.
            QCOMPARE(zoomInItem->isEnabled(), true);
            app.zoomIn();
            ++steps;
        }
        QCOMPARE(steps, 3);
        // Each step doubles the width, so three steps from about 400 ms/px leave about 50.
        QVERIFY(app.currentZoom() < 62 && app.currentZoom() > 0);
        QVERIFY(!zoomInItem->isEnabled());
        const int widest = view->documentWidth();
        app.zoomIn();  // refused, as a shortcut would be
        QCOMPARE(view->documentWidth(), widest);

        // Out until 3200 ms per pixel or more.
        steps = 0;
        while (zoomOut->isEnabled() && steps < 20)
        {
            app.zoomOut();
            ++steps;
        }
        // Zooming out stops once 3200 ms/px is reached, and zoom in is offered again.
        QVERIFY(app.currentZoom() >= 3200);
        QVERIFY(!zoomOutItem->isEnabled());
        QVERIFY(zoomIn->isEnabled());
    }

    void zoomOutNeverLeavesLessThanAColumn()
    {
        MainWindowHarness window(800);
        VantrelAppDelegate& app = window.delegate();
        // A 2 s tone opens at 2000 / 40 = 50 columns.
        const QString twoSeconds = frontendtest::makeMp3(QStringLiteral("tone-2s.mp3"), QStringLiteral("2 sine 440"));
        QVERIFY(app.openFile(twoSeconds, nullptr));
        // Twelve zoom-outs are more than enough to halve 50 columns down to one; the view must
        // keep at least one column and stop offering zoom out.
        for (int i = 0; i < 12; ++i)
            app.zoomOut();
        QVERIFY(window.view()->documentWidth() >= 1);
        QVERIFY(app.currentZoom() > 0);
        QCOMPARE(static_cast<int>(window.view()->drawData().size()), window.view()->documentWidth());
        QVERIFY(!app.window()->findChild<QPushButton*>(QStringLiteral("m_pZoomOut"))->isEnabled());
    }

    void splitButtonReadsSplitOrCrop_data()
    {
        QTest::addColumn<bool>("silenceMode");
        QTest::addColumn<bool>("cutLine");
        QTest::addColumn<float>("selection");  // signed length in ms
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("enabled");
        // Split needs a cut line, and a selection turns the button into Crop; a selection shorter
        // than 1 ms shows Crop but stays disabled.
        QTest::newRow("nothing") << false << false << 0.0f << "Split" << false;
        QTest::newRow("a cut line") << false << true << 0.0f << "Split" << true;
        QTest::newRow("a selection") << false << false << 3000.0f << "Crop" << true;
        QTest::newRow("a leftward selection") << false << false << -3000.0f << "Crop" << true;
        QTest::newRow("under a millisecond") << false << false << 0.5f << "Crop" << false;
        QTest::newRow("silence mode, no intervals") << true << false << 0.0f << "Split" << false;
    }
    void splitButtonReadsSplitOrCrop()
    {
        QFETCH(bool, silenceMode);
        QFETCH(bool, cutLine);
        QFETCH(float, selection);
        QFETCH(QString, title);
        QFETCH(bool, enabled);
        MainWindowHarness window;
        VantrelAppDelegate& app = window.delegate();
        QVERIFY(app.openFile(m_Tone20, nullptr));
        GraphView* view = window.view();
        view->setSilenceMode(silenceMode);
        if (cutLine)
            view->addSplit(Split(5000));
        // The selection starts at 8000 ms, and its second value is a signed length, 0 for none.
        view->setSelection(QPointF(8000, selection));
        // updateSplitButton runs after the view's state is set, so the button reflects that state.
        app.updateSplitButton();
        auto* button = app.window()->findChild<QPushButton*>(QStringLiteral("m_pSplitBtn"));
        QCOMPARE(button->text(), title);
        QCOMPARE(button->isEnabled(), enabled);
        // A disabled button keeps white text.
        QCOMPARE(button->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(Qt::white));
        QAction* splitItem = app.window()->findChild<QAction*>(QStringLiteral("actionSplit"));
        QAction* cropItem = app.window()->findChild<QAction*>(QStringLiteral("actionCrop"));
        // Only the menu item matching the title is enabled, and only when the button is.
        QCOMPARE(splitItem->isEnabled(), title == "Split" && enabled);
        QCOMPARE(cropItem->isEnabled(), title == "Crop" && enabled);
    }

    void controlsFollowTheDocument()
    {
        MainWindowHarness window;
        VantrelAppDelegate& app = window.delegate();
        QMainWindow* w = app.window();
        // Helpers that read whether a named widget or menu item is enabled.
        auto enabled = [w](const char* name) { return w->findChild<QWidget*>(QLatin1String(name))->isEnabled(); };
        auto itemEnabled = [w](const char* name) { return w->findChild<QAction*>(QLatin1String(name))->isEnabled(); };
        QVERIFY(app.openFile(m_Tone100, nullptr));
        for (const char* name : {"m_pPlayButton", "m_pVolume", "m_pFadeIn", "m_pFadeOut", "m_pSplitMode",
                                 "m_SplitField", "m_pZoomIn", "m_pZoomOut"})
            QVERIFY2(enabled(name), name);
        // With no cut line and no selection, split and remove stay disabled.
        QVERIFY(!enabled("m_pSplitBtn"));
        QVERIFY(!enabled("m_pRemoveBtn"));
        for (const char* name : {"actionClose", "actionPlay", "actionSplitByCount", "actionSplitBySize",
                                 "actionSplitByTime", "actionSplitBySilence", "actionZoomIn", "actionZoomOut"})
            QVERIFY2(itemEnabled(name), name);
        for (const char* name : {"actionSplit", "actionCrop", "actionRemove", "actionRemoveAllCutLines"})
            QVERIFY2(!itemEnabled(name), name);
        // Split by count is the mode checked after an open.
        QVERIFY(w->findChild<QAction*>(QStringLiteral("actionSplitByCount"))->isChecked());
        QVERIFY(!w->findChild<QAction*>(QStringLiteral("actionSplitBySilence"))->isChecked());
        QCOMPARE(w->findChild<QAction*>(QStringLiteral("actionPlay"))->text(), QStringLiteral("Play"));

        // A selection: remove and crop.
        window.view()->setSelection(QPointF(1000, 2000));
        // Both buttons are updated after the selection changes.
        app.updateRemoveButton();
        app.updateSplitButton();
        QVERIFY(enabled("m_pRemoveBtn"));
        QVERIFY(itemEnabled("actionRemove"));
        QVERIFY(itemEnabled("actionCrop"));
        // Cut lines: split and remove all; crop is gone.
        window.view()->addSplit(Split(30000));
        app.updateSplitButton();
        QVERIFY(itemEnabled("actionSplit"));
        QVERIFY(itemEnabled("actionRemoveAllCutLines"));
    }

    void failedOpenShowsTheMessage_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << QByteArray("this is not audio at all\n").repeated(200);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("only an ID3v2 tag") << QByteArray::fromHex("4944330300000000000a") + QByteArray(10, '\0');
        // A valid header over four samples at 8 kHz: half a millisecond.
        QTest::newRow("WAV content of half a millisecond")
            << QByteArray::fromHex("524946462c00000057415645666d74201000000001000100401f0000803e00000200100064617461080000000001000100010001");
    }
    void failedOpenShowsTheMessage()
    {
        QFETCH(QByteArray, content);
        MainWindowHarness window;
        VantrelAppDelegate& app = window.delegate();
        // A good file opens first, so the failed open must also close it.
        QVERIFY(app.openFile(m_Tone20, nullptr));
        const QString bad = scratch(QStringLiteral("broken file.mp3"));
        {
            QFile out(bad);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        QVERIFY(!app.openFile(bad, nullptr));
        // The message names only the file, not its folder.
        QCOMPARE(window.messages(), QStringList{QStringLiteral("Unable to open file: broken file.mp3")});
        // No document, the view in its empty state, every control disabled.
        QVERIFY(!app.currentAudioFile());
        QCOMPARE(wxGetApp()->GetAudioFileManager()->GetFilesCount(), 0);
        QVERIFY(!app.graphEnabled());
        QVERIFY(window.view()->drawData().empty());
        QMainWindow* w = app.window();
        for (const char* name : {"m_pPlayButton", "m_pVolume", "m_pFadeIn", "m_pFadeOut", "m_pSplitMode",
                                 "m_SplitField", "m_pZoomIn", "m_pZoomOut", "m_pSplitBtn", "m_pRemoveBtn"})
            QVERIFY2(!w->findChild<QWidget*>(QLatin1String(name))->isEnabled(), name);
        for (QAction* item : w->findChildren<QAction*>(Qt::FindDirectChildrenOnly))
            if (item->property("tag").isValid())
                QVERIFY2(!item->isEnabled(), qPrintable(item->text()));
        // The broken file is removed so that the next row writes a new one.
        QFile::remove(bad);
    }

    void aWavRecordingUnderAnAudioNameIsRefused()
    {
        // Its parts would be WAV data under ".mp3" names: the window says it opens none,
        // chosen through File > Open as through any other road.
        MainWindowHarness window;
        VantrelAppDelegate& app = window.delegate();
        QVERIFY(app.openFile(m_Tone20, nullptr));
        const QString take = scratch(QStringLiteral("take.mp3"));
        // A real WAV recording is written under an .mp3 name.
        QVERIFY(testsupport::RunCommand("sox -n -r 44100 -c 2 -b 16 -t wav " +
                                        testsupport::ShellQuote(take.toStdString()) + " synth 3 sine 440") == 0);
        window.queuePanelAnswers({take});
        // It is chosen through the menu, and the queued answer is the panel's choice.
        app.window()->findChild<QAction*>(QStringLiteral("actionOpen"))->trigger();
        QCOMPARE(window.panelRequests().size(), size_t(1));
        QCOMPARE(window.messages(),
                 QStringList{QStringLiteral("Unable to open file: take.mp3. It holds a WAV recording, and only MP3 "
                                            "and AAC files are opened.")});
        // No document is left, and the one opened before is closed too.
        QVERIFY(!app.currentAudioFile());
        QCOMPARE(wxGetApp()->GetAudioFileManager()->GetFilesCount(), 0);
        QVERIFY(!app.graphEnabled());
        QFile::remove(take);
    }

    // A FIFO or a link to a device opened as a song, as a CUE sheet or under a path long
    // enough to be copied first is refused at once with the open's message: the window
    // neither waits for a writer nor reads for ever.
    void aFifoOrADeviceIsRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<QString>("message");
        // Seventeen characters repeated ten times add 170 to the path, past the 165 characters
        // opened directly, so the long-path rows go through a copy.
        const QString deep = QString(QStringLiteral("long-folder-name/")).repeated(10);
        QTest::newRow("fifo song") << "x.mp3" << true << "Unable to open file: x.mp3";
        QTest::newRow("device song") << "zero.mp3" << false << "Unable to open file: zero.mp3";
        QTest::newRow("fifo sheet") << "x.cue" << true << "Unable to read CUE file.";
        QTest::newRow("device sheet") << "zero.cue" << false << "Unable to read CUE file.";
        QTest::newRow("fifo song, long path") << deep + "x.mp3" << true << "Unable to open file: x.mp3";
        QTest::newRow("device song, long path") << deep + "zero.mp3" << false << "Unable to open file: zero.mp3";
    }

    void aFifoOrADeviceIsRefusedAtOnce()
    {
        QFETCH(QString, name);
        QFETCH(bool, fifo);
        QFETCH(QString, message);
        MainWindowHarness window;
        VantrelAppDelegate& app = window.delegate();
        const QString path = scratch(name);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // Either a FIFO with no writer or a symbolic link to /dev/zero, which reads without end.
        if (fifo)
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        else
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        // openFile must return, refusing the file, and show only the row's message.
        QVERIFY(!app.openFile(path, nullptr));
        QCOMPARE(window.messages(), QStringList{message});
        QVERIFY(!app.currentAudioFile());
        QFile::remove(path);
    }

    void nothingOutlivesAFailureOrAClose_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("failed open") << "open" << QStringList{"Unable to open file: broken.mp3"};
        QTest::newRow("sheet whose tracks all fail") << "sheet" << QStringList{"Unable to read CUE file."};
        QTest::newRow("close") << "close" << QStringList();
    }
    void nothingOutlivesAFailureOrAClose()
    {
        QFETCH(QString, road);
        QFETCH(QStringList, messages);
        MainWindowHarness fresh;  // the window as it starts, to compare with
        MainWindowHarness window;
        VantrelAppDelegate& app = window.delegate();
        GraphView* view = window.view();
        const QString tone = scratch(QStringLiteral("tone.mp3"));
        QVERIFY(QFile::copy(m_Tone20, tone));
        QVERIFY(app.openFile(tone, nullptr));
        // A cut line, a selection and a cursor, all of which must be cleared by what follows.
        view->addSplit(Split(5000));
        view->setSelection(QPointF(1000, 2000));
        view->setCursorPos(3000);
        if (road == "open")
        {
            QFile broken(scratch(QStringLiteral("broken.mp3")));
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write(QByteArray(4096, 'x'));
            broken.close();
            QVERIFY(!app.openFile(broken.fileName(), nullptr));
        }
        else if (road == "sheet")
        {
            // Its one track starts beyond every position the view can hold.
            QFile sheet(scratch(QStringLiteral("far.cue")));
            QVERIFY(sheet.open(QIODevice::WriteOnly));
            // One track indexed at 99999 minutes, pointing at the tone.mp3 beside the sheet.
            sheet.write("FILE \"tone.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 99999:00:00\n");
            sheet.close();
            QVERIFY(!app.openFile(sheet.fileName(), nullptr));
        }
        else
        {
            app.close();
        }
        // Only the row's messages are shown, and a close shows none.
        QCOMPARE(window.messages(), messages);
        QVERIFY(!app.currentAudioFile());
        QCOMPARE(wxGetApp()->GetAudioFileManager()->GetFilesCount(), 0);  // the sheet's audio too
        QVERIFY(!app.graphEnabled());
        QVERIFY(view->splitList().empty());
        // The selection must match a fresh window's, and the cursor must be at -1.
        QCOMPARE(view->selection(), fresh.view()->selection());
        QCOMPARE(view->cursorPos(), -1);
        // The controls and menu items as at start.
        for (QWidget* control : app.window()->findChildren<QWidget*>(QRegularExpression("^m_")))
        {
            QWidget* twin = fresh.delegate().window()->findChild<QWidget*>(control->objectName());
            QVERIFY2(twin && control->isEnabled() == twin->isEnabled(), qPrintable(control->objectName()));
        }
        for (QAction* item : app.window()->findChildren<QAction*>(QRegularExpression("^action")))
        {
            QAction* twin = fresh.delegate().window()->findChild<QAction*>(item->objectName());
            QVERIFY2(twin && item->isEnabled() == twin->isEnabled(), qPrintable(item->objectName()));
        }
        // The drop prompt, as at start.
        QCOMPARE(view->viewport()->grab().toImage(), fresh.view()->viewport()->grab().toImage());

        // A double-click on the empty view places nothing that the next open would find.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 60));
        QVERIFY(app.openFile(tone, nullptr));
        // The reopened document starts with no cut line, so the split button stays disabled.
        QVERIFY(view->splitList().empty());
        QVERIFY(!app.window()->findChild<QPushButton*>(QStringLiteral("m_pSplitBtn"))->isEnabled());
    }

    void refusedWithoutMessage()
    {
        MainWindowHarness window;
        VantrelAppDelegate& app = window.delegate();
        const QString wav = scratch(QStringLiteral("tone.wav"));
        QVERIFY(testsupport::RunCommand("sox -n -r 8000 -c 1 -b 16 " + testsupport::ShellQuote(wav.toStdString()) +
                                        " synth 2 sine 440") == 0);
        // A .wav file and a missing file are both refused without a message, unlike the broken
        // files above.
        QVERIFY(!app.openFile(wav, nullptr));
        QVERIFY(!app.openFile(scratch(QStringLiteral("missing.mp3")), nullptr));
        QVERIFY(window.messages().isEmpty());
        QVERIFY(!app.graphEnabled());
    }

    void longPathsOpenThroughOwnCopies_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("copied");
        // 165 characters is the longest path opened in place; a 166-character path goes through a
        // copy.
        QTest::newRow("165 characters: opened directly") << 165 << false;
        QTest::newRow("166 characters: a copy") << 166 << true;
    }
    void longPathsOpenThroughOwnCopies()
    {
        QFETCH(int, length);
        QFETCH(bool, copied);
        // The source lies below the scratch folder at exactly the row's length.
        const QString source = pathOfLength(scratch(QStringLiteral("src")), length, QStringLiteral("song.mp3"));
        QCOMPARE(source.size(), length);
        QVERIFY(QFile::copy(m_Tone20, source));
        MainWindowHarness window;
        VantrelAppDelegate& app = window.delegate();
        QVERIFY(app.openFile(source, nullptr));
        const QString opened = filePathOf(app.currentAudioFile());
        // The opened path differs from the source only when a copy was made.
        QCOMPARE(opened != source, copied);
        // srcCueFolder holds the source's folder only when a copy was opened.
        QCOMPARE(app.srcCueFolder(), copied ? QFileInfo(source).path() : QString());
        QCOMPARE(app.isOwnTempFile(opened), copied);
        if (copied)
        {
            // The copy lies in the test's temporary folder and keeps the file's name.
            QVERIFY(opened.startsWith(m_TempFolder + '/'));
            QCOMPARE(QFileInfo(opened).fileName(), QStringLiteral("song.mp3"));
            QCOMPARE(contentOf(opened), contentOf(source));
            // Opened again: the same document on the same copy.
            AudioFile* file = app.currentAudioFile();
            // Opening the same source again reuses the document and its copy, and srcCueFolder
            // stays the same.
            QVERIFY(app.openFile(source, nullptr));
            QCOMPARE(app.currentAudioFile(), file);
            QCOMPARE(filePathOf(file), opened);
            QCOMPARE(app.srcCueFolder(), QFileInfo(source).path());
        }
        // Closing removes the copy and its folder and keeps the source; the copy then no longer
        // counts as the application's own.
        app.closeFile();
        QVERIFY(QFileInfo::exists(source));
        QCOMPARE(entriesBelow(m_TempFolder), QStringList());
        QVERIFY(!app.isOwnTempFile(opened));
    }

    void twoLongPathsWithTheSameName()
    {
        // Two paths over 165 characters, holding different tones under the same name, part.mp3.
        const QString first = pathOfLength(scratch(QStringLiteral("a")), 180, QStringLiteral("part.mp3"));
        const QString second = pathOfLength(scratch(QStringLiteral("b")), 190, QStringLiteral("part.mp3"));
        QVERIFY(QFile::copy(m_Tone20, first));
        QVERIFY(QFile::copy(m_Tone100, second));
        MainWindowHarness window;
        VantrelAppDelegate& app = window.delegate();
        QVERIFY(app.openFile(first, nullptr));
        const QString firstCopy = filePathOf(app.currentAudioFile());
        const unsigned firstLength = app.currentAudioFile()->GetFileInfo()->Length;

        QVERIFY(app.openFile(second, nullptr));
        const QString secondCopy = filePathOf(app.currentAudioFile());
        QVERIFY(secondCopy != firstCopy);
        // The longer length shows that the second copy holds the 100 s tone and not the first one.
        QVERIFY(app.currentAudioFile()->GetFileInfo()->Length > firstLength);
        QCOMPARE(contentOf(secondCopy), contentOf(second));
        QVERIFY(!QFileInfo::exists(firstCopy));  // its document was closed
        // The first source is left untouched.
        QCOMPARE(contentOf(first), contentOf(m_Tone20));
        QCOMPARE(app.srcCueFolder(), QFileInfo(second).path());
        QCOMPARE(entriesBelow(m_TempFolder).size(), 2);  // one folder, one copy
    }

    void ownTemporaryFilesOnly()
    {
        // A file the user keeps in the temporary folder stays after closing.
        const QString inTemp = m_TempFolder + "/mine.mp3";
        QVERIFY(QFile::copy(m_Tone20, inTemp));
        const QString longSource = pathOfLength(scratch(QStringLiteral("l")), 200, QStringLiteral("long.mp3"));
        QVERIFY(QFile::copy(m_Tone20, longSource));
        {
            MainWindowHarness window;
            VantrelAppDelegate& app = window.delegate();
            QVERIFY(app.openFile(inTemp, nullptr));
            // A file in the temporary folder that the application did not copy there does not
            // count as its own.
            QVERIFY(!app.isOwnTempFile(inTemp));
            app.closeFile();
            QVERIFY(QFileInfo::exists(inTemp));
            // removeFileIfTemp leaves a file that is not the application's own.
            app.removeFileIfTemp(inTemp);
            QVERIFY(QFileInfo::exists(inTemp));

            // Quitting with a long path's copy open removes the copy, nothing else.
            QVERIFY(app.openFile(longSource, nullptr));
            QVERIFY(app.isOwnTempFile(filePathOf(app.currentAudioFile())));
            // Quitting closes the document and removes the copy.
            app.applicationShouldTerminate();
            QVERIFY(!app.currentAudioFile());
            QCOMPARE(wxGetApp()->GetAudioFileManager()->GetFilesCount(), 0);
        }
        // Once the window is gone, only the user's file is left in the temporary folder.
        QCOMPARE(entriesBelow(m_TempFolder), QStringList{QStringLiteral("mine.mp3")});
        QVERIFY(QFileInfo::exists(longSource));
    }

    void quitEndsTheEventLoop()
    {
        // The main window's close only empties it while a document is open; the Quit item
        // and the empty window's close must still end the application.
        MainWindowHarness window;
        VantrelAppDelegate& app = window.delegate();
        QVERIFY(app.openFile(m_Tone20, nullptr));
        bool timedOut = false;
        // A 5 s timer exits with 1, so a quit that never ends the loop fails the test instead of
        // hanging the run.
        QTimer::singleShot(5000, [&timedOut] {
            timedOut = true;
            QCoreApplication::exit(1);
        });
        // Quit is triggered from inside the event loop, once exec is running.
        QTimer::singleShot(0, app.window()->findChild<QAction*>(QStringLiteral("actionQuit")), &QAction::trigger);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!timedOut);

        app.closeFile();
        // With no document, closing the window must end the loop and hide the window.
        QTimer::singleShot(0, app.window(), [&app] { app.window()->close(); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!timedOut);
        QVERIFY(!app.window()->isVisible());
    }

    void closeButtonEmptiesThenHides()
    {
        MainWindowHarness window;
        VantrelAppDelegate& app = window.delegate();
        QVERIFY(app.openFile(m_Tone20, nullptr));
        // With a document open, the close is refused and only empties the window, which stays
        // shown.
        QVERIFY(!app.window()->close());  // the close button
        QVERIFY(!app.currentAudioFile());
        QVERIFY(app.window()->isVisible());
        // The empty window's close still returns false, but it hides the window.
        QVERIFY(!app.window()->close());
        QVERIFY(!app.window()->isVisible());
        // Reopening the application shows the hidden window again.
        QVERIFY(app.applicationShouldHandleReopen(false));
        QVERIFY(app.window()->isVisible());
    }
};

QTEST_MAIN(VantrelAppDelegateTest)
#include "VantrelAppDelegateTest.moc"
