// The application's settings with their fixed defaults; nothing is stored between runs.
#pragma once

#include <string>

/// A plain record of eight settings behind getters and setters. The storage accessors find
/// and keep nothing, so every run starts from the defaults. Main thread only.
class Preferences
{
public:
    Preferences();

    double GetVolumeValue() const { return m_dVolume; }
    void SetVolumeValue(double volume);
    bool GetNeverShowOpenResultDlg() const { return m_bNeverShowOpenResultDlg; }
    void SetNeverShowOpenResultDlg(bool value);
    bool GetOpenResult() const { return m_bOpenResult; }
    void SetOpenResult(bool value);
    bool IsFirstStart() const { return m_bFirstStart; }
    std::wstring GetSplitFolder() const { return m_sSplitFolder; }
    void SetSplitFolder(const std::wstring& folder);
    bool GetRunAtStartUp() const { return m_bRunAtStartUp; }
    void SetRunAtStartUp(bool value);
    bool GetCloseToTray() const { return m_bCloseToTray; }
    void SetCloseToTray(bool value);
    bool GetHelpTextEnabled() const { return m_bHelpTextEnabled; }
    void SetHelpTextEnabled(bool value);

    /// Asks the storage for every keyed setting; as it finds nothing, each takes its default
    /// (the split folder and the run-at-start-up switch keep their values). Returns 0.
    int LoadPreferences();
    /// Hands every keyed setting to the storage, which keeps nothing. Returns 0.
    int SavePreferences();

    /// The storage: report false and leave the value unchanged.
    bool GetDoubleValue(const std::wstring& key, double& value) const;
    bool GetLongValue(const std::wstring& key, long& value) const;
    bool GetStringValue(const std::wstring& key, std::wstring& value) const;
    /// The storage: store nothing and report false.
    bool SetDoubleValue(const std::wstring& key, double value);
    bool SetLongValue(const std::wstring& key, long value);
    bool SetStringValue(const std::wstring& key, const std::wstring& value);

private:
    double m_dVolume;
    bool m_bNeverShowOpenResultDlg;
    bool m_bOpenResult;
    bool m_bFirstStart;
    std::wstring m_sSplitFolder;
    bool m_bRunAtStartUp;
    bool m_bCloseToTray;
    bool m_bHelpTextEnabled;
};
