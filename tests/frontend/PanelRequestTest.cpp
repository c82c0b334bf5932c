// The window's replace question as a real dialog: Enter keeps the existing files, and the
// question says which files.
#include <QtTest>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include "frontend/PanelRequest.h"

class PanelRequestTest : public QObject
{
    Q_OBJECT
private slots:
    void openFilterSaysWhatItLists_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QString>("filter");
        // Each type is listed in lower and upper case, and the description names CUE sheets only
        // when "cue" is among the types.
        QTest::newRow("audio and sheets") << QStringList{"mp3", "cue"} << "Audio files and CUE sheets (*.mp3 *.MP3 *.cue *.CUE)";
        QTest::newRow("audio only") << QStringList{"mp3", "m4a"} << "Audio files (*.mp3 *.MP3 *.m4a *.M4A)";
        // With no types the filter is empty rather than a bare description.
        QTest::newRow("no types") << QStringList() << "";
    }
    void openFilterSaysWhatItLists()
    {
        QFETCH(QStringList, types);
        QFETCH(QString, filter);
        PanelRequest request;
        request.types = types;
        QCOMPARE(request.openFilter(), filter);
    }

    void replaceQuestionAnswers_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("answer");
        // An empty answer means nothing is replaced, so Enter must land on the cancelling button
        // rather than on Replace.
        QTest::newRow("Enter cancels") << int(Qt::Key_Return) << "";
        QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << "";
    }
    void replaceQuestionAnswers()
    {
        QFETCH(int, key);
        QFETCH(QString, answer);
        QWidget parent;
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        PanelRequest request;
        request.kind = PanelRequest::ReplaceQuestion;
        request.title = QStringLiteral("The folder already contains files with the same name.");
        request.detail = QStringLiteral("\u201Ca.mp3\u201D is there already.");
        QString detailShown;
        bool closedByKey = false;
        // ask blocks in the dialog's own event loop, so this zero-delay timer fires only once the
        // box is shown and modal.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            detailShown = box->informativeText();
            QTest::keyClick(box, Qt::Key(key));
            // Records whether the key alone closed the box; if it did not, reject() ends the
            // dialog so that ask returns and the test fails instead of hanging.
            closedByKey = !box->isVisible();
            if (!closedByKey)
                box->reject();
        });
        QCOMPARE(request.ask(&parent), answer);
        QVERIFY(closedByKey);
        QCOMPARE(detailShown, request.detail);
    }
};

QTEST_MAIN(PanelRequestTest)
#include "PanelRequestTest.moc"
