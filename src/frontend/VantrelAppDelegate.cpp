// Main window controller: start-up, opening and closing files, width and zoom, controls.
#include "frontend/VantrelAppDelegate.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QShortcut>
#include <QSlider>
#include <QStringList>
#include <QTimer>

#include <boost/format.hpp>

#include <algorithm>
#include <list>
#include <vector>

#include <malloc.h>

#include "base/FileReplacement.h"
#include "base/IProgress.h"
#include "base/KVMessageBox.h"
#include "base/StringConversions.h"
#include "frontend/BackView.h"
#include "frontend/BusyState.h"
#include "frontend/CustomPopUpCell.h"
#include "frontend/CustomTextField.h"
#include "frontend/FileSession.h"
#include "frontend/GraphView.h"
#include "frontend/MainWindowEventFilter.h"
#include "frontend/QtText.h"
#include "frontend/RateController.h"
#include "frontend/RefusalTip.h"
#include "frontend/SilencePanelController.h"
#include "frontend/SplitPlan.h"
#include "frontend/TimeFormatter.h"
#include "frontend/TimeRulerView.h"
#include "frontend/TopBarFit.h"
#include "frontend/UiConstants.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/AudioFileManager.h"
#include "kernel/document/GraphController.h"
#include "ui_MainWindow.h"

namespace
{
/// Width of the view while no document is shown.
constexpr int kEmptyViewWidth = 3000;
/// The window's smallest content, unless its top bar needs more width.
constexpr int kMinimumWidth = 550;
constexpr int kMinimumHeight = 200;
/// Zoom limits in ms per pixel: zoom in from kMinZoomIn, zoom out below kMaxZoomOut.
constexpr double kMinZoomIn = 62;
constexpr double kMaxZoomOut = 3200;
/// Allocations from this size on are mapped for themselves (mallopt M_MMAP_THRESHOLD).
constexpr int kOwnMappingBytes = 4 * 1024 * 1024;

bool hasAcceptedExtension(const QString& path)
{
    return openableExtensions().contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
}

/// The tag of a menu item (dynamic property "tag"); 0 when it has none.
int tagOf(const QAction* item)
{
    return item ? item->property("tag").toInt() : 0;
}

/// The button's title white in every state, enabled or not (after the style sheet has set
/// the palette: again at each update).
void whiteTitle(QPushButton* button)
{
    QPalette palette = button->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::ButtonText, Qt::white);
    button->setPalette(palette);
}

/// Gives each item of a pop-up its tag (item data) from the pop-up's "tags" property.
void assignItemTags(CustomPopUpCell* popUp)
{
    const QStringList tags = popUp->property("tags").toString().split(',', Qt::SkipEmptyParts);
    for (int i = 0; i < tags.size() && i < popUp->count(); ++i)
        popUp->setItemData(i, tags[i].trimmed().toInt(), Qt::UserRole);
}
}  // namespace

VantrelAppDelegate::VantrelAppDelegate()
{
    // Every open reads its source through a buffer of megabytes, on a worker thread whose
    // malloc arena would keep the buffer once freed (malloc raises its own mapping threshold
    // past the first such block): one such block more for each arena a work has used, and a
    // long session would grow by tens of megabytes. Blocks from kOwnMappingBytes on get
    // mappings of their own, given back to the system as they are freed.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    // The images live in this static library, whose resource object no one else references.
    Q_INIT_RESOURCE(resources);
    m_pWindow = new QMainWindow;
    m_pUi = new Ui::MainWindow;
    m_pUi->setupUi(m_pWindow);

    graphView = m_pUi->graphView;
    m_pTimeRuler = graphView->ruler();  // the view makes its ruler
    m_pVolume = m_pUi->m_pVolume;
    m_pPlayButton = m_pUi->m_pPlayButton;
    m_pProgress = m_pUi->m_pProgress;
    m_pFadeIn = m_pUi->m_pFadeIn;
    m_pFadeOut = m_pUi->m_pFadeOut;
    m_SplitField = m_pUi->m_SplitField;
    m_SplitFieldLabel = m_pUi->m_SplitFieldLabel;
    m_pSplitMode = m_pUi->m_pSplitMode;
    m_pSplitBtn = m_pUi->m_pSplitBtn;
    m_pRemoveBtn = m_pUi->m_pRemoveBtn;
    m_pZoomIn = m_pUi->m_pZoomIn;
    m_pZoomOut = m_pUi->m_pZoomOut;
    m_pSplitByCountItem = m_pUi->actionSplitByCount;
    m_pSplitBySizeItem = m_pUi->actionSplitBySize;
    m_pSplitByTimeItem = m_pUi->actionSplitByTime;
    m_pSplitBySilenceItem = m_pUi->actionSplitBySilence;
    m_pSilencePanelController = new SilencePanelController(m_pWindow);
    rateController = new RateController(m_pWindow);
    m_pBusy = new BusyState(this, m_pWindow, m_pProgress, graphView);
    m_pSession = std::make_unique<FileSession>(
        *wxGetApp(), [this](const PanelRequest& request) { return runPanel(request); },
        [](const std::wstring& text) { KVMessageBox(text); });
}

VantrelAppDelegate::~VantrelAppDelegate()
{
    // The kernel's document manager does not close documents itself.
    if (m_pCurrentAudioFile)
        closeFile();
    delete rateController;
    delete m_pWindow;
    delete m_pUi;
    delete m_pFormatter;
    delete m_pNumberFormater;
    m_pBusy->unwrapMessageHandler();
}

void VantrelAppDelegate::awakeFromNib()
{
    assignItemTags(m_pSplitMode);
    assignItemTags(m_pFadeIn);
    assignItemTags(m_pFadeOut);
    m_pProgress->setVisible(false);
    QSizePolicy keepPlace = m_pProgress->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_pProgress->setSizePolicy(keepPlace);

    // What the views tell the delegate.
    BackView* back = m_pUi->backView;
    connect(back, &BackView::progressRequested, this, [this](bool show) { showPropgress(show); });
    connect(back, &BackView::openFileRequested, this, [this](const QString& path) {
        BusyState::Scope busy(*m_pBusy);  // the drop showed it; the open's end ends it
        openFile(path, nullptr);
    });
    connect(graphView, &GraphView::partsChanged, this, [this] { recalcFadeEffects(nullptr); });
    connect(graphView, &GraphView::cursorMoved, this, [this] { cursorPosChanged(); });
    connect(m_pSilencePanelController, &SilencePanelController::settingsEdited, this,
            [this] { silenceDetectionSettingsChanged(); });
    auto* contextMenu = new QMenu(graphView);
    QAction* addCutLine = contextMenu->addAction(QStringLiteral("Add Cut Line"));
    QAction* removeAll = contextMenu->addAction(QStringLiteral("Remove All Cut Lines"));
    removeAll->setProperty("tag", uitag::kContextRemoveAllCutLines);
    connect(addCutLine, &QAction::triggered, graphView, [this] { graphView->onAddSplit(); });
    connect(removeAll, &QAction::triggered, graphView, [this] { removeAllCutLines(); });
    // Its items' enabling is the view's (GraphView::validateMenuItem, as it opens the menu).
    graphView->setContextMenu(contextMenu);

    // Menus.
    Ui::MainWindow& ui = *m_pUi;
    ui.actionOpen->setShortcuts(QKeySequence::Open);
    ui.actionClose->setShortcuts(QKeySequence::Close);
    ui.actionQuit->setShortcuts(QKeySequence::Quit);
    // Ctrl+= too: the key that bears "+" without Shift.
    QList<QKeySequence> zoomInKeys = QKeySequence::keyBindings(QKeySequence::ZoomIn);
    const QKeySequence ctrlEquals(Qt::CTRL | Qt::Key_Equal);
    if (!zoomInKeys.contains(ctrlEquals))
        zoomInKeys << ctrlEquals;
    ui.actionZoomIn->setShortcuts(zoomInKeys);
    ui.actionZoomOut->setShortcuts(QKeySequence::ZoomOut);
    connect(ui.actionOpen, &QAction::triggered, this, [this] { onOpenFiles(); });
    connect(ui.actionClose, &QAction::triggered, this, [this] { close(); });
    // exit() ends the event loop without offering the main window a close (which would only
    // empty it); the application then closes the document (applicationShouldTerminate).
    connect(ui.actionQuit, &QAction::triggered, this, [] { QCoreApplication::exit(0); });
    connect(ui.actionSplit, &QAction::triggered, this, [this] { onSplit(); });
    connect(ui.actionCrop, &QAction::triggered, this, [this] { onCrop(); });
    connect(ui.actionRemove, &QAction::triggered, this, [this] { remove(); });
    connect(ui.actionRemoveAllCutLines, &QAction::triggered, this, [this] { removeAllCutLines(); });
    // The modes are one exclusive choice, shown as radio items as the pop-up is one choice.
    auto* modes = new QActionGroup(m_pWindow);
    modes->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (QAction* item : {m_pSplitByCountItem, m_pSplitBySizeItem, m_pSplitByTimeItem, m_pSplitBySilenceItem})
    {
        modes->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { menuSplitModeChanged(item); });
    }
    // Space plays and stops while the waveform has the keys (buttons keep Space for a click).
    new QShortcut(QKeySequence(Qt::Key_Space), graphView, graphView, [this] { play(); },
                  Qt::WidgetWithChildrenShortcut);
    connect(ui.actionZoomIn, &QAction::triggered, this, [this] { zoomIn(); });
    connect(ui.actionZoomOut, &QAction::triggered, this, [this] { zoomOut(); });
    connect(ui.actionPlay, &QAction::triggered, this, [this] { play(); });
    for (QMenu* menu : {ui.menuFile, ui.menuSplit, ui.menuView, ui.menuPlayback})
        connect(menu, &QMenu::aboutToShow, this, [this] { validateAllMenuItems(); });

    // Controls.
    connect(m_pSplitBtn, &QPushButton::clicked, this, [this] { splitCrop(); });
    connect(m_pRemoveBtn, &QPushButton::clicked, this, [this] { remove(); });
    connect(m_pZoomIn, &QPushButton::clicked, this, [this] { zoomIn(); });
    connect(m_pZoomOut, &QPushButton::clicked, this, [this] { zoomOut(); });
    connect(m_pPlayButton, &QPushButton::clicked, this, [this] { play(); });
    connect(m_pVolume, &QSlider::valueChanged, this, [this] { volumeChanged(); });
    connect(m_pSplitMode, &QComboBox::activated, this, [this] { splitModeChanged(m_pSplitMode); });
    connect(m_pFadeIn, &QComboBox::activated, this, [this] { recalcFadeEffects(m_pFadeIn); });
    connect(m_pFadeOut, &QComboBox::activated, this, [this] { recalcFadeEffects(m_pFadeOut); });

    // No document at start: the view, the controls and the menus disabled.
    graphView->setEnabled(true);  // so that the next call takes the disabled state's steps
    setGraphEnabled(false);
    // The pop-ups' backgrounds.
    const QImage fade(QStringLiteral(":/images/fade.png"));
    const QImage fadeDisabled(QStringLiteral(":/images/fade_disabled.png"));
    for (CustomPopUpCell* popUp : {m_pFadeOut, m_pFadeIn})
    {
        popUp->setBackground(fade);
        popUp->setDisabledBackground(fadeDisabled);
    }
    m_pSplitMode->setBackground(QImage(QStringLiteral(":/images/split_mode.png")));
    m_pSplitMode->setDisabledBackground(QImage(QStringLiteral(":/images/split_mode_disabled.png")));
    // The buttons, the pop-ups and the split field as the (empty) state wants them.
    updateSplitButton();
    updateRemoveButton();
    updatePopUps();
    updateZoomButtons();
    updateSplitMode();
    // The window's close and activation come to the delegate (mouse tracking for the hover
    // label is the view's own); the top bar fits itself to its width; the view takes the keys.
    m_pWindow->installEventFilter(new MainWindowEventFilter(this));
    m_pTopBarFit = new TopBarFit(m_pUi->topBar, m_pUi->fadeInLabel, m_pUi->fadeOutLabel, m_SplitField,
                                 m_SplitFieldLabel, m_pWindow->centralWidget(), kMinimumWidth);
    graphView->setFocus();
}

void VantrelAppDelegate::applicationDidFinishLaunching()
{
    wxGetApp()->OnInit();
    m_bCheckPlayPosition = false;
    m_pCurrentAudioFile = nullptr;
    cursorTimer = nullptr;

    m_pFormatter = new TimeFormatter;
    // The count and size modes' formatter: at most 2 digits (count) or a size of 3 digits
    // and decimals; the split modes set it. What it refuses, the field says.
    m_pNumberFormater = new QRegularExpressionValidator(QRegularExpression(SplitPlan::numberPattern(2, 0)));
    m_SplitField->setNumberValidator(m_pNumberFormater);
    RefusalTip::attach(m_SplitField, QString::fromUtf8(kCountRule));

    QPalette palette = graphView->viewport()->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.268f, 0.291f, 0.358f));
    graphView->setPalette(palette);
    graphView->viewport()->setPalette(palette);
    graphView->setRulersVisible(false);

    m_pWindow->centralWidget()->setMinimumSize(std::max(kMinimumWidth, m_pWindow->centralWidget()->minimumWidth()),
                                               kMinimumHeight);

    m_pBusy->wrapMessageHandler();
    connect(m_SplitField, &CustomTextField::textDidChange, this, [this] { textDidChange(m_SplitField); });
    connect(m_pSilencePanelController, &SilencePanelController::panelClosed, this,
            [this] { silencePanelClosed(); });
}

void VantrelAppDelegate::applicationShouldTerminate()
{
    if (m_bTerminating)
        return;
    m_bTerminating = true;
    disconnect(m_SplitField, &CustomTextField::textDidChange, this, nullptr);
    disconnect(m_pSilencePanelController, &SilencePanelController::panelClosed, this, nullptr);
    closeFile();
    m_pSession->removeAllOwnFiles();  // whatever the front end made and still holds
    m_SplitField->setFormatter(nullptr);
    delete m_pFormatter;
    m_pFormatter = nullptr;
    m_SplitField->setNumberValidator(nullptr);
    delete m_pNumberFormater;
    m_pNumberFormater = nullptr;
    m_pBusy->unwrapMessageHandler();
}

bool VantrelAppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows)
    {
        m_pWindow->show();
        m_pWindow->raise();
        m_pWindow->activateWindow();
    }
    return true;
}

bool VantrelAppDelegate::windowShouldClose(QObject* window)
{
    if (window != m_pWindow)
        return true;
    if (isBusy())
        return false;  // the work runs to its end: a close meanwhile is dropped
    if (m_pCurrentAudioFile)
        closeFile();
    else
    {
        m_pWindow->hide();
        // There is no dock to bring a hidden window back: hiding it ends the application.
        QCoreApplication::exit(0);
    }
    return false;
}

void VantrelAppDelegate::windowBecomeKey()
{
    if (m_pSilencePanelController->isVisible())
        m_pSilencePanelController->raise();
}

void VantrelAppDelegate::onOpenFiles()
{
    PanelRequest request;
    request.kind = PanelRequest::OpenFile;
    request.directory = QDir::homePath();
    request.types = openableExtensions();
    const QString path = runPanel(request);
    if (path.isEmpty())
        return;
    BusyState::Scope busy(*m_pBusy);
    if (hasAcceptedExtension(path))
        openFile(path, nullptr);
}

void VantrelAppDelegate::finishInterruptedChanges()
{
    runWork([] { FileReplacement::FinishInterruptedAtStart(); });
}

bool VantrelAppDelegate::runWork(const std::function<void()>& work)
{
    // The playback position's timer reads the document: it waits for the end of the work.
    const bool ticking = cursorTimer && cursorTimer->isActive();
    if (ticking)
        cursorTimer->stop();
    const bool ran = m_pBusy->runWork(work);
    if (ticking && cursorTimer)
        cursorTimer->start();
    return ran;
}

bool VantrelAppDelegate::openFile(const QString& givenPath, IProgress* progress)
{
    // An open queued before the work (a drop's) waits for the work's end.
    if (m_pBusy->deferWhileWorking([this, givenPath] {
            BusyState::Scope busy(*m_pBusy);  // as every caller of an open shows it
            openFile(givenPath, nullptr);
        }))
        return false;
    m_pWindow->show();
    m_pWindow->raise();
    m_pWindow->activateWindow();
    graphView->setFocus();

    if (!QFileInfo::exists(givenPath))
        return false;
    const QString path = protectPathLength(givenPath);
    // A copy made for a long path whose open fails is not kept for a later open.
    struct CopyGuard
    {
        FileSession& session;
        QString source;  ///< empty: no copy, or the open succeeded
        ~CopyGuard()
        {
            if (!source.isEmpty())
                session.discardCopyOf(source);
        }
    } copyGuard{*m_pSession, path != givenPath ? givenPath : QString()};
    auto opened = [&copyGuard](bool ok) {
        if (ok)
            copyGuard.source.clear();
        return ok;
    };
    if (!hasAcceptedExtension(path))
        return false;
    const std::wstring widePath = wstr(path);
    if (SplitApp::DetectFileTypeByExt(widePath) == FileTypeCUE)
        return opened(openCue(path));

    SplitApp* app = wxGetApp();
    AudioFile* open = app->GetAudioFileManager()->FindAudioFileOfFile(widePath);
    // A document whose file another program changed is not handed back: it is closed below
    // and the file opened anew, as its message asks the user to.
    if (open && open == m_pCurrentAudioFile && !app->HasChangedSource(open))
    {
        if (progress)
            progress->SetPos(progress->GetPos() + 100, true);
        return opened(true);
    }

    closeFile();
    setGraphEnabled(true);

    AudioFile* file = nullptr;
    runWork([&] { file = app->OpenFile(widePath, progress ? progress : workProgress()); });
    // A source without audio (Length 0) cannot be shown or split: a failed open too.
    if (!file || file->GetFileInfo()->Length == 0)
    {
        app->CloseFile(file);
        openFailed(L"Unable to open file: %s", path);
        return false;
    }
    if (!isShownFileType(static_cast<KVFileType>(file->GetFileInfo()->FileType)))
    {
        app->CloseFile(file);
        openFailed(kNotShownTypeText, path);
        return false;
    }
    if (!initNewGraphCtrlr(file))
    {
        app->CloseFile(file);
        openFailed(L"Unable to open a file: %s. Error during initialization.", path);
        return false;
    }
    switchToOpenFile(file);
    m_pSession->documentOpened(path);
    return opened(true);
}

void VantrelAppDelegate::openFailed(const wchar_t* format, const QString& path)
{
    // The previous document is gone: the view goes back to its empty state, so that nothing
    // placed on it now outlives the failure into the next open.
    setGraphEnabled(false);
    KVMessageBox((boost::wformat(format) % wstr(QFileInfo(path).fileName())).str());  // "%s": the name
    validateAllMenuItems();
}

void VantrelAppDelegate::clearMarks()
{
    graphView->clearSplitList();
    graphView->setSelection(QPointF(-1, 0));
    graphView->setCursorPos(-1);
    graphView->setNeedsDisplay();
}

QString VantrelAppDelegate::protectPathLength(const QString& path)
{
    const QString documentPath =
        m_pCurrentAudioFile ? qstr(m_pCurrentAudioFile->GetFileInfo()->FilePath) : QString();
    QString opened;
    runWork([&] {
        // A change of the file that a crash cut short is finished before the file is read
        // or copied.
        FileReplacement::FinishInterrupted(wstr(path));
        opened = m_pSession->protectPathLength(path, documentPath);
    });
    return opened;
}

bool VantrelAppDelegate::initNewGraphCtrlr(AudioFile* file)
{
    if (!file || !file->GetGraphCtrlr() || !file->GetGraphCtrlr()->GetMultiplicator())
        return false;
    file->GetGraphCtrlr()->GetMultiplicator()->SetFileDuration(static_cast<int>(file->GetFileInfo()->Length));
    file->GetGraphCtrlr()->SetZoom(400);
    return true;
}

void VantrelAppDelegate::switchToOpenFile(AudioFile* file)
{
    if (!file || file == m_pCurrentAudioFile)
        return;
    m_pCurrentAudioFile = file;
    GraphController* state = file->GetGraphCtrlr();
    if (!state || !state->GetMultiplicator())
        return;
    graphView->setMultiplicator(state->GetMultiplicator());

    const unsigned length = file->GetFileInfo()->Length;
    if (state->GetFrameWidth() > 0)
        graphView->setDocumentWidth(state->GetFrameWidth());
    else
    {
        const int visible = graphView->visibleWidth();
        graphView->setDocumentWidth(visible);
        graphView->scrollToX(0);
        graphView->setDocumentWidth(TimeAxis::fittingWidth(length, visible));
    }

    graphView->setCursorPos(state->GetLastCursorPos());
    const GraphController::Interval& selection = state->GetSelection();
    graphView->setSelection(QPointF(static_cast<float>(selection.first), static_cast<float>(selection.second)));

    double scroll = state->GetScrollPos();
    const int visible = graphView->visibleWidth();
    const int documentWidth = graphView->documentWidth();
    if (visible > documentWidth - scroll)
        scroll = documentWidth - visible;
    graphView->scrollToX(scroll < 0 ? 0 : static_cast<int>(scroll));

    prepareDataForDrawing();
    if (graphView->isSilenceMode())
        detectSilence();
    recalcFadeEffects(nullptr);
    updateZoomButtons();
    updateSplitMode();
    m_pWindow->setWindowTitle(QFileInfo(qstr(file->GetFileInfo()->FileName)).completeBaseName());
}

void VantrelAppDelegate::prepareDataForDrawing()
{
    if (!m_pCurrentAudioFile)
        return;
    const int width = graphView->documentWidth();
    if (width < 1)
        return;
    const unsigned length = m_pCurrentAudioFile->GetFileInfo()->Length;
    const double zoom = static_cast<double>(length) / width;
    std::list<GraphSample> samples;
    m_pCurrentAudioFile->GetDrawData(0, static_cast<int>(length), samples, width, zoom);
    std::vector<GraphSample> columns(samples.begin(), samples.end());
    graphView->setDrawData(std::move(columns), zoom);
    m_pTimeRuler->update();
}

void VantrelAppDelegate::close()
{
    closeFile();
    graphView->setFocus();
}

void VantrelAppDelegate::closeFile()
{
    if (!m_pCurrentAudioFile)
        return;
    if (m_AudioPlayer.IsPlaying())
        stopPlay();
    setGraphEnabled(false);
    m_pSilencePanelController->hide();
    silencePanelClosed();
    AudioFile* file = m_pCurrentAudioFile;
    m_pSession->documentClosing(qstr(file->GetFileInfo()->FilePath));
    m_pCurrentAudioFile = nullptr;
    wxGetApp()->CloseFile(file);
    m_pSession->documentClosed();
    m_pWindow->setWindowTitle(QStringLiteral("Quorvel"));
    validateAllMenuItems();
}

void VantrelAppDelegate::removeFileIfTemp(const QString& path)
{
    m_pSession->removeFileIfTemp(path);
}

double VantrelAppDelegate::currentZoom() const
{
    if (!m_pCurrentAudioFile)
        return -1;
    const int width = graphView->documentWidth();
    if (width == 0)
        return -1;
    return static_cast<int>(m_pCurrentAudioFile->GetFileInfo()->Length) / width;
}

void VantrelAppDelegate::zoomIn()
{
    if (!canZoomIn())
        return;
    const int visX = graphView->visibleX();
    const int visW = graphView->visibleWidth();
    graphView->setDocumentWidth(graphView->documentWidth() * 2);
    scrollAfterZoom(2.0 * visX + 0.5 * visW, visW);
}

void VantrelAppDelegate::zoomOut()
{
    if (!canZoomOut())
        return;
    const int visX = graphView->visibleX();
    const int visW = graphView->visibleWidth();
    graphView->setDocumentWidth(graphView->documentWidth() / 2);
    scrollAfterZoom(0.5 * visX - 0.25 * visW, visW);
}

void VantrelAppDelegate::scrollAfterZoom(double x, int visibleWidth)
{
    const int documentWidth = graphView->documentWidth();
    if (visibleWidth >= documentWidth - x)
        x = documentWidth - visibleWidth;
    graphView->scrollToX(x < 0 ? 0 : static_cast<int>(x));
    prepareDataForDrawing();
    updateZoomButtons();
}

bool VantrelAppDelegate::canZoomIn() const
{
    return m_pCurrentAudioFile && graphEnabled() && currentZoom() >= kMinZoomIn;
}

bool VantrelAppDelegate::canZoomOut() const
{
    // Halving must leave at least one column.
    const double zoom = currentZoom();
    return m_pCurrentAudioFile && graphEnabled() && zoom > 0 && zoom < kMaxZoomOut &&
           graphView->documentWidth() >= 2;
}

bool VantrelAppDelegate::graphEnabled() const
{
    return graphView->enabled();
}

void VantrelAppDelegate::setGraphEnabled(bool enabled)
{
    if (enabled == graphEnabled())
        return;
    graphView->setEnabled(enabled);
    graphView->setRulersVisible(enabled);
    graphView->setHorizontalScrollBarPolicy(enabled ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    if (enabled)
    {
        graphView->setDocumentWidth(graphView->visibleWidth());
        graphView->scrollToX(0);
    }
    else
    {
        graphView->setDrawData({}, 400);
        graphView->setMultiplicator(nullptr);
        graphView->setSelection(QPointF(-1, 0));
        graphView->setCursorPos(-1);
        graphView->endSplitDrag();  // a drag must not outlive the list it points into
        graphView->clearSplitList();
        graphView->clearSilenceIntervals();
        graphView->setDocumentWidth(kEmptyViewWidth);
        graphView->scrollToX(0);
        m_pTimeRuler->update();
    }
    m_pPlayButton->setEnabled(enabled);
    m_pVolume->setEnabled(enabled);
    updateSplitButton();
    updateRemoveButton();
    updatePopUps();
    updateZoomButtons();
    updateSplitMode();
}

void VantrelAppDelegate::updateZoomButtons()
{
    m_pZoomIn->setEnabled(canZoomIn());
    m_pZoomOut->setEnabled(canZoomOut());
    validateAllMenuItems();
}

void VantrelAppDelegate::updateRemoveButton()
{
    bool on;
    if (graphView->isSilenceMode())
        on = !graphView->silenceIntervals().empty();
    else
        on = static_cast<int>(graphView->selection().y()) != 0;
    m_pRemoveBtn->setEnabled(on);
    whiteTitle(m_pRemoveBtn);
    validateAllMenuItems();
}

bool VantrelAppDelegate::splitRole() const
{
    return graphView->isSilenceMode() || !graphView->allowSelection() || graphView->selection().y() == 0;
}

void VantrelAppDelegate::updateSplitButton()
{
    const bool split = splitRole();
    const QString title = split ? QStringLiteral("Split") : QStringLiteral("Crop");
    bool on;
    if (split)
        on = m_pCurrentAudioFile && (graphView->isSilenceMode() ? !graphView->silenceIntervals().empty()
                                                                 : !graphView->splitList().empty());
    else
        on = m_pCurrentAudioFile && static_cast<int>(graphView->selection().y()) != 0;
    if (m_pSplitBtn->text() != title)
    {
        m_pSplitBtn->setText(title);
        m_pSplitBtn->setAccessibleName(title);
    }
    m_pSplitBtn->setEnabled(on);
    whiteTitle(m_pSplitBtn);
    validateAllMenuItems();
}

void VantrelAppDelegate::updatePopUps()
{
    const bool on = m_pCurrentAudioFile && graphEnabled();
    m_pFadeIn->setEnabled(on);
    m_pFadeOut->setEnabled(on);
    m_pSplitMode->setEnabled(on);
    m_SplitField->setEnabled(on);
    validateAllMenuItems();
}

void VantrelAppDelegate::updateSplitMode()
{
    validateAllMenuItems();
}

bool VantrelAppDelegate::validateMenuItem(QAction* item)
{
    if (!item)
        return true;
    if (isWorking())
        return false;  // while work runs nothing acts (BusyState), and the kernel is the work's
    const bool document = m_pCurrentAudioFile != nullptr;
    const bool silence = graphView->isSilenceMode();
    const bool intervals = !graphView->silenceIntervals().empty();
    const bool cutLines = !graphView->splitList().empty();
    const bool selected = static_cast<int>(graphView->selection().y()) != 0;
    const int tag = tagOf(item);
    switch (tag)
    {
    case uitag::kClose:
        return document;
    case uitag::kSplit:
        return document && (silence ? intervals : cutLines);
    case uitag::kCrop:
        return document && !silence && selected;
    case uitag::kRemove:
        return document && (silence ? intervals : selected);
    case uitag::kRemoveAllCutLines:
        return document && !silence && cutLines;
    case uitag::kZoomIn:
        return canZoomIn();
    case uitag::kZoomOut:
        return canZoomOut();
    case uitag::kPlay:
        item->setText(m_AudioPlayer.IsPlaying() ? QStringLiteral("Stop") : QStringLiteral("Play"));
        return document;
    case uitag::kModeSilence:
    case uitag::kModeTime:
    case uitag::kModeSize:
    case uitag::kModeCount:
        item->setChecked(m_pSplitMode->selectedTag() == tag);
        return document;
    default:
        return true;
    }
}

void VantrelAppDelegate::validateAllMenuItems()
{
    for (QAction* item : m_pWindow->findChildren<QAction*>(Qt::FindDirectChildrenOnly))
        if (item->property("tag").isValid())
            item->setEnabled(validateMenuItem(item));
}

QString VantrelAppDelegate::runPanel(const PanelRequest& request)
{
    BusyState::Pause pause(*m_pBusy);  // the indicator belongs to the work, not to the question
    if (m_PanelSeam)
        return m_PanelSeam(request);
    return request.ask(m_pWindow);
}
