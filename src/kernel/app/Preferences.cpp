// Settings with their defaults over a storage that keeps nothing.
#include "kernel/app/Preferences.h"

namespace
{
// Used both by the constructor and by LoadPreferences when the storage reports no volume.
const double kDefaultVolume = 0.75;
}

Preferences::Preferences()
    : m_dVolume(kDefaultVolume),
      m_bNeverShowOpenResultDlg(false),
      m_bOpenResult(true),
      m_bFirstStart(true),
      m_bRunAtStartUp(false),
      m_bCloseToTray(false),
      m_bHelpTextEnabled(true)
{
}

// Each setter saves at once, through storage accessors that keep nothing.
void Preferences::SetVolumeValue(double volume)
{
    m_dVolume = volume;
    SavePreferences();
}

void Preferences::SetNeverShowOpenResultDlg(bool value)
{
    m_bNeverShowOpenResultDlg = value;
    SavePreferences();
}

void Preferences::SetOpenResult(bool value)
{
    m_bOpenResult = value;
    SavePreferences();
}

void Preferences::SetSplitFolder(const std::wstring& folder)
{
    m_sSplitFolder = folder;
    SavePreferences();
}

void Preferences::SetRunAtStartUp(bool value)
{
    m_bRunAtStartUp = value;
    SavePreferences();
}

void Preferences::SetCloseToTray(bool value)
{
    m_bCloseToTray = value;
    SavePreferences();
}

void Preferences::SetHelpTextEnabled(bool value)
{
    m_bHelpTextEnabled = value;
    SavePreferences();
}

// Every Get reports false here, so each keyed setting takes its default; the split folder keeps
// its value, and m_bRunAtStartUp has no key, so it is neither read nor written.
int Preferences::LoadPreferences()
{
    double volume = 0;
    m_dVolume = GetDoubleValue(L"Volume", volume) ? volume : kDefaultVolume;
    long value = 0;
    // The shared `value` cannot carry one key's result into the next, since each read is used only
    // when its own Get succeeded.
    m_bNeverShowOpenResultDlg = GetLongValue(L"NeverShowORDlg", value) ? value != 0 : false;
    m_bOpenResult = GetLongValue(L"OpenResult", value) ? value != 0 : true;
    m_bFirstStart = GetLongValue(L"FirstStart", value) ? value != 0 : true;
    m_bCloseToTray = GetLongValue(L"CloseToTray", value) ? value != 0 : false;
    m_bHelpTextEnabled = GetLongValue(L"ShowHelpText", value) ? value != 0 : true;
    std::wstring folder;
    if (GetStringValue(L"SplitFolder", folder))
        m_sSplitFolder = folder;
    // Writes the values just loaded back to the storage.
    SavePreferences();
    return 0;
}

int Preferences::SavePreferences()
{
    SetDoubleValue(L"Volume", m_dVolume);
    SetLongValue(L"NeverShowORDlg", m_bNeverShowOpenResultDlg ? 1 : 0);
    SetLongValue(L"OpenResult", m_bOpenResult ? 1 : 0);
    SetLongValue(L"FirstStart", m_bFirstStart ? 1 : 0);
    SetStringValue(L"SplitFolder", m_sSplitFolder);
    SetLongValue(L"CloseToTray", m_bCloseToTray ? 1 : 0);
    SetLongValue(L"ShowHelpText", m_bHelpTextEnabled ? 1 : 0);
    return 0;
}

// These accessors report failure and leave the output argument untouched, which is what makes
// every caller fall back to its default.
bool Preferences::GetDoubleValue(const std::wstring&, double&) const
{
    return false;
}

bool Preferences::GetLongValue(const std::wstring&, long&) const
{
    return false;
}

bool Preferences::GetStringValue(const std::wstring&, std::wstring&) const
{
    return false;
}

bool Preferences::SetDoubleValue(const std::wstring&, double)
{
    return false;
}

bool Preferences::SetLongValue(const std::wstring&, long)
{
    return false;
}

bool Preferences::SetStringValue(const std::wstring&, const std::wstring&)
{
    return false;
}
