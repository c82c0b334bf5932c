// Benchmark: one full paint of the waveform's visible area for a one-hour file's draw data at
// 400 ms/px (9000 columns) and at 31 ms/px (about 116000 columns), and one time-ruler paint
// scrolled to the end. The draw data is synthetic (one column per pixel, as the kernel makes
// it); the fade preview, a selection and cut lines are set so that every layer paints.
// Usage: bench_guipaint [RUNS] [VISIBLE_WIDTH]   (QT_QPA_PLATFORM=offscreen without a display)
#include <QApplication>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/Multiplicator.h"
#include "frontend/GraphView.h"
#include "frontend/TimeRulerView.h"

namespace
{
typedef std::chrono::steady_clock Clock;

std::vector<GraphSample> syntheticDrawData(int columns)
{
    std::vector<GraphSample> data(static_cast<size_t>(columns));
    uint32_t seed = 12345;
    for (GraphSample& s : data)
    {
        seed = seed * 1664525u + 1013904223u;
        int spread = static_cast<int>((seed >> 24) % 120);
        s = GraphSample{static_cast<uint8_t>(128 - spread), static_cast<uint8_t>(128 + spread), 0, 0, 0};
    }
    return data;
}

template <class F>
void report(const char* what, int runs, F paint)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i)
    {
        Clock::time_point t = Clock::now();
        paint();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    double first = ms.front();
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s first %7.3f ms  median %7.3f ms  max %7.3f ms  (%d runs)\n", what, first,
                ms[ms.size() / 2], ms.back(), runs);
}
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int visible = argc > 2 ? std::max(100, std::atoi(argv[2])) : 1280;
    const int lengthMs = 3600000;

    GraphView view;
    view.resize(visible, 400);
    view.show();
    QCoreApplication::processEvents();
    std::printf("visible area %d x %d px, one-hour file, synthetic draw data\n", view.visibleWidth(),
                view.boundsHeight());

    Multiplicator envelope;
    envelope.SetFileDuration(lengthMs);
    for (int part = 1; part < 20; ++part)
    {
        envelope.SetGainForFragment(part * 180000 - 31, 5000, -40.0, 0.0);
        envelope.SetGainForFragment(part * 180000 - 5000, 5000, 0.0, -40.0);
    }

    const double zooms[2] = {400.0, 31.0};
    for (double zoom : zooms)
    {
        const int columns = lengthMs / static_cast<int>(zoom);
        view.setEnabled(true);
        view.setDocumentWidth(columns);
        view.setDrawData(syntheticDrawData(columns), lengthMs / static_cast<double>(columns));
        view.setMultiplicator(&envelope);
        view.clearSplitList();
        for (int part = 1; part < 20; ++part)
            view.addSplit(Split(part * 180000));
        view.setCursorPos(lengthMs - 1000);
        view.scrollToX(columns);  // the end: the last parts with their fades
        char what[80];
        std::snprintf(what, sizeof what, "waveform %d columns at %.0f ms/px", columns, zoom);
        report(what, runs, [&] { view.viewport()->repaint(); });

        std::snprintf(what, sizeof what, "ruler at the end, %.0f ms/px", zoom);
        report(what, runs, [&] { view.ruler()->repaint(); });
    }
    return 0;
}
