// The arithmetic of a global_gain change: whole 1.5 dB steps and the bit-exact byte patch.
#include "aacgain/GainPatch.h"

#include <cmath>

namespace
{
const double kGainStep = 1.5;
}  // namespace

uint8_t GainStepValue(uint8_t globalGain, double gainDb)
{
    // For example globalGain 100 and gainDb -4 give 100 - 2.67 = 97.33, which becomes 97. Since v
    // is positive by then, truncation is the same as flooring. A NaN gain leaves the value
    // unchanged.
    double v = globalGain + gainDb / kGainStep;
    if (std::isnan(v))
        return globalGain;
    if (v <= 0.0)
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<uint8_t>(v);  // toward zero
}

bool GainKeepsEveryValue(double gainDb)
{
    // Value 0 is skipped because the walk never records a field holding 0.
    for (int v = 1; v <= 255; ++v)
        if (GainStepValue(static_cast<uint8_t>(v), gainDb) != v)
            return false;
    return true;
}

void GainPatchBytes(unsigned leadBits, uint8_t value, uint8_t set[2], uint8_t keep[2])
{
    if (leadBits == 0)
    {
        set[0] = value;
        keep[0] = 0;
        set[1] = 0;
        keep[1] = 0xFF;
        return;
    }
    // For example, 3 lead bits give keep[0] = 0xF8 and set[0] = value >> 5, which puts the top 3
    // bits into the byte's low bits. They also give keep[1] = 0x07 and set[1] = value << 3, which
    // puts the low 5 bits into the next byte's high bits.
    unsigned b = leadBits & 7;
    keep[0] = static_cast<uint8_t>(0xFF << b);
    set[0] = static_cast<uint8_t>(value >> (8 - b));
    keep[1] = static_cast<uint8_t>(0xFF >> (8 - b));
    set[1] = static_cast<uint8_t>(value << b);
}

void ModifySampleByte(uint8_t* at, unsigned leadBits, uint8_t value)
{
    uint8_t set[2];
    uint8_t keep[2];
    GainPatchBytes(leadBits, value, set, keep);
    at[0] = static_cast<uint8_t>((at[0] & keep[0]) | set[0]);
    if (leadBits)
        at[1] = static_cast<uint8_t>((at[1] & keep[1]) | set[1]);
}
