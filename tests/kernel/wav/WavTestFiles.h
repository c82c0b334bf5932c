// Hand-made WAV files for the WAV controller's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wavtest
{
/// The fields of a WAV file to build; defaults make a valid 16-bit stereo 44100 Hz header.
struct WavSpec
{
    uint16_t Tag = 1;
    uint16_t Channels = 2;
    uint32_t Rate = 44100;
    uint32_t ByteRate = 176400;
    uint16_t BlockAlign = 4;
    uint16_t BitsField = 16;
    std::vector<uint8_t> FmtExtra;       ///< bytes after the 16 standard fmt bytes
    std::vector<uint8_t> BeforeData;     ///< whole chunks between "fmt " and "data"
    std::vector<uint8_t> Data;           ///< the samples
    int64_t DataSizeField = -1;          ///< -1: the size of Data
    std::vector<uint8_t> AfterData;      ///< bytes after the data chunk
};

inline void PutLE(std::vector<uint8_t>& v, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        v.push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
}

inline void PutText(std::vector<uint8_t>& v, const char* text)
{
    while (*text)
        v.push_back(static_cast<uint8_t>(*text++));
}

inline std::vector<uint8_t> BuildWav(const WavSpec& s)
{
    std::vector<uint8_t> v;
    PutText(v, "RIFF");
    PutLE(v, 0, 4);
    PutText(v, "WAVEfmt ");
    PutLE(v, 16 + s.FmtExtra.size(), 4);
    PutLE(v, s.Tag, 2);
    PutLE(v, s.Channels, 2);
    PutLE(v, s.Rate, 4);
    PutLE(v, s.ByteRate, 4);
    PutLE(v, s.BlockAlign, 2);
    PutLE(v, s.BitsField, 2);
    v.insert(v.end(), s.FmtExtra.begin(), s.FmtExtra.end());
    v.insert(v.end(), s.BeforeData.begin(), s.BeforeData.end());
    PutText(v, "data");
    PutLE(v, s.DataSizeField >= 0 ? static_cast<uint64_t>(s.DataSizeField) : s.Data.size(), 4);
    v.insert(v.end(), s.Data.begin(), s.Data.end());
    v.insert(v.end(), s.AfterData.begin(), s.AfterData.end());
    uint64_t riff = v.size() - 8;
    for (int i = 0; i < 4; ++i)
        v[4 + i] = static_cast<uint8_t>((riff >> (8 * i)) & 0xFF);
    return v;
}

/// The 24 extension bytes of WAVE_FORMAT_EXTENSIBLE with the given SubFormat code.
inline std::vector<uint8_t> ExtensibleFmt(uint16_t subFormat, uint16_t validBits, uint32_t mask)
{
    std::vector<uint8_t> v;
    PutLE(v, 22, 2);
    PutLE(v, validBits, 2);
    PutLE(v, mask, 4);
    PutLE(v, subFormat, 2);
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    v.insert(v.end(), tail, tail + 14);
    return v;
}

/// A canonical 44-byte integer PCM header for `dataSize` bytes.
inline std::vector<uint8_t> CanonicalHeader(uint32_t rate, uint16_t channels, uint16_t bits,
                                            uint32_t dataSize)
{
    WavSpec s;
    s.Rate = rate;
    s.Channels = channels;
    s.BitsField = bits;
    s.BlockAlign = static_cast<uint16_t>(channels * bits / 8);
    s.ByteRate = rate * s.BlockAlign;
    s.DataSizeField = dataSize;
    std::vector<uint8_t> v = BuildWav(s);
    uint64_t riff = 36 + static_cast<uint64_t>(dataSize);
    for (int i = 0; i < 4; ++i)
        v[4 + i] = static_cast<uint8_t>((riff >> (8 * i)) & 0xFF);
    return v;
}
}  // namespace wavtest
