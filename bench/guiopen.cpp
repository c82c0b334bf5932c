// Opening a file into the window (VantrelAppDelegate::openFile, up to the first painted
// waveform) beside the kernel's own open of the same file (SplitApp::OpenFile), measured in
// the same run, alternating; and the window's own part alone (view state, width, draw data,
// first paint) on the document the kernel opened. Usage: bench_guiopen FILE [RUNS]
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "GuiBench.h"
#include "base/StringConversions.h"
#include "frontend/GraphView.h"
#include "frontend/VantrelAppDelegate.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s FILE [RUNS]\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const std::wstring widePath = UTF82WSTR(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    guibench::prepareEnvironment();
    QApplication application(argc, argv);

    VantrelAppDelegate delegate;
    guibench::setUpWindow(delegate);
    GraphView* view = delegate.getGraphView();

    std::vector<double> kernel, window, difference, frontEnd;
    int columns = 0;
    for (int i = 0; i < runs + 1; ++i)  // the first round warms the caches and is not counted
    {
        auto t0 = std::chrono::steady_clock::now();
        AudioFile* file = wxGetApp()->OpenFile(widePath, nullptr);
        const double k = guibench::seconds(t0);
        if (!file)
        {
            std::fprintf(stderr, "the kernel cannot open %s\n", argv[1]);
            return 1;
        }
        // What the window adds to a kernel open: the view state, the width, the draw data
        // and the first paint (the steps of openFile after SplitApp::OpenFile).
        t0 = std::chrono::steady_clock::now();
        delegate.setGraphEnabled(true);  // as openFile does before the kernel's open
        if (!delegate.initNewGraphCtrlr(file))
            return 1;
        delegate.switchToOpenFile(file);
        view->viewport()->repaint();
        const double f = guibench::seconds(t0);
        delegate.closeFile();
        QCoreApplication::processEvents();

        t0 = std::chrono::steady_clock::now();
        if (!delegate.openFile(path, nullptr))
        {
            std::fprintf(stderr, "the window cannot open %s\n", argv[1]);
            return 1;
        }
        view->viewport()->repaint();  // the first painted waveform
        const double w = guibench::seconds(t0);
        columns = view->documentWidth();
        delegate.closeFile();
        QCoreApplication::processEvents();
        if (i == 0)
            continue;
        kernel.push_back(k);
        window.push_back(w);
        difference.push_back(w - k);
        frontEnd.push_back(f);
    }
    std::printf("columns %d\nvisible %d\n", columns, view->visibleWidth());
    guibench::report("kernel_open", kernel);
    guibench::report("window_open", window);
    guibench::report("window_minus_kernel", difference);
    guibench::report("front_end_after_kernel_open", frontEnd);
    delegate.applicationShouldTerminate();
    return 0;
}
