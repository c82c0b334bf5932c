// Silent source files of a given length, made from the templates in the "Silence" folder.
#pragma once

#include <string>

#include "base/KVFileType.h"

class IFormatController;

/// Makes a silent file in the temporary folder ("KVI%%%%%%%%.tmp"), opens it through the
/// controller manager and marks the controller temporary, so that closing the controller
/// deletes the file. Nothing is encoded: an MP3 silence is a silent template repeated, a WAV
/// silence the template header and bytes of the 8-bit zero level. Holds nothing.
class SilenceCreator
{
public:
    /// count units of silence (one template copy, or 8000 bytes of 8000 Hz 8-bit WAV): MP3
    /// (type 1) or WAV (type 0). Null for count <= 0, any other type or any failure. The
    /// controller is owned by the controller manager.
    IFormatController* CreateSilense(KVFileType type, int sampleRate, bool mono, int count);
    /// count copies of the MP3 template of the sample rate and channel count; null for a
    /// sample rate without a template (MPEG audio has nine).
    IFormatController* CreateMp3Silence(int sampleRate, bool mono, int count);
    /// An 8000 Hz mono 8-bit WAV file of count x 8000 bytes of 0x80.
    IFormatController* CreateWaveSilence(int count);

    /// Writes the whole source file count times into the target (created or emptied). False
    /// for a missing or empty source, count < 1, a result of 2 GiB or more, or any failed
    /// read or write.
    static bool FileByMultiplying(const std::wstring& source, const std::wstring& target, int count);

    /// The folder of the templates: the application folder's "Silence".
    static std::wstring TemplateFolder();
};
