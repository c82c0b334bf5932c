// The main window's events that the window controller answers.
#include "frontend/MainWindowEventFilter.h"

#include <QEvent>
#include <QMainWindow>

#include "frontend/VantrelAppDelegate.h"

// Parenting the filter to the delegate ties its lifetime to the delegate's, so m_pDelegate
// outlives every call made through it.
MainWindowEventFilter::MainWindowEventFilter(VantrelAppDelegate* delegate)
    : QObject(delegate), m_pDelegate(delegate)
{
}

bool MainWindowEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close)
    {
        if (!m_pDelegate->windowShouldClose(watched))
        {
            // Ignoring the close event and returning true stops it, so the window stays open.
            event->ignore();
            return true;
        }
    }
    else if (event->type() == QEvent::WindowActivate && watched == m_pDelegate->window())
        m_pDelegate->windowBecomeKey();
    // Every other event, and each close the delegate allows, goes on to the watched object.
    return false;
}
