// Splitting a long file through the window (count mode, the split command answered with a
// fresh folder) without fades and with 3 s fades, beside the window's own open of the same
// file, measured in the same run. Usage: bench_guisplit FILE OUTDIR [PARTS] [RUNS]
#include <QApplication>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "GuiBench.h"
#include "base/KVMessageBox.h"
#include "frontend/CustomPopUpCell.h"
#include "frontend/CustomTextField.h"
#include "frontend/VantrelAppDelegate.h"

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s FILE OUTDIR [PARTS] [RUNS]\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    // atoi gives 0 for a non-number, so PARTS is raised to at least 2 and RUNS to at least 1.
    const int parts = argc > 3 ? std::max(2, std::atoi(argv[3])) : 60;
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    guibench::prepareEnvironment();
    QApplication application(argc, argv);
    bool failed = false;
    // Any kernel message during the run sets `failed`, which is checked after each split.
    guibench::failOnMessages(failed);

    VantrelAppDelegate delegate;
    guibench::setUpWindow(delegate);
    QString folder;
    // The panel seam captures `folder` by reference, so each reassignment of `folder` below
    // becomes the answer to the next split's folder request.
    delegate.setPanelSeam([&folder](const PanelRequest&) { return folder; });
    CustomPopUpCell* mode = guibench::control<CustomPopUpCell>(delegate, "m_pSplitMode");
    CustomTextField* field = guibench::control<CustomTextField>(delegate, "m_SplitField");
    CustomPopUpCell* fadeIn = guibench::control<CustomPopUpCell>(delegate, "m_pFadeIn");
    CustomPopUpCell* fadeOut = guibench::control<CustomPopUpCell>(delegate, "m_pFadeOut");

    std::vector<double> open, plain, faded;
    // Runs RUNS + 1 rounds; round 0 does the full work but its times are dropped.
    for (int i = 0; i < runs + 1; ++i)  // the first round warms the caches and is not counted
    {
        auto t0 = std::chrono::steady_clock::now();
        if (!delegate.openFile(path, nullptr))
        {
            std::fprintf(stderr, "the window cannot open %s\n", argv[1]);
            return 1;
        }
        const double o = guibench::seconds(t0);
        // The control is set first and then the delegate's handler called, so the handler sees the
        // new value; the same order holds for the part count.
        mode->selectItemWithTag(1103);
        delegate.splitModeChanged(mode);
        field->setText(QString::number(parts));
        delegate.textDidChange(field);

        // Index 0 holds the plain split's time, index 1 the faded one's.
        double times[2] = {0, 0};
        for (int fade = 0; fade < 2; ++fade)
        {
            // Both fade popups get the same tag; only the fade-in control is passed to
            // recalcFadeEffects.
            fadeIn->selectItemWithTag(fade ? 1113 : 1110);
            fadeOut->selectItemWithTag(fade ? 1113 : 1110);
            delegate.recalcFadeEffects(fadeIn);
            // A fresh folder per round and mode, e.g. OUTDIR/run-2-fades for round 2 with fades.
            folder = QStringLiteral("%1/run-%2-%3").arg(outDir).arg(i).arg(fade ? "fades" : "plain");
            // Removing and recreating the folder means the file count below sees only this split's
            // output.
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            t0 = std::chrono::steady_clock::now();
            delegate.onSplit();
            times[fade] = guibench::seconds(t0);
            // A split counts as failed on any kernel message or unless exactly PARTS files were
            // written.
            if (failed || QDir(folder).entryList(QDir::Files).size() != parts)
            {
                std::fprintf(stderr, "the split into %s failed\n", qPrintable(folder));
                return 1;
            }
            QDir(folder).removeRecursively();
        }
        // Closing and then processing events lets queued events be delivered before the next
        // round's open.
        delegate.closeFile();
        QCoreApplication::processEvents();
        if (i == 0)
            continue;
        open.push_back(o);
        plain.push_back(times[0]);
        faded.push_back(times[1]);
    }
    std::printf("parts %d\n", parts);
    guibench::report("window_open", open);
    guibench::report("split_plain", plain);
    guibench::report("split_fades", faded);
    delegate.applicationShouldTerminate();
    return 0;
}
