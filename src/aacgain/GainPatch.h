// The arithmetic of a global_gain change: whole 1.5 dB steps and the bit-exact byte patch.
#pragma once

#include <cstdint>

/// The new 8-bit global_gain: trunc(globalGain + gainDb / 1.5), truncated toward zero, then
/// limited to 0..255.
uint8_t GainStepValue(uint8_t globalGain, double gainDb);

/// True when a gain of `gainDb` gives every global_gain that can be recorded (1..255) its own
/// value back (0 dB, small positive gains, NaN).
bool GainKeepsEveryValue(double gainDb);

/// How to write an 8-bit field whose first `leadBits` bits are the low bits of a byte (0: the
/// field fills the byte): byte i becomes (byte i AND keep[i]) OR set[i]; with 0 lead bits the
/// second byte is kept whole.
void GainPatchBytes(unsigned leadBits, uint8_t value, uint8_t set[2], uint8_t keep[2]);

/// Writes the field in place at `at` (one byte, or two with lead bits).
void ModifySampleByte(uint8_t* at, unsigned leadBits, uint8_t value);
