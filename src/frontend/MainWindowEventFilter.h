// Passes the main window's close button and its activation to the window controller.
#pragma once

#include <QObject>

class VantrelAppDelegate;

/// Installed on the main window; a child of the delegate, which it calls.
class MainWindowEventFilter : public QObject
{
public:
    explicit MainWindowEventFilter(VantrelAppDelegate* delegate);

protected:
    /// A close the delegate refuses is ignored; every event goes on to its target otherwise.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    VantrelAppDelegate* m_pDelegate;
};
