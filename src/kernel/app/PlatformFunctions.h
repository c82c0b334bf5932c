// The kernel's small platform functions: folders, browser launch and a debug log.
#pragma once

#include <string>

/// The application's folder; empty here (callers then work relative to the working folder).
std::wstring GetAppFolder();
/// The user's data folder; empty here.
std::wstring GetUserDataDir();
/// The executable's path; empty here.
std::wstring GetExecutablePath();
/// Does nothing here.
void LaunchDefaultBrowser(const std::wstring& url);
/// Appends the text and a line feed to "d:\log.txt" (relative to the working folder here).
void Log(const std::string& text);
