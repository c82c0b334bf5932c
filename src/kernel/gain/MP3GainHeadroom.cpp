// Headroom of MP3 files and selections (the measurements behind automatic normalisation).
#include "kernel/gain/MP3Gain.h"

bool MP3Gain::CalculateFileGain(const std::wstring& /*path*/, int& /*gainDb*/)
{
    // Measured from the predecoded data; not available yet.
    return false;
}

bool MP3Gain::CalculateGain(AudioFile* /*file*/, int /*startMs*/, int /*lengthMs*/, double& /*gainDb*/)
{
    return false;
}
