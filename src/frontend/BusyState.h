// The window's busy state during long work: its looks, the pictures it keeps painting while
// the kernel runs, the user's input it drops meanwhile, and its pauses for questions.
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <memory>

#include "base/KVMessageBox.h"

class GraphView;
class IProgress;
class QMainWindow;
class QProgressBar;

/// Busy from show(true) to show(false), also while a question waits (then without its looks:
/// the indicator, the waveform's help line hidden, the wait cursor). A child of the window
/// controller; main thread, but for the progress sink, which worker threads may report to.
class BusyState : public QObject
{
public:
    BusyState(QObject* parent, QMainWindow* window, QProgressBar* indicator, GraphView* view);
    ~BusyState() override;

    /// Busy for the life of the scope; scopes nest (the outermost one ends the busy state).
    class Scope
    {
    public:
        explicit Scope(BusyState& state);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        BusyState& m_State;
    };
    /// Takes the busy looks away while a question or message waits, for its life.
    class Pause
    {
    public:
        explicit Pause(BusyState& state);
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        BusyState& m_State;
    };

    /// Enters or leaves the busy state outright (a drop shows it before its open is queued).
    void show(bool busy);
    bool isBusy() const { return m_bBusy; }
    /// The progress sink of the kernel calls made while busy.
    IProgress* progress();
    /// While the work has run longer than the keep-alive delay: lays out and paints what
    /// asks for it, puts the window's picture back over exposed areas, moves the indicator
    /// and drops the user's input; a window the window manager resized meanwhile takes its
    /// new size and paints its new area. Runs no timers and no queued calls. Main thread; does
    /// nothing when not busy or paused.
    void keepAlive();
    /// The delay in ms before the first keep-alive picture (negative: the default).
    void setKeepAliveDelay(int ms);
    /// True while the user's input is dropped: during the work and until the event loop has
    /// read what came during it.
    bool isDiscardingInput() const;
    /// Messages of the front end and the kernel set the busy looks aside while shown.
    void wrapMessageHandler();
    void unwrapMessageHandler();

private:
    class KeepAliveProgress;
    class InputDiscarder;
    void showLooks(bool show);
    /// On X11: gives the window the size the window system gave it meanwhile.
    void followWindowSize();
    QMainWindow* m_pWindow;
    QProgressBar* m_pIndicator;
    GraphView* m_pView;
    bool m_bBusy = false;
    int m_nScopes = 0;
    int m_nPauses = 0;
    QElapsedTimer m_Clock;      ///< since the busy looks were last shown
    qint64 m_nLastKeepAlive = -1;  ///< ms on m_Clock; -1 = none yet
    int m_nKeepAliveDelayMs;
    std::unique_ptr<IProgress> m_pProgress;  ///< a KeepAliveProgress
    InputDiscarder* m_pInputDiscarder;       ///< a child
    MessageBoxHandler m_PreviousMessageHandler;
    bool m_bMessagesWrapped = false;
};
