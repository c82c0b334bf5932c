// Test helpers for the gain tests: frame field positions, CRC, decoding and levels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gaintest
{
typedef std::vector<unsigned char> Bytes;

struct FrameFields
{
    bool valid = false;
    bool hasCrc = false;
    int crcLength = 0;
    std::vector<long> gainBits;  ///< bit offsets from the frame's first bit
};

/// Where the global_gain fields of the Layer III frame at `f` lie (ISO/IEC 11172-3, 13818-3).
FrameFields FieldsOf(const unsigned char* f);
/// CRC-16 of a frame over header bytes 2-3 and bytes 6 .. length-1.
int CrcOf(const unsigned char* f, int length);

/// Decodes an audio file to mono float samples at its own rate (ffmpeg); empty on failure.
std::vector<float> DecodeMono(const std::string& path, int* sampleRate = nullptr);
double Peak(const std::vector<float>& s, size_t from, size_t to);
double Rms(const std::vector<float>& s, size_t from, size_t to);
double Db(double x);

/// Checks a 5 s fade-in and fade-out of a steady tone file of L ms: the first and last 100 ms
/// decode at least 30 dB below the level at 6 s, the level rises (falls) monotonically over
/// the fades, and the frames between the fades are unchanged byte for byte.
void ExpectFadeShape(const Bytes& before, const Bytes& after, const std::vector<int32_t>& table,
                     double frameDuration, int L, const std::string& sourcePath);
}  // namespace gaintest
