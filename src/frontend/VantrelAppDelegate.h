// Controller of the single main window: opening and closing files, the waveform's width and
// zoom, the controls' states, the split modes, crop and remove, the CUE import and playback.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/IProgress.h"
#include "base/KVMessageBox.h"
#include "base/SplitFragment.h"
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
struct Split;

namespace Ui { class MainWindow; }

/// Owns the main window (built from MainWindow.ui), its panels, the formatters and the
/// player. The open document belongs to the kernel's document manager; the pointer is only
/// kept. Every method runs on the main thread; kernel calls are synchronous.
class VantrelAppDelegate : public QObject
{
    Q_OBJECT
public:
    VantrelAppDelegate();
    ~VantrelAppDelegate() override;

    // ---- window and files (VantrelAppDelegate.cpp)
    void awakeFromNib();
    void applicationDidFinishLaunching();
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
    void showPropgress(bool show);
    void updateZoomButtons();
    void updateRemoveButton();
    void updateSplitButton();
    void updatePopUps();
    void updateSplitMode();
    void changeButtonFontColor(QPushButton* button, bool enabled);
    /// Fits the top bar's controls into its width: the fade labels shorten, then go, where
    /// the full ones would make controls overlap.
    void fitTopBar();
    /// Enabled state of a menu item by its tag; also sets the play item's title and the
    /// mode items' check marks. Refreshed for every action on every state change.
    bool validateMenuItem(QAction* item);
    void validateAllMenuItems();
    /// Empty on purpose: the view's selection needs nothing of the window.
    void selectionChanged();
    /// Runs a file panel or question (PanelRequest::ask), or the test seam when one is set.
    QString runPanel(const PanelRequest& request);
    void setPanelSeam(PanelSeam seam) { m_PanelSeam = std::move(seam); }

    // ---- busy state (VantrelAppDelegateBusy.cpp)
    /// True from showPropgress(true) to showPropgress(false), also while a question waits.
    bool isBusy() const { return m_bBusy; }
    /// The progress sink of the kernel calls made while busy; owned by the delegate.
    IProgress* keepAliveProgress();
    /// While the work has run longer than the keep-alive delay: delivers paint requests,
    /// puts the window's picture back over exposed areas and moves the indicator. Processes
    /// no input, no timers and no queued calls. Main thread; does nothing when not busy.
    void keepAlive();
    /// The delay in ms before the first keep-alive picture (negative: the default).
    void setKeepAliveDelay(int ms);
    /// True while the user's input is dropped: during the work and until the event loop has
    /// read what came during it.
    bool isDiscardingInput() const;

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

    // ---- CUE sheet import (VantrelAppDelegateCue.cpp)
    bool openCue(const QString& path);
    /// The sheet's text as UTF-8 without BOM, zero-terminated; empty on failure.
    std::string readCueFileInBuffer(const QString& path);
    QString getCueAudioFilePath(const QString& folder, const std::wstring& defFileName);

    // ---- playback (VantrelAppDelegatePlayback.cpp)
    void play();
    void stopPlay();
    void cursorTimerFire();
    void cursorPosChanged();
    void volumeChanged();
    double multiplierForPosition(int ms) const;

    // ---- access for the application and the tests
    QMainWindow* window() const { return m_pWindow; }
    GraphView* getGraphView() const { return graphView; }
    AudioFile* currentAudioFile() const { return m_pCurrentAudioFile; }
    AudioPlayer& audioPlayer() { return m_AudioPlayer; }
    QString srcCueFolder() const { return m_sSrcCueFolder; }
    void setSrcCueFolder(const QString& folder) { m_sSrcCueFolder = folder; }
    /// True when the front end made this file (long-path copy or crop/remove working file).
    bool isOwnTempFile(const QString& path) const;
    void addOwnTempFile(const QString& path);
    void forgetOwnTempFile(const QString& path);

private:
    class KeepAliveProgress;
    class InputDiscarder;
    InputDiscarder* m_pInputDiscarder = nullptr;  ///< a child; made with the first busy looks
    /// Takes the busy looks away while a question or message waits, for its life.
    struct BusyPause
    {
        explicit BusyPause(VantrelAppDelegate& owner) : m_Owner(owner) { m_Owner.pauseBusy(); }
        ~BusyPause() { m_Owner.resumeBusy(); }
        BusyPause(const BusyPause&) = delete;
        BusyPause& operator=(const BusyPause&) = delete;
        VantrelAppDelegate& m_Owner;
    };
    void showBusyLooks(bool show);  ///< indicator, help line and wait cursor
    void pauseBusy();
    void resumeBusy();
    /// Messages of the front end and the kernel set the busy looks aside while shown.
    void wrapMessageHandler();
    void unwrapMessageHandler();
    bool m_bBusy = false;
    int m_nBusyPauses = 0;
    QElapsedTimer m_BusyClock;              ///< since the busy looks were last shown
    qint64 m_nLastKeepAlive = -1;           ///< ms on m_BusyClock; -1 = none yet
    int m_nKeepAliveDelayMs = 100;
    std::unique_ptr<IProgress> m_pKeepAliveProgress;  ///< a KeepAliveProgress
    MessageBoxHandler m_PreviousMessageHandler;
    bool m_bMessagesWrapped = false;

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
    QString m_sSrcCueFolder;                ///< empty = nil
    std::set<QString> m_OwnTempFiles;       ///< files the front end made and may delete
    PanelSeam m_PanelSeam;
    bool m_bTerminating = false;
    /// A long source path's copy (an own temporary file) and the source's state when copied.
    struct LongPathCopy
    {
        QString copy;
        qint64 size = -1;
        QDateTime modified;
    };
    std::map<QString, LongPathCopy> m_LongPathCopies;  ///< by long source path
    std::set<QString> m_CopyFolders;   ///< the folders made for the copies (removed when empty)
    std::set<QString> m_RetiredCopies;  ///< copies of sources written since, removed on close
    QString m_sDocumentCopy;  ///< the long-path copy the open document was opened from
    QString makeCopyFolder();  ///< a new empty folder of its own in the temporary folder
    /// The long source path whose copy is `path`; empty when `path` is no such copy.
    QString originalOfCopy(const QString& path) const;
    /// True when writing `path` would write the open document's file or the source its copy
    /// stands for (same path or same file).
    bool isDocumentSource(const std::wstring& path) const;
    /// This program wrote `path`: a copy made of it no longer stands in for it.
    void sourceWritten(const std::wstring& path);
    /// Drops the copy of a long source path whose open failed.
    void discardCopyOf(const QString& source);
    /// A failed open: the view in its empty state, then the message with the file's name.
    void openFailed(const wchar_t* format, const QString& path);
    void scrollAfterZoom(double x, int visibleWidth);
    bool canZoomIn() const;
    bool canZoomOut() const;
    bool splitRole() const;  ///< the split button splits (else it crops)
    /// `name` appended to `folder` as one more component (an absolute name never replaces it).
    static QString appendPathComponent(const QString& folder, const QString& name);
    QString resultFolderProposal() const;  ///< starting folder of the crop and remove sheets
    QString askResultPath();               ///< the crop and remove save sheet; empty = cancelled
    bool openResult(const QString& target);  ///< closes the document, opens a crop or remove result
    /// Writes a crop or remove result chosen in the save sheet, with the progress shown.
    void writeResult(const QString& path, bool (VantrelAppDelegate::*write)(const std::wstring&));
    /// The view's silence intervals keyed by start (of one start, the first in the view's order).
    std::map<int, int> silencesByStart() const;
};
