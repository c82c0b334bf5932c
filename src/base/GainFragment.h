// One piece of a gain envelope: a millisecond range with a gain in dB at its start and end.
#pragma once

#include <cstdint>

/// Plain record. Covers Start <= position < Start + Length; a Length of 0 or less covers nothing.
struct GainFragment
{
    int32_t Start;     ///< first millisecond covered
    int32_t Length;    ///< milliseconds covered
    double StartGain;  ///< dB at Start
    double EndGain;    ///< dB at Start + Length (not itself covered)
};
