// The window's message alert: the front end's and the kernel's failure messages as a modal
// warning box, installed for the life of the object.
#pragma once

#include "base/KVMessageBox.h"

class QWidget;

/// Installs the KVMessageBox handler that shows each text in an application-modal
/// QMessageBox with the warning icon (every message tells of a failure) over `parent`, and
/// puts back the handler it replaced when it goes.
class AlertMessageBox
{
public:
    explicit AlertMessageBox(QWidget* parent);
    ~AlertMessageBox();
    AlertMessageBox(const AlertMessageBox&) = delete;
    AlertMessageBox& operator=(const AlertMessageBox&) = delete;

private:
    MessageBoxHandler m_Previous;
};
