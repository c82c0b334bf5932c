// Settings of the silence detector.
#pragma once

struct SilenceSettings
{
    double SilenceLevel;     ///< dB
    double SilenceDuration;  ///< ms, the shortest silence
    double SoundDuration;    ///< ms, the shortest sound that ends a silence
};
