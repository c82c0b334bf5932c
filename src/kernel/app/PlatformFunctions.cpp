// Platform functions of the kernel on this platform.
#include "kernel/app/PlatformFunctions.h"

#include <fstream>

std::wstring GetAppFolder()
{
    return std::wstring();
}

std::wstring GetUserDataDir()
{
    return std::wstring();
}

std::wstring GetExecutablePath()
{
    return std::wstring();
}

void LaunchDefaultBrowser(const std::wstring&) {}

void Log(const std::string& text)
{
    std::ofstream log("d:\\log.txt", std::ios::out | std::ios::app);
    if (log.is_open())
        log << text << '\n';
}
