// WAV controller: writing a range (copied or converted) and the header of a written file.
#include "kernel/wav/WavParser.h"

#include <algorithm>
#include <vector>

#include "base/IProgress.h"
#include "kernel/wav/WavFormat.h"

using wavformat::BytesPerSample;
using wavformat::IsFloat;
using wavformat::kMaxChunkBytes;

namespace
{
// Frames per chunk of a range copy (as many as fit in kMaxChunkBytes).
const uint64_t kCopyChunkFrames = 100000;
}  // namespace

// Clamps the range to the data end and rounds it down to whole frames. A source already in the
// target's integer format is copied raw; otherwise the chunks go through ConvertFrames with one
// Resampler carried across them. Returns true only when every byte of the range was handled,
// including an empty range.
bool WavParser::SaveFilePart(int startMs, int lengthMs, std::ostream& out,
                             const FileInfoStruct& target, IProgress* progress)
{
    if (!m_Stream.is_open() || !out.good() || startMs < 0 || lengthMs < 0)
        return false;
    int sb = BytesPerSample(m_FileInfo);
    int tb = BytesPerSample(target);
    if (sb < 1 || sb > 4 || tb < 1 || tb > 4 || target.ChannelCount == 0 ||
        target.SampleRate <= 0 || m_FileInfo.ChannelCount == 0)
        return false;
    uint64_t frame = static_cast<uint64_t>(m_FileInfo.ChannelCount) * sb;
    uint64_t start = FrameOffset(startMs);
    if (start > DataEnd())
        return false;
    uint64_t count = std::min(frame * FramesIn(lengthMs), DataEnd() - start) / frame * frame;

    // Float sources are never copied raw, since conversion always turns them into 32-bit integers.
    bool same = !IsFloat(m_FileInfo) && target.SampleRate == m_FileInfo.SampleRate &&
                target.ChannelCount == m_FileInfo.ChannelCount && tb == sb;
    uint64_t chunkFrames = std::min<uint64_t>(kCopyChunkFrames, std::max<uint64_t>(1, kMaxChunkBytes / frame));
    // At least one byte, so an empty range still gets a valid buffer; the loop then does not run.
    std::vector<unsigned char> buffer(static_cast<size_t>(std::min(chunkFrames * frame, std::max<uint64_t>(count, 1))));
    std::vector<char> converted;
    Resampler next;
    int base = progress ? progress->GetPos() : 0;
    // Rounds the progress base down to a multiple of 100, so a position of 237 makes this part
    // report from 200 to 300.
    base -= base % 100;
    uint64_t done = 0;
    while (done < count)
    {
        size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), count - done));
        size_t got = ReadAtOffset(start + done, buffer.data(), n);
        // Leftover bytes of a partial frame are dropped; the short read then ends the loop.
        uint64_t frames = got / frame;
        if (frames == 0)
            break;
        if (same)
        {
            out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(frames * frame));
        }
        else
        {
            // done / frame is the source frame index from the range start, matching a Resampler
            // that begins at 0.
            if (!ConvertFrames(reinterpret_cast<const char*>(buffer.data()), done / frame, frames,
                               m_FileInfo, target, next, converted))
                break;
            out.write(converted.data(), static_cast<std::streamsize>(converted.size()));
        }
        if (!out)
            return false;
        done += frames * frame;
        if (progress)
            progress->SetPos(base + static_cast<int>(static_cast<uint64_t>(done) * 100 / count), true);
        if (got < n)
            break;
    }
    return done >= count;
}

// Copies bytes [0, BeginData - 4), which is the header through the "data" tag, then writes
// dataSize little-endian. For example, 0x00012345 is written as 45 23 01 00.
bool WavParser::CreateWaveHeader(std::ostream& out, int dataSize)
{
    // A BeginData below 4 would make the header length underflow.
    if (!m_Stream.is_open() || m_FileInfo.BeginData < 4 || !out.good())
        return false;
    std::vector<unsigned char> header(m_FileInfo.BeginData - 4);
    if (ReadAtOffset(0, header.data(), header.size()) != header.size())
        return false;
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    uint32_t size = static_cast<uint32_t>(dataSize);
    unsigned char le[4] = {static_cast<unsigned char>(size & 0xFF), static_cast<unsigned char>((size >> 8) & 0xFF),
                           static_cast<unsigned char>((size >> 16) & 0xFF), static_cast<unsigned char>(size >> 24)};
    out.write(reinterpret_cast<const char*>(le), 4);
    return out.good();
}
