// Normalising and the fixed ramps of the MP3 and WAV gain processors.
#include "kernel/gain/RampGain.h"

#include "base/Multiplicator.h"
#include "kernel/gain/GainMessages.h"

namespace
{
const int kFloorDb = static_cast<int>(kFadeFloorDb);
}  // namespace

std::wstring RampGain::Normalize(const std::wstring& path, int gainDb, bool autoGain, IProgress* progress)
{
    // With autoGain the caller's gainDb is overwritten by the measured headroom; a failed
    // measurement is reported as an invalid gain value.
    if (autoGain && !Headroom(path, gainDb))
        return gainmsg::kInvalidGainValue;
    // A gain of 0, given or measured, returns success without opening the file.
    if (gainDb == 0)
        return std::wstring();
    // Equal start and end make the ramp a constant gain.
    return ApplyGain(path, gainDb, gainDb, progress);
}

std::wstring RampGain::FadeIn(const std::wstring& path, IProgress* progress)
{
    return ApplyGain(path, 0, kFloorDb, progress);
}

std::wstring RampGain::FadeOut(const std::wstring& path, IProgress* progress)
{
    return ApplyGain(path, kFloorDb, 0, progress);
}
