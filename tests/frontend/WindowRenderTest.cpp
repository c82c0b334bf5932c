// The window as the user sees it: a sox-made tone / silence / tone file opened and the
// window grabbed to a PNG (kept in the build tree), judged by its pixels alone: the band is
// drawn where sox put sound and flat where it put silence, and the ruler carries labels.
#include <QtTest>

#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "FrontendTestSupport.h"
#include "frontend/GraphView.h"
#include "frontend/TimeRulerView.h"
#include "kernel/document/AudioFile.h"

namespace
{
/// Height of the span of rows [0, rows) of column x whose colour differs clearly from
/// `background`.
int paintedRows(const QImage& image, int x, int rows, QRgb background)
{
    int first = -1, last = -1;
    for (int y = 0; y < rows; ++y)
    {
        const QRgb c = image.pixel(x, y);
        const int d = std::abs(qRed(c) - qRed(background)) + std::abs(qGreen(c) - qGreen(background)) +
                      std::abs(qBlue(c) - qBlue(background));
        if (d > 60)
        {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

/// Runs of columns in rows [0, rows) that hold a pixel unlike `background`, separated by
/// at least `gap` clean columns.
int clusters(const QImage& image, int rows, QRgb background, int gap)
{
    int count = 0, clean = gap;
    for (int x = 0; x < image.width(); ++x)
    {
        bool ink = false;
        for (int y = 0; y < rows && !ink; ++y)
        {
            const QRgb c = image.pixel(x, y);
            ink = std::abs(qGray(c) - qGray(background)) > 50;
        }
        if (ink)
        {
            if (clean >= gap)
                ++count;
            clean = 0;
        }
        else
            ++clean;
    }
    return count;
}
}  // namespace

class WindowRenderTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        frontendtest::isolateSettings();
    }

    void toneSilenceTone()
    {
        // 4 s of tone, 4 s of silence, 4 s of tone: 100 columns each at 40 ms per pixel.
        const QString file = frontendtest::makeMp3(QStringLiteral("tone-silence-tone-12s.mp3"),
                                                   QStringLiteral("4 sine 440 pad 0 4 repeat 1 trim 0 12"));
        QVERIFY(!file.isEmpty());
        frontendtest::MainWindowHarness window(800);
        QVERIFY(window.delegate().openFile(file, nullptr));
        GraphView* view = window.view();
        QVERIFY(qAbs(view->documentWidth() - 300) <= 3);

        const QString artefacts = QStringLiteral(QUORVEL_BINARY_DIR "/test-artefacts");
        QDir().mkpath(artefacts);
        const QString shot = artefacts + "/window-tone-silence-tone.png";
        QVERIFY(window.delegate().window()->grab().save(shot));
        qInfo("window grabbed to %s", qPrintable(shot));

        const QImage waveform = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb background = waveform.pixel(150, 2);  // top of the silent stretch
        // The upper half and the zero line: the band is symmetric, and the double-click hint
        // (shown or not, by the settings) sits at the bottom.
        const int height = waveform.height();
        QVERIFY(height > 100);
        const int rows = height / 2 + 3;
        const double perMs = 1.0 / view->zoom();
        auto column = [perMs](int ms) { return static_cast<int>(ms * perMs); };
        // Sound: a band over a good part of the height (margins keep clear of the edges,
        // where the encoder's ramps and delay sit).
        for (int ms : {300, 1000, 2000, 3500, 8500, 10000, 11500})
            QVERIFY2(paintedRows(waveform, column(ms), rows, background) > height / 6,
                     qPrintable(QStringLiteral("no band at %1 ms").arg(ms)));
        // Silence: a flat line.
        for (int ms : {4500, 5000, 6000, 7000, 7500})
        {
            const int painted = paintedRows(waveform, column(ms), rows, background);
            QVERIFY2(painted >= 1 && painted <= 3,
                     qPrintable(QStringLiteral("%1 rows at %2 ms").arg(painted).arg(ms)));
        }

        const QImage ruler = view->ruler()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(ruler.height(), TimeRulerView::kThickness);
        // Above the tallest tick only the labels' ink can appear: several labels, apart.
        QVERIFY(clusters(ruler, ruler.height() - 11, ruler.pixel(ruler.width() - 1, 0), 8) >= 3);
    }

    void scrollBarThumbStandsOutFromItsGroove()
    {
        const QString file = frontendtest::makeRepeatedMp3(QStringLiteral("tone-60min.mp3"), 360);
        QVERIFY(!file.isEmpty());
        frontendtest::MainWindowHarness window(800);
        QVERIFY(window.delegate().openFile(file, nullptr));
        QScrollBar* bar = window.view()->horizontalScrollBar();
        QCOMPARE(bar->value(), 0);
        QVERIFY(bar->maximum() > 8 * bar->pageStep());  // the thumb covers the first tenth or less
        const QImage img = bar->grab().toImage();
        const int y = img.height() / 2;
        auto luminance = [](QRgb c) {
            auto linear = [](int v) {
                const double x = v / 255.0;
                return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
        };
        const double thumb = luminance(img.pixel(bar->height() + 4, y));  // right of the arrow
        const double groove = luminance(img.pixel(img.width() * 2 / 3, y));
        const double contrast = (std::max(thumb, groove) + 0.05) / (std::min(thumb, groove) + 0.05);
        QVERIFY2(contrast >= 3.0, qPrintable(QString::number(contrast)));
        // The groove in the scroll view's own colour, as the rest of the waveform's frame.
        QCOMPARE(QColor(img.pixel(img.width() * 2 / 3, y)).name(), window.view()->palette().color(QPalette::Window).name());
    }

    void disabledButtonsLookDisabled_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("Split") << "m_pSplitBtn";
        QTest::newRow("Remove") << "m_pRemoveBtn";
    }
    void disabledButtonsLookDisabled()
    {
        QFETCH(QString, button);
        const QString file = frontendtest::makeMp3(QStringLiteral("tone-100s.mp3"), QStringLiteral("100 sine 440"));
        QVERIFY(!file.isEmpty());
        frontendtest::MainWindowHarness window(800);
        QVERIFY(window.delegate().openFile(file, nullptr));
        auto* target = window.delegate().window()->findChild<QPushButton*>(button);
        // The lightest pixel of the button: that of its title.
        auto lightest = [target] {
            const QImage img = target->grab().toImage();
            int most = 0;
            for (int x = 6; x < img.width() - 6; ++x)
                for (int y = 6; y < img.height() - 6; ++y)
                    most = std::max(most, qGray(img.pixel(x, y)));
            return most;
        };
        QVERIFY(!target->isEnabled());  // no cut line, no selection
        QVERIFY2(lightest() < 180, "a grey title");
        window.view()->setSelection(QPointF(1000, 5000));
        window.delegate().updateSplitButton();
        window.delegate().updateRemoveButton();
        QVERIFY(target->isEnabled());
        QVERIFY2(lightest() > 230, "a white title");
    }

    void focusRingLiesOutsideTheContent_data()
    {
        QTest::addColumn<QString>("button");
        for (const char* name : {"m_pSplitBtn", "m_pRemoveBtn", "m_pZoomOut", "m_pZoomIn", "m_pPlayButton"})
            QTest::newRow(name) << name;
    }
    void focusRingLiesOutsideTheContent()
    {
        QFETCH(QString, button);
        const QString file = frontendtest::makeMp3(QStringLiteral("tone-100s.mp3"), QStringLiteral("100 sine 440"));
        QVERIFY(!file.isEmpty());
        frontendtest::MainWindowHarness window(800);
        QVERIFY(window.delegate().openFile(file, nullptr));
        QMainWindow* main = window.delegate().window();
        main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main));
        // A selection: the split button crops ("Crop") and Remove is enabled.
        GraphView* view = window.view();
        const int y = view->viewport()->height() / 2;
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(100, y));
        QTest::mouseMove(view->viewport(), QPoint(300, y));
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(300, y));
        auto* target = main->findChild<QPushButton*>(button);
        QVERIFY(target && target->isEnabled());
        if (button == "m_pSplitBtn")
            QCOMPARE(target->text(), QString("Crop"));

        auto grab = [target] { return target->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        view->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage plain = grab();
        // The button without its title and icon, at the same size (no layout runs here).
        const QString text = target->text();
        const QIcon icon = target->icon();
        target->setText(QString());
        target->setIcon(QIcon());
        const QImage bare = grab();
        target->setText(text);
        target->setIcon(icon);
        target->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasFocus());
        const QImage focused = grab();
        // The content: what the title or icon paints clearly; the ring: what the focus
        // changes. No pixel is both.
        int content = 0, ring = 0;
        for (int x = 0; x < plain.width(); ++x)
            for (int yy = 0; yy < plain.height(); ++yy)
            {
                const QRgb a = plain.pixel(x, yy), b = bare.pixel(x, yy);
                const bool ink = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                                     std::abs(qBlue(a) - qBlue(b)) > 60;  // no faint edge of it
                content += ink ? 1 : 0;
                if (plain.pixel(x, yy) == focused.pixel(x, yy))
                    continue;
                ++ring;
                QVERIFY2(!ink, qPrintable(QString("the ring crosses the content at %1, %2").arg(x).arg(yy)));
            }
        QVERIFY(content > 20);
        QVERIFY2(ring >= plain.width() + plain.height(), "the focus shows");
    }
};

QTEST_MAIN(WindowRenderTest)
#include "WindowRenderTest.moc"
