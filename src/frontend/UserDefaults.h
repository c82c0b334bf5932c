// The user defaults the window keeps between runs: one settings scope for every reader.
#pragma once

#include <QSettings>
#include <QString>

/// Opens the scope all of the front end's defaults live in: the application's own
/// ("Quorvel", "Quorvel") unless pointed at a scratch file. Main thread.
class UserDefaults
{
public:
    /// Keys: the double-click hint was hidden (1); the rating offer's state.
    static constexpr const char* kHelpMessageHidden = "ShowHelpMsg";
    static constexpr const char* kRateOffered = "ASO";
    static constexpr const char* kRateVersion = "AppVer";
    static constexpr const char* kRateFirstSeen = "FSD";
    static constexpr const char* kRateAddress = "RateAppURL";

    /// The scope; a short-lived object (it writes what was set when it goes).
    static QSettings open();
    /// Every scope opened from now on is the INI file at `path` (a scratch scope for tests
    /// and benchmarks); an empty path gives the application's own scope back.
    static void useScratchScope(const QString& path);
};
