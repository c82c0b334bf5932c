// The per-format gain processor: changes a finished audio file's loudness in place.
#pragma once

#include <string>

class IProgress;
class Multiplicator;

/// One implementation per format (MP3Gain, WAVGain, AACGain). A processor holds nothing between
/// calls but its working-file mode. Every operation returns an empty string on success, else an
/// English message; on failure the file at `path` is left as it was. `progress` may be null.
class IGain
{
public:
    virtual ~IGain() {}

    /// Declares that the files this processor is given are its caller's working files (never
    /// a user's file in its place), which the caller flushes itself before one takes a user's
    /// file's place. A processed copy then still replaces the file only when complete, by a
    /// rename, but without being flushed to disk first (MP3 and AAC; WAV flushes as always).
    /// Off by default.
    void SetWorkingFiles(bool on) { m_bWorkingFiles = on; }

    /// A constant gain of `gainDb` over the whole file; with `autoGain` the file's own headroom
    /// in whole dB is used instead. A gain of 0 leaves the file untouched.
    virtual std::wstring Normalize(const std::wstring& path, int gainDb, bool autoGain,
                                   IProgress* progress) = 0;
    /// A ramp from 0 dB at the start down to -40 dB at the end of the file: despite its name
    /// a ramp down, which fades the file out.
    virtual std::wstring FadeIn(const std::wstring& path, IProgress* progress) = 0;
    /// A ramp from -40 dB at the start up to 0 dB at the end of the file: despite its name a
    /// ramp up, which fades the file in.
    virtual std::wstring FadeOut(const std::wstring& path, IProgress* progress) = 0;
    /// Changes the level along the gain envelope (dB per millisecond of file time); the
    /// envelope is not owned and not changed.
    virtual std::wstring ApplyTheGain(const std::wstring& path, Multiplicator* multiplicator,
                                      IProgress* progress) = 0;

protected:
    bool m_bWorkingFiles = false;
};
