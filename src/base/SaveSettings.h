// How AudioSaver::Save writes a document.
#pragma once

#include <string>

/// Callers start from the default {true, true, true, true, -1, -1, empty}.
struct SaveSettings
{
    bool UseTempFile = true;  ///< write a temporary file, then put it in place
    bool WriteTags = true;
    bool ReOpen = true;       ///< reopen the document from the written file
    bool CloseCtrlrs = true;  ///< close the sources on reopening
    int Start = -1;           ///< ms of document time; below 0: the whole document
    int Length = -1;          ///< ms; 0 or less: the whole document
    std::wstring FilePath;    ///< output path of a selection
};

/// The settings of a selection written into a new file of its own, without tags, temporary
/// file or reopening (copy to the clipboard, the gain code's working copies).
inline SaveSettings SelectionSaveSettings(int start, int length, const std::wstring& path)
{
    SaveSettings settings;
    settings.UseTempFile = false;
    settings.WriteTags = false;
    settings.ReOpen = false;
    settings.CloseCtrlrs = false;
    settings.Start = start;
    settings.Length = length;
    settings.FilePath = path;
    return settings;
}
