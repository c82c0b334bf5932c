// The kernel's small platform functions: folders, browser launch and a debug log.
#pragma once

#include <string>

/// The application's folder: the running executable's folder (its "Silence" folder holds
/// the silence templates), or the folder SetAppFolder gave; empty when neither is known.
std::wstring GetAppFolder();
/// Makes GetAppFolder give `folder` (tests, whose executables lie elsewhere); an empty folder
/// restores the executable's folder.
void SetAppFolder(const std::wstring& folder);
/// The user's data folder; empty here.
std::wstring GetUserDataDir();
/// The executable's path; empty here.
std::wstring GetExecutablePath();
/// Does nothing here.
void LaunchDefaultBrowser(const std::wstring& url);
/// Appends the text and a line feed to "d:\log.txt" (relative to the working folder here).
void Log(const std::string& text);
