// The tests' own reading of MPEG audio Layer III frame headers (ISO/IEC 11172-3, 13818-3),
// independent of the kernel's scanner: the one place the tests know frame lengths and the
// side information's size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mp3header
{
/// The two version bits: 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5 (1 is reserved).
inline int Version(const uint8_t* h) { return (h[1] >> 3) & 3; }

/// True when the four bytes hold a frame sync, a defined version and Layer III.
inline bool IsLayer3(const uint8_t* h)
{
    return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && Version(h) != 1 && ((h[1] >> 1) & 3) == 1;
}

/// Bit rate in kbit/s of a bit-rate index; 0 for the free format, -1 for index 15.
inline int BitRateKbps(int versionBits, int index)
{
    static const int kV1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1};
    static const int kV2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1};
    return (versionBits == 3 ? kV1 : kV2)[index & 15];
}

/// Sample rate in Hz of a sample-rate index; 0 for index 3 or the reserved version.
inline int SampleRate(int versionBits, int index)
{
    if (index < 0 || index > 2 || versionBits == 1)
        return 0;
    const int rate = index == 0 ? 44100 : index == 1 ? 48000 : 32000;
    return rate >> (versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2);
}

/// Length in bytes of a Layer III frame with these fields; 0 when they name no usable frame.
inline size_t FrameLength(int versionBits, int bitRateIndex, int sampleRateIndex, int padding)
{
    const int br = BitRateKbps(versionBits, bitRateIndex);
    const int sr = SampleRate(versionBits, sampleRateIndex);
    if (br <= 0 || sr == 0)
        return 0;
    return static_cast<size_t>((versionBits == 3 ? 144000 : 72000) * br / sr + padding);
}

/// Length of the frame whose header is at `h`; 0 when it is no usable Layer III header.
inline size_t FrameLength(const uint8_t* h)
{
    if (!IsLayer3(h))
        return 0;
    return FrameLength(Version(h), h[2] >> 4, (h[2] >> 2) & 3, (h[2] >> 1) & 1);
}

/// Bytes of side information: MPEG-1 32 (17 mono), MPEG-2 and 2.5 17 (9 mono).
inline int SideInfoBytes(bool mpeg1, bool mono)
{
    if (mpeg1)
        return mono ? 17 : 32;
    return mono ? 9 : 17;
}

/// Offset of what follows the side information ("Xing"/"Info") in a frame without CRC.
inline int SideInfoEnd(bool mpeg1, bool mono) { return 4 + SideInfoBytes(mpeg1, mono); }
/// The same for the frame whose header is at `h`.
inline size_t SideInfoEnd(const uint8_t* h)
{
    return static_cast<size_t>(SideInfoEnd(Version(h) == 3, (h[3] >> 6) == 3));
}
}  // namespace mp3header
