// The window's message alert: every failure message is shown as a warning, with its text.
#include <QtTest>

#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "frontend/AlertMessageBox.h"

class AlertMessageBoxTest : public QObject
{
    Q_OBJECT
private slots:
    void showsAWarning()
    {
        QWidget window;
        window.show();
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString text;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;  // the message was not shown in a box: the comparisons below fail
            icon = box->icon();
            text = box->text();
            box->accept();
        });
        {
            AlertMessageBox alerts(&window);
            KVMessageBox(L"Unable to save fragment.");
        }
        QCOMPARE(icon, QMessageBox::Warning);
        QCOMPARE(text, QStringLiteral("Unable to save fragment."));
    }
};

QTEST_MAIN(AlertMessageBoxTest)
#include "AlertMessageBoxTest.moc"
