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
