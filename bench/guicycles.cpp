// Memory over long use of one window: opening, splitting (count mode) and closing a file
// again and again, each time under a new name, with the process's resident size, the heap in
// use (malloc's count), its open descriptors and its threads after each cycle. SOURCE is a
// file or a folder whose files are taken in turn.
// Usage: bench_guicycles SOURCE OUTDIR [CYCLES] [PARTS]
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <malloc.h>
#include <unistd.h>

#include "GuiBench.h"
#include "base/KVMessageBox.h"
#include "frontend/BusyState.h"
#include "frontend/CustomPopUpCell.h"
#include "frontend/CustomTextField.h"
#include "frontend/VantrelAppDelegate.h"

namespace
{
/// Resident size in MB: "VmRSS" (all), "RssAnon" (the process's own memory) or "RssFile"
/// (mapped files and libraries) of /proc/self/status.
double residentMb(const char* kind)
{
    std::ifstream status("/proc/self/status");
    for (std::string key; status >> key;)
    {
        long kb = 0;
        if (key == std::string(kind) + ":" && status >> kb)
            return kb / 1024.0;
    }
    return -1;
}

/// The heap in use in MB, over every arena.
double heapMb()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

/// What malloc holds free in its arenas, in MB: memory the process keeps though nothing uses it.
double heapFreeMb()
{
    return static_cast<double>(mallinfo2().fordblks) / (1024.0 * 1024.0);
}

int entriesOf(const char* folder)
{
    return static_cast<int>(QDir(QString::fromLatin1(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s SOURCE OUTDIR [CYCLES] [PARTS]\n", argv[0]);
        return 2;
    }
    const QFileInfo given(QString::fromLocal8Bit(argv[1]));
    QStringList sources{given.absoluteFilePath()};
    if (given.isDir())
    {
        sources.clear();
        for (const QFileInfo& file : QDir(given.absoluteFilePath()).entryInfoList(QDir::Files, QDir::Name))
            sources << file.absoluteFilePath();
    }
    if (sources.isEmpty())
        return 2;
    const QString outDir = QString::fromLocal8Bit(argv[2]);
    const int cycles = argc > 3 ? std::max(1, std::atoi(argv[3])) : 50;
    const int parts = argc > 4 ? std::max(2, std::atoi(argv[4])) : 10;
    guibench::prepareEnvironment();
    QApplication application(argc, argv);
    bool failed = false;
    guibench::failOnMessages(failed);

    VantrelAppDelegate delegate;
    guibench::setUpWindow(delegate);
    QString folder;
    delegate.setPanelSeam([&folder](const PanelRequest&) { return folder; });
    CustomPopUpCell* mode = guibench::control<CustomPopUpCell>(delegate, "m_pSplitMode");
    CustomTextField* field = guibench::control<CustomTextField>(delegate, "m_SplitField");
    auto line = [](int cycle) {
        std::printf("%d %.1f %.1f %.1f %.1f %d %d\n", cycle, residentMb("VmRSS"), residentMb("RssAnon"), heapMb(), heapFreeMb(),
                    entriesOf("/proc/self/fd"), entriesOf("/proc/self/task"));
        std::fflush(stdout);
    };
    std::printf("cycle rss_mb anon_mb heap_mb heap_free_mb fds threads\n");
    line(0);
    for (int i = 1; i <= cycles; ++i)
    {
        const QString path = sources[(i - 1) % sources.size()];
        const QString source = QStringLiteral("%1/source-%2.%3").arg(outDir).arg(i).arg(QFileInfo(path).suffix());
        QFile::remove(source);
        if (!QFile::copy(path, source))
        {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(path));
            return 1;
        }
        {
            BusyState::Scope busy(delegate.busyState());  // as the open command shows it
            if (!delegate.openFile(source, nullptr))
            {
                std::fprintf(stderr, "the window cannot open %s\n", qPrintable(source));
                return 1;
            }
        }
        mode->selectItemWithTag(1103);
        delegate.splitModeChanged(mode);
        field->setText(QString::number(parts));
        delegate.textDidChange(field);
        folder = QStringLiteral("%1/parts-%2").arg(outDir).arg(i);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        delegate.onSplit();
        if (failed || QDir(folder).entryList(QDir::Files).size() != parts)
        {
            std::fprintf(stderr, "the split into %s failed\n", qPrintable(folder));
            return 1;
        }
        delegate.close();
        QCoreApplication::processEvents();
        QDir(folder).removeRecursively();
        QFile::remove(source);
        line(i);
    }
    // Whose threads and descriptors the process holds after the last cycle.
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
    {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            std::printf("thread %s", comm.readAll().constData());
    }
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        std::printf("fd %s -> %s\n", qPrintable(fd.fileName()), qPrintable(fd.symLinkTarget()));
    if (qEnvironmentVariableIsSet("QUORVEL_MALLOC_STATS"))
        malloc_stats();  // each arena's share, on standard error
    delegate.applicationShouldTerminate();
    return 0;
}
