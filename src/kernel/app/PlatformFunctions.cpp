// Platform functions of the kernel on this platform.
#include "kernel/app/PlatformFunctions.h"

#include <fstream>

#include <boost/filesystem/operations.hpp>

#include "base/FilePaths.h"

namespace
{
std::wstring& AppFolderOverride()
{
    static std::wstring folder;
    return folder;
}
}  // namespace

std::wstring GetAppFolder()
{
    if (!AppFolderOverride().empty())
        return AppFolderOverride();
    // The folder of the running executable, where the build and an install put the
    // application's own files ("Silence").
    boost::system::error_code ec;
    boost::filesystem::path exe = boost::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return std::wstring();
    return FromPath(exe.parent_path());
}

void SetAppFolder(const std::wstring& folder)
{
    AppFolderOverride() = folder;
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
