// What the window's benchmarks share: the clock, the report lines, and the window set up as
// at start-up.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QMainWindow>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "base/KVMessageBox.h"
#include "frontend/VantrelAppDelegate.h"

namespace guibench
{
/// Seconds since `from`.
inline double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

/// Prints "<name>_best_s" and "<name>_median_s" of `times` (not empty).
inline void report(const char* name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%s_best_s %.4f\n%s_median_s %.4f\n", name, times.front(), name,
                times[times.size() / 2]);
}

/// Before the QApplication is made: the offscreen platform unless one is set, and settings
/// in Qt's test mode (the user's own are left alone).
inline void prepareEnvironment()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
}

/// The window as main() sets it up, 1000 x 500 pixels and shown, its first events delivered.
inline void setUpWindow(VantrelAppDelegate& delegate)
{
    delegate.awakeFromNib();
    delegate.window()->resize(1000, 500);
    delegate.window()->show();
    delegate.applicationDidFinishLaunching();
    QCoreApplication::processEvents();
}

/// The window's control of the object name `name`.
template <typename T>
T* control(VantrelAppDelegate& delegate, const char* name)
{
    return delegate.window()->findChild<T*>(QString::fromLatin1(name));
}

/// The kernel's messages printed on standard error, each setting `failed`.
inline void failOnMessages(bool& failed)
{
    SetMessageBoxHandler([&failed](const std::wstring& text) {
        std::fprintf(stderr, "message: %ls\n", text.c_str());
        failed = true;
    });
}
}  // namespace guibench
