// Lossless gain of MPEG audio Layer III frames: the global_gain fields of the side
// information (ISO/IEC 11172-3 2.4.1.7, ISO/IEC 13818-3 2.4.1.7) and the frame CRC-16.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "kernel/gain/GainMessages.h"

class IProgress;

namespace mp3gain
{
/// Told how many bytes of a rewrite are written so far (after each block).
typedef std::function<void(int64_t written)> WrittenFn;

/// One global_gain step is 1.5 dB.
const double kStepDb = 1.5;

/// Where the global_gain fields of a frame lie. Bit positions count from the first bit of the
/// side information.
struct SideInfoLayout
{
    int FirstBlockBit;    ///< bit of the first granule/channel block
    int BlockBits;        ///< length of one block
    int Blocks;           ///< granules x channels
    int SideInfoBytes;    ///< side information length
    int CrcRangeLength;   ///< header + CRC + side information, in bytes
};

/// The layout for a frame: MPEG-1 or not, one channel or two.
SideInfoLayout LayoutFor(bool mpeg1, bool mono);

/// Whole 1.5 dB steps for a gain in dB: nearest step, halves upward (floor(g / 1.5 + 0.5)).
int StepsForGain(double gainDb);
/// A global_gain value moved by `steps`, clamped to 0..255; a value of 0 stays 0.
int AdjustGlobalGain(int value, int steps);

/// The 8 bits starting bitPos (0-7) bits into p[0]; reads p[0] and p[1].
int Peek8Bits(const unsigned char* p, unsigned long bitPos);
/// Writes 8 bits at bit position bitPos (0-7) of p[0]; rewrites p[0] and p[1], keeping the
/// bits around the field.
void Set8Bits(unsigned short value, unsigned char* p, unsigned long bitPos);

/// One byte into the MPEG audio CRC-16 (polynomial 0x8005, bits most significant first).
int CrcUpdate(int value, int crc);
/// Computes the CRC of a frame over header bytes 2-3 and bytes 6 .. length-1 (initial value
/// 0xFFFF) and stores it big-endian in bytes 4-5. `length` is the CRC range length.
void CrcWriteHeader(int length, unsigned char* frame);

/// Adds `steps` to every global_gain field of the frame at `frame` (`size` bytes, the whole
/// frame) and recomputes its CRC when it has one. Touches only global_gain bits and CRC bytes.
/// Returns false and leaves the bytes untouched when the bytes are not a usable Layer III
/// header (sync, layer, bit-rate index 0 or 15, sample-rate index 3) or the frame is shorter
/// than header, CRC and side information.
bool ProcessFrame(unsigned char* frame, long size, int steps);

/// Copies `source` (from offset 0 to its end) to `target` and on the way applies steps[i] to
/// frame i, which runs from offsets[i] to offsets[i + 1] (the last frame to the end of the
/// source). Entries that do not lie inside the source after the previous frame are left as they
/// are. `steps` holds one value per offset. Progress: every 1000 frames and base + 100 at the
/// end. `written` (may be empty) is told the bytes written so far after each block. Returns ""
/// on success, else the message for a failed read or write.
std::wstring RewriteFrames(std::istream& source, std::ostream& target,
                           const std::vector<int32_t>& offsets, const std::vector<int>& steps,
                           IProgress* progress, const WrittenFn& written = WrittenFn());

/// The message for a failed write of the working copy.
inline constexpr const wchar_t* kWriteFailedMessage = gainmsg::kWriteFailed;
/// The message for a failed copy of the file into the working copy.
inline constexpr const wchar_t* kReplaceFailedMessage = gainmsg::kReplaceFailed;
}  // namespace mp3gain
