// Lossless gain of MPEG audio Layer III frames: global_gain rewriting and CRC-16.
#include "kernel/gain/MP3GainFrames.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <istream>
#include <ostream>

#include "base/IProgress.h"

namespace mp3gain
{
namespace
{
// Masks indexed by the field's bit offset (0-7) in Set8Bits: kKeepBefore is applied to p[0] and
// kKeepAfter to p[1], so that only the eight field bits change.
const unsigned char kKeepBefore[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
const unsigned char kKeepAfter[8] = {0xFF, 0x7F, 0x3F, 0x1F, 0x0F, 0x07, 0x03, 0x01};

// global_gain follows part2_3_length (12 bits) and big_values (9 bits) in every block.
const int kGlobalGainBit = 21;
// The longest CRC range (MPEG-1, two channels); a frame's fields never lie beyond it.
const int kMaxPatchBytes = 38;

struct CrcTable
{
    uint16_t Entries[256];
    CrcTable()
    {
        // Byte-wise table built from the bitwise form, so that both agree by construction.
        for (int b = 0; b < 256; ++b)
            Entries[b] = static_cast<uint16_t>(CrcUpdate(b, 0));
    }
};

const CrcTable& Table()
{
    static const CrcTable table;
    return table;
}

// The table-driven form of CrcUpdate: the top byte of crc XOR value selects an entry, which is
// XORed into crc shifted left by one byte and cut to 16 bits.
inline int FastCrcByte(int value, int crc)
{
    return ((crc << 8) ^ Table().Entries[((crc >> 8) ^ value) & 0xFF]) & 0xFFFF;
}
}  // namespace

// Example, MPEG-1 stereo: 4 blocks of 59 bits from bit 20 of 32 side-information bytes; with 4
// header and 2 CRC bytes the CRC range is 38 bytes, kMaxPatchBytes.
SideInfoLayout LayoutFor(bool mpeg1, bool mono)
{
    if (mpeg1)
        return mono ? SideInfoLayout{18, 59, 2, 17, 23} : SideInfoLayout{20, 59, 4, 32, 38};
    return mono ? SideInfoLayout{9, 63, 1, 9, 15} : SideInfoLayout{10, 63, 2, 17, 23};
}

// Rounds to the nearest step, halves upward: 3.7 dB gives floor(2.47 + 0.5) = 2 steps (3 dB), and
// -2.25 dB gives floor(-1.5 + 0.5) = -1 step.
int StepsForGain(double gainDb) { return static_cast<int>(std::floor(gainDb / kStepDb + 0.5)); }

int AdjustGlobalGain(int value, int steps)
{
    if (value == 0)
        return 0;
    int v = value + steps;
    // Out-of-range sums clamp at the edges: 250 + 8 = 258 gives 255, and 3 - 5 = -2 gives 0.
    if (v >= 256)
        return 255;
    if (v < 0)
        return 0;
    return v;
}

int Peek8Bits(const unsigned char* p, unsigned long bitPos)
{
    // Takes the two bytes as 16 bits big-endian and shifts the wanted byte down: at bitPos 3 it
    // drops the low 5 bits, keeping bits 3 to 10 counted from the top of p[0].
    return ((p[0] * 256 + p[1]) >> (8 - bitPos)) & 0xFF;
}

void Set8Bits(unsigned short value, unsigned char* p, unsigned long bitPos)
{
    // p[0] keeps its bitPos leading bits and takes the top 8 - bitPos bits of value; p[1] takes
    // the rest of value in its top bits and keeps its trailing bits.
    p[0] = static_cast<unsigned char>((p[0] & kKeepBefore[bitPos]) | (value >> bitPos));
    p[1] = static_cast<unsigned char>((p[1] & kKeepAfter[bitPos]) | ((value << (8 - bitPos)) & 0xFF));
}

int CrcUpdate(int value, int crc)
{
    // Value is aligned so that after each shift its next bit meets crc's bit 16; where the two
    // differ, the polynomial is XORed in.
    value <<= 8;
    for (int i = 0; i < 8; ++i)
    {
        value <<= 1;
        crc <<= 1;
        if (((crc ^ value) & 0x10000) != 0)
            crc ^= 0x8005;
    }
    return crc & 0xFFFF;
}

void CrcWriteHeader(int length, unsigned char* frame)
{
    int crc = 0xFFFF;
    crc = FastCrcByte(frame[2], crc);
    crc = FastCrcByte(frame[3], crc);
    for (int i = 6; i < length; ++i)
        crc = FastCrcByte(frame[i], crc);
    frame[4] = static_cast<unsigned char>(crc >> 8);
    frame[5] = static_cast<unsigned char>(crc & 0xFF);
}

bool ProcessFrame(unsigned char* frame, long size, int steps)
{
    if (frame == nullptr || size < 4)
        return false;
    // Sync, a version other than reserved, Layer III.
    if (frame[0] != 0xFF || (frame[1] & 0xE0) != 0xE0 || ((frame[1] >> 3) & 3) == 1 ||
        ((frame[1] >> 1) & 3) != 1)
        return false;
    const int bitRateIndex = frame[2] >> 4;
    const int sampleRateIndex = (frame[2] >> 2) & 3;
    if (bitRateIndex == 0 || bitRateIndex == 15 || sampleRateIndex == 3)
        return false;
    const bool mpeg1 = ((frame[1] >> 3) & 3) == 3;
    // A protection bit of 0 means a CRC follows the header; channel mode 3 is a single channel.
    const bool hasCrc = (frame[1] & 1) == 0;
    const bool mono = (frame[3] >> 6) == 3;
    const SideInfoLayout layout = LayoutFor(mpeg1, mono);
    // For MPEG-1 stereo with a CRC this is 4 + 2 + 32 = 38 bytes, the most any frame needs.
    const long needed = 4 + (hasCrc ? 2 : 0) + layout.SideInfoBytes;
    if (size < needed)
        return false;

    unsigned char* side = frame + (hasCrc ? 6 : 4);
    for (int b = 0; b < layout.Blocks; ++b)
    {
        // Example, MPEG-1 stereo, block 1: 20 + 59 + 21 = bit 100, so the field starts 4 bits into
        // side byte 12 and spans bytes 12 and 13.
        const unsigned long bit =
            static_cast<unsigned long>(layout.FirstBlockBit + b * layout.BlockBits + kGlobalGainBit);
        unsigned char* p = side + bit / 8;
        const unsigned long k = bit % 8;
        const int v = Peek8Bits(p, k);
        Set8Bits(static_cast<unsigned short>(AdjustGlobalGain(v, steps)), p, k);
    }
    if (hasCrc)
        CrcWriteHeader(layout.CrcRangeLength, frame);
    return true;
}

std::wstring RewriteFrames(std::istream& source, std::ostream& target,
                           const std::vector<int32_t>& offsets, const std::vector<int>& steps,
                           IProgress* progress, const WrittenFn& written)
{
    // Progress continues from the current hundred: at position 237 the walk reports 200 to 300.
    const int base = progress != nullptr ? progress->GetPos() - progress->GetPos() % 100 : 0;
    source.clear();
    source.seekg(0, std::ios::end);
    const std::streamoff endPos = source.tellg();
    source.seekg(0, std::ios::beg);
    if (!source || endPos < 0)
        return kReplaceFailedMessage;
    const int64_t fileSize = endPos;
    const size_t n = std::min(offsets.size(), steps.size());

    const int64_t kBlock = 1 << 20;
    // A file shorter than a block is read whole (the buffer always holds more than one
    // frame's header, CRC and side information, so every round makes progress).
    const size_t capacity = static_cast<size_t>(std::max<int64_t>(1, std::min(kBlock, fileSize)));
    std::unique_ptr<unsigned char[]> block(new unsigned char[capacity]);  // filled before use
    unsigned char* const data = block.get();
    int64_t bufStart = 0;   // file offset of data[0]
    size_t bufLen = 0;
    size_t i = 0;
    std::wstring result;
    for (;;)
    {
        // Fill the buffer up to its capacity or the end of the file.
        const int64_t remaining = fileSize - (bufStart + static_cast<int64_t>(bufLen));
        // Tops the buffer up after the bytes kept from the last round, never reading past the end
        // of the file.
        const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(capacity - bufLen)));
        if (want > 0)
        {
            source.read(reinterpret_cast<char*>(data + bufLen), static_cast<std::streamsize>(want));
            if (static_cast<size_t>(source.gcount()) != want)
            {
                result = kReplaceFailedMessage;
                break;
            }
            bufLen += want;
        }
        const int64_t bufEnd = bufStart + static_cast<int64_t>(bufLen);
        const bool atEnd = bufEnd == fileSize;
        // A frame is handled once its header, CRC and side information are in the buffer.
        const int64_t limit = atEnd ? fileSize : bufEnd - kMaxPatchBytes;
        // i carries across rounds; a frame starting within the last kMaxPatchBytes of the buffer
        // waits for the next round, where it sits at the front.
        for (; i < n && offsets[i] < limit; ++i)
        {
            if (progress != nullptr && i % 1000 == 0)
                progress->SetPos(base + static_cast<int>((100 * static_cast<int64_t>(i)) / static_cast<int64_t>(n)), true);
            const int64_t start = offsets[i];
            const int64_t end = i + 1 < offsets.size() ? std::min<int64_t>(offsets[i + 1], fileSize) : fileSize;
            // Offsets before the buffer, out of order or repeated (end <= start), and frames with
            // no steps are copied unchanged, as are frames whose header ProcessFrame rejects.
            if (start < bufStart || end <= start || steps[i] == 0)
                continue;
            ProcessFrame(data + (start - bufStart), static_cast<long>(end - start), steps[i]);
        }
        // Only bytes before limit are written; the last kMaxPatchBytes stay buffered because a
        // frame starting there may still need patching.
        const size_t writeLen = atEnd ? bufLen : static_cast<size_t>(limit - bufStart);
        target.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(writeLen));
        if (!target)
        {
            result = kWriteFailedMessage;
            break;
        }
        if (written)
            written(bufStart + static_cast<int64_t>(writeLen));
        if (atEnd)
            break;
        std::memmove(data, data + writeLen, bufLen - writeLen);
        bufLen -= writeLen;
        bufStart += static_cast<int64_t>(writeLen);
    }
    if (result.empty())
    {
        target.flush();
        if (!target)
            result = kWriteFailedMessage;
    }
    if (progress != nullptr)
        progress->SetPos(base + 100, true);
    return result;
}
}  // namespace mp3gain
