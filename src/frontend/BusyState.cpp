// The window's busy state: its looks, kept alive and painted while the kernel runs, the
// user's input dropped meanwhile, set aside while a question or a message waits.
#include "frontend/BusyState.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QBackingStore>
#include <QGuiApplication>
#include <QMainWindow>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <xcb/xcb.h>

#include "base/IProgress.h"
#include "base/StringConversions.h"
#include "frontend/GraphView.h"

namespace
{
/// Work shorter than this shows only the indicator's first picture.
constexpr int kKeepAliveDelayMs = 100;
/// At most one picture of the window per this many ms while the work runs.
constexpr int kKeepAliveFrameMs = 40;
}  // namespace

/// The progress sink handed to the kernel: keeps the positions (the kernel's worker threads
/// report too) and keeps the window alive when called on the main thread.
class BusyState::KeepAliveProgress : public IProgress
{
public:
    explicit KeepAliveProgress(BusyState& owner) : m_Owner(owner) {}
    int GetPos() override { return m_nPos.load(); }
    void SetPos(int pos, bool) override
    {
        m_nPos.store(pos);
        if (QThread::currentThread() == m_Owner.thread())
            m_Owner.keepAlive();
    }

private:
    BusyState& m_Owner;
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
}  // namespace

/// Drops the user's input for the whole application while the work runs, and afterwards
/// until the input that came during it has been read (one turn of the event loop).
class BusyState::InputDiscarder : public QObject
{
public:
    explicit InputDiscarder(QObject* parent) : QObject(parent) {}
    void start()
    {
        ++m_nGeneration;
        if (!m_bOn)
            QCoreApplication::instance()->installEventFilter(this);
        m_bOn = true;
    }
    /// Input already queued is dropped first; `drain`: and what the next turn of the loop
    /// reads, else the user's input flows again at once (a question waits for it).
    void stop(bool drain)
    {
        if (!m_bOn)
            return;
        discardQueued();
        if (!drain)
        {
            end();
            return;
        }
        const int generation = m_nGeneration;
        QTimer::singleShot(0, this, [this, generation] {
            QMetaObject::invokeMethod(
                this, [this, generation] {
                    if (generation == m_nGeneration)
                        end();
                },
                Qt::QueuedConnection);
        });
    }
    bool isOn() const { return m_bOn; }
    /// Posted input goes to the filter now, which drops it.
    void discardQueued()
    {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease, QEvent::MouseButtonPress,
                                  QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                  QEvent::MouseMove, QEvent::Wheel, QEvent::ContextMenu})
            QCoreApplication::sendPostedEvents(nullptr, type);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override { return m_bOn && IsUserInput(event->type()); }

private:
    void end()
    {
        QCoreApplication::instance()->removeEventFilter(this);
        m_bOn = false;
    }
    bool m_bOn = false;
    int m_nGeneration = 0;
};

BusyState::BusyState(QObject* parent, QMainWindow* window, QProgressBar* indicator, GraphView* view)
    : QObject(parent), m_pWindow(window), m_pIndicator(indicator), m_pView(view),
      m_nKeepAliveDelayMs(kKeepAliveDelayMs), m_pInputDiscarder(new InputDiscarder(this))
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
}

void BusyState::showLooks(bool show)
{
    if (show)
    {
        m_pView->showText(false);
        m_pIndicator->show();
        m_pIndicator->repaint();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_Clock.start();
        m_nLastKeepAlive = -1;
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
        m_pProgress = std::make_unique<KeepAliveProgress>(*this);
    return m_pProgress.get();
}

void BusyState::setKeepAliveDelay(int ms)
{
    m_nKeepAliveDelayMs = ms < 0 ? kKeepAliveDelayMs : ms;
}

void BusyState::keepAlive()
{
    if (!m_bBusy || m_nPauses > 0 || QThread::currentThread() != thread())
        return;
    const qint64 now = m_Clock.elapsed();
    if (now < m_nKeepAliveDelayMs)
        return;
    const int frame = std::min(kKeepAliveFrameMs, m_nKeepAliveDelayMs);
    if (m_nLastKeepAlive >= 0 && now - m_nLastKeepAlive < frame)
        return;
    const int step = static_cast<int>(m_nLastKeepAlive < 0 ? kKeepAliveFrameMs
                                                           : std::max<qint64>(now - m_nLastKeepAlive, kKeepAliveFrameMs));
    m_nLastKeepAlive = now;

    // The indicator's animation runs on timers, which must not run here (they may touch
    // the document): its clock is moved by hand, and it asks for its repaint.
    for (QAbstractAnimation* animation : m_pIndicator->findChildren<QAbstractAnimation*>())
        animation->setCurrentTime(animation->currentTime() + step);
    // Only layouts and paint requests are delivered (a resized window lays out and paints
    // its new area); input is dropped; no timers, no queued calls.
    m_pInputDiscarder->discardQueued();
    followWindowSize();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    // Areas another window or a closed dialog left behind get the window's picture again.
    if (QBackingStore* store = m_pWindow->backingStore())
    {
        if (m_pWindow->windowHandle() && m_pWindow->isVisible())
            store->flush(QRegion(m_pWindow->rect()), m_pWindow->windowHandle());
    }
}

void BusyState::followWindowSize()
{
    // The window manager's resize reaches the window only through the event loop, which
    // must not run here (it would run timers and queued calls). The size is asked of the X
    // server instead, and the window takes it: it lays out and paints its new area now, and
    // the resize event that comes later changes nothing.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !m_pWindow->isVisible() ||
        !m_pWindow->windowHandle())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const xcb_get_geometry_cookie_t cookie =
        xcb_get_geometry(connection, static_cast<xcb_drawable_t>(m_pWindow->winId()));
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> reply(
        xcb_get_geometry_reply(connection, cookie, nullptr), &std::free);
    if (!reply)
        return;
    const qreal ratio = m_pWindow->devicePixelRatioF();
    const QSize size(qRound(reply->width / ratio), qRound(reply->height / ratio));
    if (!size.isEmpty() && size != m_pWindow->size())
        m_pWindow->resize(size);
}

void BusyState::wrapMessageHandler()
{
    if (m_bMessagesWrapped)
        return;
    MessageBoxHandler shown = SetMessageBoxHandler(MessageBoxHandler());
    m_PreviousMessageHandler = shown;
    SetMessageBoxHandler([this, shown](const std::wstring& text) {
        // The looks are widgets: only a message of the main thread sets them aside.
        std::unique_ptr<Pause> pause;
        if (QThread::currentThread() == thread())
            pause = std::make_unique<Pause>(*this);
        if (shown)
            shown(text);
        else
            std::fprintf(stderr, "%s\n", WSTR2UTF8(text).c_str());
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
