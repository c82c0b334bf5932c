// The window's busy state: its looks, the work run on a worker thread while the main thread's
// event loop serves the desktop, the actions and controls disabled and the user's input
// dropped meanwhile, set aside while a question or a message waits.
#include "frontend/BusyState.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <exception>
#include <future>
#include <optional>
#include <utility>
#include <vector>

#include "base/IProgress.h"
#include "base/KernelGuard.h"
#include "base/StringConversions.h"
#include "frontend/GraphView.h"

/// The progress sink handed to the kernel: keeps the position, which the worker and the
/// kernel's own threads report. The indicator shows that work runs, not how far it is.
class BusyState::WorkProgress : public IProgress
{
public:
    int GetPos() override { return m_nPos.load(); }
    void SetPos(int pos, bool) override { m_nPos.store(pos); }

private:
    std::atomic<int> m_nPos{0};
};

namespace
{
/// Events of the user's hands: a busy window drops them, as a modal progress would.
bool IsUserInput(QEvent::Type type)
{
    switch (type)
    {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

/// Turns of the event loop the input filter stays on after the work: what the window
/// system delivered during the work's last moments is read and dropped too.
constexpr int kDrainTurns = 2;
}  // namespace

/// Drops the user's input for the whole application while the work runs, and afterwards
/// until the input that came during it has been read.
class BusyState::InputDiscarder : public QObject
{
public:
    explicit InputDiscarder(QObject* parent) : QObject(parent), m_pDrain(new QTimer(this))
    {
        m_pDrain->setInterval(0);
        connect(m_pDrain, &QTimer::timeout, this, [this] {
            if (++m_nTurns >= kDrainTurns)
                end();
        });
    }
    void start()
    {
        m_pDrain->stop();
        if (!m_bOn)
            QCoreApplication::instance()->installEventFilter(this);
        m_bOn = true;
    }
    /// `drain`: the filter stays for the next turns of the loop, else the user's input flows
    /// again at once (a question waits for it).
    void stop(bool drain)
    {
        if (!m_bOn)
            return;
        if (!drain)
        {
            end();
            return;
        }
        m_nTurns = 0;
        m_pDrain->start();
    }
    bool isOn() const { return m_bOn; }

protected:
    bool eventFilter(QObject*, QEvent* event) override { return m_bOn && IsUserInput(event->type()); }

private:
    void end()
    {
        m_pDrain->stop();
        QCoreApplication::instance()->removeEventFilter(this);
        m_bOn = false;
    }
    QTimer* m_pDrain;  ///< a child
    int m_nTurns = 0;
    bool m_bOn = false;
};

namespace
{
/// A widget that starts something when it is clicked, chosen or edited; the scroll bars
/// only move the view.
bool IsControl(const QWidget* widget)
{
    if (qobject_cast<const QScrollBar*>(widget))
        return false;
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget);
}
}  // namespace

/// For its life: every enabled action below the window (but those that only open a menu)
/// and every enabled control disabled; then each enabled again, and the keyboard focus that
/// a disabled control passed on given back to it.
class BusyState::ControlLock
{
public:
    explicit ControlLock(QWidget* window)
    {
        for (QWidget* child : window->findChildren<QWidget*>())
            if (child->isWindow())
                m_Focus.emplace_back(child, child->focusWidget());
        m_Focus.emplace_back(window, window->focusWidget());
        for (QAction* action : window->findChildren<QAction*>())
        {
            if (action->isEnabled() && !action->menu())
            {
                m_Actions.emplace_back(action);
                action->setEnabled(false);
            }
        }
        for (QWidget* control : window->findChildren<QWidget*>())
        {
            if (control->isEnabled() && IsControl(control))
            {
                m_Controls.emplace_back(control);
                control->setEnabled(false);
            }
        }
    }
    ~ControlLock()
    {
        for (const QPointer<QAction>& action : m_Actions)
            if (action)
                action->setEnabled(true);
        for (const QPointer<QWidget>& control : m_Controls)
            if (control)
                control->setEnabled(true);
        for (const auto& [window, focus] : m_Focus)
            if (window && focus && window->focusWidget() != focus)
                focus->setFocus(Qt::OtherFocusReason);
    }
    ControlLock(const ControlLock&) = delete;
    ControlLock& operator=(const ControlLock&) = delete;

private:
    std::vector<QPointer<QAction>> m_Actions;
    std::vector<QPointer<QWidget>> m_Controls;
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> m_Focus;  ///< each window's focus
};

BusyState::BusyState(QObject* parent, QWidget* window, QProgressBar* indicator, GraphView* view)
    : QObject(parent), m_pWindow(window), m_pIndicator(indicator), m_pView(view),
      m_pInputDiscarder(new InputDiscarder(this))
{
}

BusyState::~BusyState()
{
    unwrapMessageHandler();
}

BusyState::Scope::Scope(BusyState& state) : m_State(state)
{
    if (m_State.m_nScopes++ == 0)
        m_State.show(true);
}

BusyState::Scope::~Scope()
{
    if (--m_State.m_nScopes == 0)
        m_State.show(false);
}

BusyState::Pause::Pause(BusyState& state) : m_State(state)
{
    if (m_State.m_nPauses++ == 0 && m_State.m_bBusy)
        m_State.showLooks(false);
}

BusyState::Pause::~Pause()
{
    if (--m_State.m_nPauses == 0 && m_State.m_bBusy)
        m_State.showLooks(true);
}

bool BusyState::isDiscardingInput() const
{
    return m_pInputDiscarder->isOn();
}

void BusyState::show(bool busy)
{
    if (busy == m_bBusy)
        return;
    m_bBusy = busy;
    if (m_nPauses == 0)
        showLooks(busy);
    if (!busy && !m_Deferred.empty())
        QTimer::singleShot(0, this, [this] { runDeferred(); });
}

void BusyState::showLooks(bool show)
{
    if (show)
    {
        m_pView->showText(false);
        m_pIndicator->show();
        m_pIndicator->repaint();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_pInputDiscarder->start();
    }
    else
    {
        // A question or a message takes the user's input at once.
        m_pInputDiscarder->stop(m_nPauses == 0);
        m_pIndicator->hide();
        m_pView->showText(true);
        QApplication::restoreOverrideCursor();
    }
}

IProgress* BusyState::progress()
{
    if (!m_pProgress)
        m_pProgress = std::make_unique<WorkProgress>();
    return m_pProgress.get();
}

bool BusyState::runWork(const std::function<void()>& work)
{
    if (QThread::currentThread() != thread())
    {
        work();  // already on the worker: it goes on there
        return true;
    }
    if (m_bWorking)
        return false;  // an event served while the work runs: never a second work beside it
    m_bWorking = true;
    std::optional<ControlLock> lock(std::in_place, m_pWindow);
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try
        {
            work();
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        done.store(true);
    }));
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    {
        KernelGuard::Waiting waiting;
        worker->start();
        // An exit asked of every event loop (the application's end, as SIGTERM asks it) does
        // not end the wait; from then on exec returns at once, and the events are served one
        // turn at a time until the work ends.
        while (!done.load() || !worker->isFinished())
        {
            loop.exec();
            if (!done.load() || !worker->isFinished())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        worker->wait();
    }
    m_bWorking = false;
    lock.reset();
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

bool BusyState::deferWhileWorking(std::function<void()> action)
{
    if (!m_bWorking)
        return false;
    m_Deferred.push_back(std::move(action));
    return true;
}

void BusyState::runDeferred()
{
    if (m_bBusy)
        return;  // another work began meanwhile: its end runs them
    std::vector<std::function<void()>> actions;
    actions.swap(m_Deferred);
    for (const std::function<void()>& action : actions)
        action();
}

void BusyState::wrapMessageHandler()
{
    if (m_bMessagesWrapped)
        return;
    MessageBoxHandler shown = SetMessageBoxHandler(MessageBoxHandler());
    m_PreviousMessageHandler = shown;
    SetMessageBoxHandler([this, shown](const std::wstring& text) {
        auto show = [this, &shown, &text] {
            Pause pause(*this);  // the looks are widgets: main thread
            if (shown)
                shown(text);
            else
                std::fprintf(stderr, "%s\n", WSTR2UTF8(text).c_str());
        };
        // The worker's messages (the kernel's, the session's) are shown by the main thread,
        // which waits in its event loop; the work waits for the answer (a blocking queued
        // call whose wait the standard library's thread checks can see).
        if (QThread::currentThread() == thread())
        {
            show();
            return;
        }
        std::promise<void> answered;
        QMetaObject::invokeMethod(
            this,
            [&show, &answered] {
                show();
                answered.set_value();
            },
            Qt::QueuedConnection);
        answered.get_future().wait();
    });
    m_bMessagesWrapped = true;
}

void BusyState::unwrapMessageHandler()
{
    if (!m_bMessagesWrapped)
        return;
    SetMessageBoxHandler(m_PreviousMessageHandler);
    m_PreviousMessageHandler = MessageBoxHandler();
    m_bMessagesWrapped = false;
}
