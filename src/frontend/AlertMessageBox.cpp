// The window's message alert: a modal warning box for each failure message.
#include "frontend/AlertMessageBox.h"

#include <QMessageBox>
#include <QString>

#include "base/StringConversions.h"

AlertMessageBox::AlertMessageBox(QWidget* parent)
{
    m_Previous = SetMessageBoxHandler([parent](const std::wstring& text) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Quorvel"),
                        QString::fromStdU16String(WSTR2NSSTR(text)), QMessageBox::Ok, parent);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    });
}

AlertMessageBox::~AlertMessageBox()
{
    SetMessageBoxHandler(m_Previous);
}
