// Controller of the single main window: opening and closing files, the waveform's width and
// zoom, the controls' states, the split modes, crop and remove, the CUE import and playback;
// the work on files goes to its FileSession, the busy looks to its BusyState.
#pragma once

#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/IProgress.h"
#include "base/SplitFragment.h"
#include "frontend/BusyState.h"
#include "frontend/FileSession.h"
#include "frontend/PanelRequest.h"
#include "player/AudioPlayer.h"

class AudioFile;
class CustomPopUpCell;
class CustomTextField;
class GraphView;
class QAction;
class QLabel;
class QMainWindow;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;
class QValidator;
class RateController;
class SilencePanelController;
class TimeFormatter;
class TimeRulerView;
class TopBarFit;
struct Split;

namespace Ui { class MainWindow; }

/// Owns the main window (built from MainWindow.ui), its panels, the formatters and the
/// player. The open document belongs to the kernel's document manager; the pointer is only
/// kept. Every method runs on the main thread; the long work's kernel calls run on the busy
/// state's worker while the main thread waits for them in its event loop.
class VantrelAppDelegate : public QObject
{
    Q_OBJECT
public:
    VantrelAppDelegate();
    ~VantrelAppDelegate() override;

    // ---- window and files (VantrelAppDelegate.cpp)
    void awakeFromNib();
    void applicationDidFinishLaunching();
    /// Finishes, as a work of the shown window, the changes a crash cut short in the middle
    /// of their copy in place, and removes the staging files dead runs left.
    void finishInterruptedChanges();
    /// Closes the document, removes the observers; the application may quit afterwards.
    void applicationShouldTerminate();
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    /// The main window's close button: true only for other windows.
    bool windowShouldClose(QObject* window);
    void windowBecomeKey();
    void onOpenFiles();
    bool openFile(const QString& path, IProgress* progress);
    QString protectPathLength(const QString& path);
    bool initNewGraphCtrlr(AudioFile* file);
    /// Shows the document in the view at its saved view state, which holds only the defaults
    /// in this system: in effect it restores them (the width rule, no cursor, no selection).
    void switchToOpenFile(AudioFile* file);
    void prepareDataForDrawing();
    void close();
    void closeFile();
    void removeFileIfTemp(const QString& path);
    /// ms per pixel as a whole number: Length div documentWidth() (an integer division,
    /// returned as a double); -1 without a document or width.
    double currentZoom() const;
    void zoomIn();
    void zoomOut();
    bool graphEnabled() const;
    void setGraphEnabled(bool enabled);
    void showPropgress(bool show) { m_pBusy->show(show); }
    void updateZoomButtons();
    void updateRemoveButton();
    void updateSplitButton();
    void updatePopUps();
    void updateSplitMode();
    /// Enabled state of a menu item by its tag, false for each while work runs; also sets the
    /// play item's title and the mode items' check marks. Refreshed for every action on every
    /// state change.
    bool validateMenuItem(QAction* item);
    void validateAllMenuItems();
    /// Runs a file panel or question (PanelRequest::ask), or the test seam when one is set.
    QString runPanel(const PanelRequest& request);
    void setPanelSeam(PanelSeam seam) { m_PanelSeam = std::move(seam); }

    // ---- busy state (BusyState)
    /// True from showPropgress(true) to showPropgress(false), also while a question waits.
    bool isBusy() const { return m_pBusy->isBusy(); }
    /// The progress sink of the kernel calls made while busy (BusyState::progress).
    IProgress* workProgress() { return m_pBusy->progress(); }
    /// True while long work runs on the worker (BusyState::runWork).
    bool isWorking() const { return m_pBusy->isWorking(); }
    /// True while the user's input is dropped: during the work and until the event loop has
    /// read what came during it.
    bool isDiscardingInput() const { return m_pBusy->isDiscardingInput(); }

    // ---- split modes and writing the parts (VantrelAppDelegateSplit.cpp)
    void splitModeChanged(CustomPopUpCell* sender);
    void menuSplitModeChanged(QAction* sender);
    void setSilenceMode(bool on);
    void silencePanelClosed();
    void silenceDetectionSettingsChanged();
    void detectSilence();
    void textDidChange(QObject* sender);
    void splitByCount(int count);
    void splitBySize(double megabytes);
    void splitByTime(const QString& text);
    /// Adds a cut line at each position (ms), in order.
    void addCutLines(const std::vector<int>& positions);
    void removeAllCutLines();
    std::list<SplitFragment> buildSplitFragments() const;
    std::list<SplitFragment> buildSilenceFragments() const;
    void onSplit();
    void folderPanelDidEnd(const QString& folder);
    void splitToFolder(const QString& folder, bool checkReplace);
    void splitBySilenceToFolder(const QString& folder, bool checkReplace);
    void splitFragments(std::list<SplitFragment> parts, const QString& folder, bool checkReplace);
    /// splitFragments with the progress shown; nothing for no parts.
    void writeParts(std::list<SplitFragment> parts, const QString& folder, bool checkReplace);
    std::wstring createName(const std::wstring& fileName, int counter) const;
    /// Asks before the parts replace the files named in `clashes` (their names when few).
    void showReplaceDialog(const QStringList& clashes);
    void replaceAlertDidEnd(bool replace);

    // ---- crop, remove and the fade preview (VantrelAppDelegateCrop.cpp)
    int fadeInDuration() const;
    int fadeOutDuration() const;
    void resetFade();
    /// (start, positive length) in ms of the view's selection.
    QPointF selectedFragment() const;
    /// The buttons, pop-ups and menu items follow the marks, then the fade preview is built
    /// anew: every change of cut lines, silences, selection or fades comes here.
    void recalcFadeEffects(QObject* sender);
    void splitCrop();
    void onCrop();
    void didEndSaveSheet(const QString& path);
    bool cropToFile(const std::wstring& path);
    void remove();
    void didEndRemoveSaveSheet(const QString& path);
    bool removeToFile(const std::wstring& path);
    bool removeSelectionToFile(const std::wstring& path);
    bool removeSilenceToFile(const std::wstring& path);
    /// FileSession::removeToFile of the document on the worker.
    bool removeRanges(const std::vector<std::pair<int, int>>& ranges, const std::wstring& path,
                      const FileSession::Messages& messages);

    // ---- CUE sheet import (VantrelAppDelegateCue.cpp)
    bool openCue(const QString& path);
    /// The sheet's text as UTF-8 without BOM, zero-terminated; empty on failure.
    std::string readCueFileInBuffer(const QString& path);
    QString getCueAudioFilePath(const QString& folder, const std::wstring& defFileName);
    /// Opens the sheet's first audio file (through its long-path copy, keeping the original's
    /// folder); false when it does not open.
    bool openTrackFile(const QString& candidate);

    // ---- playback (VantrelAppDelegatePlayback.cpp)
    void play();
    void stopPlay();
    void cursorTimerFire();
    void cursorPosChanged();
    void volumeChanged();
    double multiplierForPosition(int ms) const;

    // ---- access for the application and the tests
    QMainWindow* window() const { return m_pWindow; }
    BusyState& busyState() { return *m_pBusy; }
    GraphView* getGraphView() const { return graphView; }
    AudioFile* currentAudioFile() const { return m_pCurrentAudioFile; }
    AudioPlayer& audioPlayer() { return m_AudioPlayer; }
    /// The original folder of a source opened through a long-path copy (FileSession).
    QString srcCueFolder() const { return m_pSession->sourceFolder(); }
    void setSrcCueFolder(const QString& folder) { m_pSession->setSourceFolder(folder); }
    /// True when the front end made this file (a long-path copy).
    bool isOwnTempFile(const QString& path) const { return m_pSession->isOwnTempFile(path); }

private:
    std::unique_ptr<FileSession> m_pSession;
    BusyState* m_pBusy = nullptr;  ///< a child
    Ui::MainWindow* m_pUi = nullptr;        ///< owned
    QMainWindow* m_pWindow = nullptr;       ///< owned
    GraphView* graphView = nullptr;         ///< the waveform view and its scroll area
    QSlider* m_pVolume = nullptr;           ///< 0..100, read as value / 100.0
    QPushButton* m_pPlayButton = nullptr;
    QProgressBar* m_pProgress = nullptr;
    SilencePanelController* m_pSilencePanelController = nullptr;  ///< owned (a tool window)
    CustomPopUpCell* m_pFadeIn = nullptr;
    CustomPopUpCell* m_pFadeOut = nullptr;
    CustomTextField* m_SplitField = nullptr;
    QLabel* m_SplitFieldLabel = nullptr;
    CustomPopUpCell* m_pSplitMode = nullptr;
    QPushButton* m_pSplitBtn = nullptr;
    QPushButton* m_pRemoveBtn = nullptr;
    QPushButton* m_pZoomIn = nullptr;
    QPushButton* m_pZoomOut = nullptr;
    TimeRulerView* m_pTimeRuler = nullptr;  ///< owned by the view
    TopBarFit* m_pTopBarFit = nullptr;      ///< owned by the top bar
    RateController* rateController = nullptr;  ///< owned
    QAction* m_pSplitByCountItem = nullptr;
    QAction* m_pSplitBySizeItem = nullptr;
    QAction* m_pSplitByTimeItem = nullptr;
    QAction* m_pSplitBySilenceItem = nullptr;
    AudioFile* m_pCurrentAudioFile = nullptr;  ///< not owned
    AudioPlayer m_AudioPlayer;
    QTimer* cursorTimer = nullptr;          ///< the playback timer; null when not playing
    std::wstring m_sResultsFolder;
    TimeFormatter* m_pFormatter = nullptr;  ///< owned
    QValidator* m_pNumberFormater = nullptr;  ///< owned
    std::list<SplitFragment> m_SplitFragments;
    bool m_bCheckPlayPosition = false;
    PanelSeam m_PanelSeam;
    bool m_bTerminating = false;
    /// Takes the cut lines, the selection and the cursor off the view, as a freshly opened
    /// document has none.
    void clearMarks();
    /// A failed open: the view in its empty state, then the message with the file's name.
    void openFailed(const wchar_t* format, const QString& path);
    void scrollAfterZoom(double x, int visibleWidth);
    bool canZoomIn() const;
    bool canZoomOut() const;
    bool splitRole() const;  ///< the split button splits (else it crops)
    /// True when `ms` lies at or past the end of the document, where nothing plays.
    bool pastTheEnd(int ms) const;
    /// BusyState::runWork, the playback position's timer stopped meanwhile; false when the
    /// work was refused (another work runs).
    bool runWork(const std::function<void()>& work);
    bool openResult(const QString& target);  ///< closes the document, opens a crop or remove result
    /// Writes a crop or remove result chosen in the save sheet, with the progress shown.
    void writeResult(const QString& path, bool (VantrelAppDelegate::*write)(const std::wstring&));
    /// The view's silence intervals keyed by start (of one start, the first in the view's order).
    std::map<int, int> silencesByStart() const;
};
