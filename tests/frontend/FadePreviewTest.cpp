// The fade preview: the fades the parts of a split or the crop of a selection would get,
// entered into the document's envelope when the fade pop-ups or the cut lines change.
#include <QtTest>

#include <memory>

#include "SplitTestSupport.h"
#include "base/Multiplicator.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/GraphController.h"

using frontendtest::MainWindowHarness;
using namespace splittest;

namespace
{
/// (start, length, start gain, end gain) of the envelope's fragments, in order.
QList<QList<int>> envelopeOf(AudioFile* file)
{
    // Each fragment becomes {Start, Length, StartGain, EndGain}, with the gains cast to int so
    // they compare with the rows' whole numbers.
    QList<QList<int>> fragments;
    for (const GainFragment& f : file->GetGraphCtrlr()->GetMultiplicator()->GetFragments())
        fragments << QList<int>{f.Start, f.Length, int(f.StartGain), int(f.EndGain)};
    return fragments;
}
}  // namespace

// Each test gets a fresh window on the generated 80 s tone, so splits, selections and fade choices
// never carry over.
class FadePreviewTest : public QObject
{
    Q_OBJECT
private:
    // Made once in initTestCase and shared by every test.
    QString m_Source;
    std::unique_ptr<MainWindowHarness> m_pWindow;

    VantrelAppDelegate& app() { return m_pWindow->delegate(); }
    GraphView* view() { return m_pWindow->view(); }

private slots:
    void initTestCase()
    {
        // Settings are isolated before any window exists, so stored fade or mode choices cannot
        // leak in.
        frontendtest::isolateSettings();
        m_Source = frontendtest::makeMp3(QStringLiteral("fade-preview-80s.mp3"),
                                         QStringLiteral("80 sine 440"));
        // An empty path means the tools failed, and every test in the class is skipped.
        if (m_Source.isEmpty())
            QSKIP("sox and lame are needed");
    }
    void init()
    {
        m_pWindow = std::make_unique<MainWindowHarness>();
        QVERIFY(app().openFile(m_Source, nullptr));
        // 100 ms per pixel, as in the examples (80 s in 800 pixels is almost exactly that).
        view()->setZoom(100.0);
    }
    void cleanup() { m_pWindow.reset(); }

    // Fades are in seconds (0 for none), lines and envelope starts and lengths are in ms, and the
    // selection is (start, length), where start -1 means no selection and a negative length means
    // a leftward drag.
    void previewTable_data()
    {
        QTest::addColumn<int>("fadeIn");
        QTest::addColumn<int>("fadeOut");
        QTest::addColumn<QList<int>>("lines");
        QTest::addColumn<QPointF>("selection");
        QTest::addColumn<QList<QList<int>>>("envelope");
        // The 2 s fade-in after the line at 10000 starts one pixel early, which is 100 ms at this
        // zoom, so 9900, running from -40 to 0 over 2000 ms.
        QTest::newRow("2 s in, line at 10000: one pixel early, the first part none")
            << 2 << 0 << QList<int>{10000} << QPointF(-1, 0)
            << QList<QList<int>>{{9900, 2000, -40, 0}};
        QTest::newRow("2 s out, line at 10000: the last part none")
            << 0 << 2 << QList<int>{10000} << QPointF(-1, 0)
            << QList<QList<int>>{{8000, 2000, 0, -40}};
        // For each line the 3 s fade-out ends on it (17000+3000=20000), and the 1 s fade-in starts
        // one pixel before it (19900).
        QTest::newRow("both, two lines")
            << 1 << 3 << QList<int>{20000, 50000} << QPointF(-1, 0)
            << QList<QList<int>>{{17000, 3000, 0, -40}, {19900, 1000, -40, 0},
                                 {47000, 3000, 0, -40}, {49900, 1000, -40, 0}};
        // The second line at 90000 lies past the 80 s end, so only the first line's pair appears.
        QTest::newRow("a line past the end adds nothing")
            << 2 << 2 << QList<int>{10000, 90000} << QPointF(-1, 0)
            << QList<QList<int>>{{8000, 2000, 0, -40}, {9900, 2000, -40, 0}};
        QTest::newRow("selection gets both")
            << 2 << 2 << QList<int>{} << QPointF(3000, 4000)
            << QList<QList<int>>{{3000, 2000, -40, 0}, {5000, 2000, 0, -40}};
        // (7000, -4000) covers 3000–7000, the same span as (3000, 4000), so the envelope is
        // identical.
        QTest::newRow("selection dragged to the left: the same")
            << 2 << 2 << QList<int>{} << QPointF(7000, -4000)
            << QList<QList<int>>{{3000, 2000, -40, 0}, {5000, 2000, 0, -40}};
        // At 0 there is no pixel before the start, so the fade-in begins at 0 rather than one
        // pixel early.
        QTest::newRow("selection at the start still gets its fade-in")
            << 3 << 0 << QList<int>{} << QPointF(0, 10000)
            << QList<QList<int>>{{0, 3000, -40, 0}};
        QTest::newRow("nothing to fade") << 2 << 2 << QList<int>{} << QPointF(-1, 0)
                                         << QList<QList<int>>{};
    }
    void previewTable()
    {
        QFETCH(int, fadeIn);
        QFETCH(int, fadeOut);
        QFETCH(QList<int>, lines);
        QFETCH(QPointF, selection);
        QFETCH(QList<QList<int>>, envelope);
        for (int position : lines)
            view()->addSplit(Split(position));
        view()->setSelection(selection);
        // A zero duration maps to the kNoFade tag; any other duration goes through fadeTag.
        chooseFades(*m_pWindow, fadeIn ? fadeTag(fadeIn) : int(kNoFade),
                    fadeOut ? fadeTag(fadeOut) : int(kNoFade));
        QCOMPARE(envelopeOf(app().currentAudioFile()), envelope);
    }

    void noFadeEmptiesThePreview()
    {
        view()->addSplit(Split(10000));
        chooseFades(*m_pWindow, fadeTag(2), fadeTag(2));
        QVERIFY(!envelopeOf(app().currentAudioFile()).isEmpty());
        chooseFades(*m_pWindow, kNoFade, kNoFade);
        QVERIFY(envelopeOf(app().currentAudioFile()).isEmpty());
        // A repeated choice of the same "no fade" must keep the preview empty.
        chooseFades(*m_pWindow, kNoFade, kNoFade);
        QVERIFY(envelopeOf(app().currentAudioFile()).isEmpty());
    }

    void cutLinesFollowTheField()
    {
        chooseFades(*m_pWindow, fadeTag(1), kNoFade);
        chooseMode(*m_pWindow, kCountMode);
        typeSplitValue(*m_pWindow, QStringLiteral("2"));
        // With only a fade-in chosen, the single fragment shows that the count "2" drew one line.
        QCOMPARE(envelopeOf(app().currentAudioFile()).size(), 1);
        typeSplitValue(*m_pWindow, QString());  // the lines go, and their fades with them
        QVERIFY(envelopeOf(app().currentAudioFile()).isEmpty());
    }

    void silenceModeResetsTheFades()
    {
        view()->addSplit(Split(10000));
        chooseFades(*m_pWindow, fadeTag(2), fadeTag(2));
        // Switching to silence mode must reset both pop-ups and the app's fade-in duration, and
        // clear the preview.
        chooseMode(*m_pWindow, kSilenceMode);
        QCOMPARE(control<CustomPopUpCell>(*m_pWindow, "m_pFadeIn")->selectedTag(), int(kNoFade));
        QCOMPARE(control<CustomPopUpCell>(*m_pWindow, "m_pFadeOut")->selectedTag(), int(kNoFade));
        QCOMPARE(app().fadeInDuration(), 0);
        QVERIFY(envelopeOf(app().currentAudioFile()).isEmpty());
    }
};

QTEST_MAIN(FadePreviewTest)
#include "FadePreviewTest.moc"
