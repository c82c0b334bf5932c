// The window at twice the pixels (QT_SCALE_FACTOR=2, set before the application starts): the
// play, stop and zoom buttons draw images of their own pixel density, not 1x images scaled up.
#include <QtTest>

#include <QApplication>
#include <QIcon>
#include <QMainWindow>
#include <QPushButton>

#include "FrontendTestSupport.h"

class ScaleTwoTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        frontendtest::isolateSettings();
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
    }

    void buttonImagesHaveTwiceThePixels_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("play") << "m_pPlayButton" << true;
        QTest::newRow("zoom in") << "m_pZoomIn" << true;
        QTest::newRow("zoom in, disabled") << "m_pZoomIn" << false;
        QTest::newRow("zoom out") << "m_pZoomOut" << true;
        QTest::newRow("zoom out, disabled") << "m_pZoomOut" << false;
    }
    void buttonImagesHaveTwiceThePixels()
    {
        QFETCH(QString, button);
        QFETCH(bool, enabled);
        frontendtest::MainWindowHarness window(800);
        auto* target = window.delegate().window()->findChild<QPushButton*>(button);
        QVERIFY(target);
        const qreal ratio = target->devicePixelRatioF();
        QCOMPARE(ratio, 2.0);
        const QSize logical = target->iconSize();
        const QPixmap pixels = target->icon().pixmap(logical, ratio, enabled ? QIcon::Normal : QIcon::Disabled);
        QCOMPARE(pixels.size(), logical * 2);
        QCOMPARE(pixels.devicePixelRatio(), 2.0);
    }

    void playbackImagesHaveTwiceThePixels_data()
    {
        // What the play button's style sheet shows while it plays and stops (and pressed).
        QTest::addColumn<QString>("image");
        for (const char* name : {"play.png", "play_pressed.png", "stop.png", "stop_pressed.png"})
            QTest::newRow(name) << name;
    }
    void playbackImagesHaveTwiceThePixels()
    {
        QFETCH(QString, image);
        frontendtest::MainWindowHarness window(800);  // the images live in the window's library
        // As a style sheet's "image: url(...)" takes it.
        const QIcon icon(":/images/" + image);
        const QSize logical(32, 32);
        QCOMPARE(icon.actualSize(QSize(64, 64)), logical);
        const QPixmap pixels = icon.pixmap(logical, 2.0);
        QCOMPARE(pixels.size(), logical * 2);
        QCOMPARE(pixels.devicePixelRatio(), 2.0);
    }
};

int main(int argc, char** argv)
{
    // Before the application is made: it reads the scale once.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    ScaleTwoTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "ScaleTwoTest.moc"
