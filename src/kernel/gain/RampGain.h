// The gain processors of the formats whose level changes along a ramp: MP3 and WAV.
#pragma once

#include <string>

#include "kernel/gain/IGain.h"

/// Normalising and the two fixed ramps, written once over the format's own ramp and headroom.
class RampGain : public IGain
{
public:
    /// A constant gain of gainDb, or with autoGain the file's whole-dB headroom; 0 changes
    /// nothing.
    std::wstring Normalize(const std::wstring& path, int gainDb, bool autoGain,
                           IProgress* progress) override;
    /// Ramp from 0 dB down to the fade floor (the interface's name: it fades the file out).
    std::wstring FadeIn(const std::wstring& path, IProgress* progress) override;
    /// Ramp from the fade floor up to 0 dB (the interface's name: it fades the file in).
    std::wstring FadeOut(const std::wstring& path, IProgress* progress) override;

    /// The format's ramp: a gain running from startDb at the file's start to endDb at its end.
    virtual std::wstring ApplyGain(const std::wstring& path, int startDb, int endDb, IProgress* progress) = 0;

protected:
    /// The file's headroom in whole dB; false when it cannot be measured.
    virtual bool Headroom(const std::wstring& path, int& gainDb) = 0;
};
