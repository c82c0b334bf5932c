// Settings of the silence detector.
#pragma once

struct SilenceSettings
{
    double SilenceLevel;     ///< dB
    double SilenceDuration;  ///< ms, the shortest silence
    double SoundDuration;    ///< ms, the shortest sound that ends a silence
};

/// The quietest silence level (dB) that the 8-bit levels of the predecoded data tell apart
/// from digital silence: at it, a stretch that stays within one level step (1/128 of full
/// scale) of the zero line is quiet; at any quieter level only the zero line itself is, and
/// nothing but digital silence could be found. The silence panel offers no lower level.
constexpr double kQuietestSilenceLevel = -48.0;
