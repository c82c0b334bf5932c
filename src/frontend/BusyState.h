// The window's busy state during long work: its looks, the worker thread the work runs on
// while the main thread's event loop serves the desktop, the actions and controls it disables
// and the user's input it drops meanwhile, and its pauses for questions.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "base/KVMessageBox.h"

class GraphView;
class IProgress;
class QProgressBar;
class QWidget;

/// Busy from show(true) to show(false), also while a question waits (then without its looks:
/// the indicator, the waveform's help line hidden, the wait cursor). A child of the window
/// controller; main thread, but for the progress sink and the message handler, which the
/// worker and the kernel's own threads call.
///
/// The window's one rule while work runs: nothing acts. Every action of `window` (its menus,
/// its context menus, the tool windows it owns) and every control that could start anything
/// (buttons, pop-ups, fields and sliders, not the scroll bars) is disabled for the work's
/// length and given back its state afterwards, so that however it is triggered (the user,
/// an assistive tool, a desktop's global menu) it does nothing; the user's input is dropped.
class BusyState : public QObject
{
public:
    BusyState(QObject* parent, QWidget* window, QProgressBar* indicator, GraphView* view);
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
    /// Runs `work` (kernel calls only: no widget, panel or question) on the worker thread and
    /// returns when it has ended, the main thread meanwhile in its event loop: the desktop's
    /// pings, exposes and resizes, the indicator's animation and the work's messages are
    /// served, the window's actions and controls are disabled, the user's input is dropped,
    /// and the main thread must not call the kernel (KernelGuard). One work at a time: asked
    /// on the main thread while a work runs (by a timer or a queued call that the waiting
    /// loop serves), the work is refused and false returned; asked on the worker, it runs
    /// there at once. An exception of the work is thrown again here.
    bool runWork(const std::function<void()>& work);
    /// True while runWork waits for its work.
    bool isWorking() const { return m_bWorking; }
    /// While work runs: keeps `action` (a call queued before the work, as a drop's open) for
    /// when the busy state ends, and returns true; false, doing nothing, otherwise. What the
    /// user does during the work is dropped, never kept here.
    bool deferWhileWorking(std::function<void()> action);
    /// The progress sink of the kernel calls made while busy.
    IProgress* progress();
    /// True while the user's input is dropped: during the work and until the event loop has
    /// read what came during it.
    bool isDiscardingInput() const;
    /// Messages of the front end and the kernel set the busy looks aside while shown; a
    /// message of another thread is shown by the main thread, its caller waiting for it.
    void wrapMessageHandler();
    void unwrapMessageHandler();

private:
    class WorkProgress;
    class InputDiscarder;
    class ControlLock;
    void showLooks(bool show);
    void runDeferred();
    QWidget* m_pWindow;  ///< whose actions and controls are disabled while work runs
    QProgressBar* m_pIndicator;
    GraphView* m_pView;
    bool m_bBusy = false;
    bool m_bWorking = false;
    int m_nScopes = 0;
    int m_nPauses = 0;
    std::unique_ptr<IProgress> m_pProgress;  ///< a WorkProgress
    InputDiscarder* m_pInputDiscarder;       ///< a child
    std::vector<std::function<void()>> m_Deferred;  ///< queued calls that came during the work
    MessageBoxHandler m_PreviousMessageHandler;
    bool m_bMessagesWrapped = false;
};
