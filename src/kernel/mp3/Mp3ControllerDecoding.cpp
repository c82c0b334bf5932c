// MP3 controller: decoder instances and the decoding of listed frames into 8-bit levels.
//
// Layer III frame layout after ISO/IEC 11172-3 and 13818-3: 4 header bytes, a CRC word
// when the protection bit is 0, then the side information (MPEG-1: 17 bytes mono, 32
// otherwise; MPEG-2/2.5: 9 mono, 17 otherwise), whose first 9 (MPEG-1) or 8 (MPEG-2/2.5)
// bits are main_data_begin, the bytes by which the frame's main data starts before its
// header in the bit reservoir.
#include "kernel/mp3/Mp3Controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "decoderstate/Mpg123Decoder.h"

namespace
{
// libmpg123 statuses the decoding loop tells apart.
constexpr int kStatusOk = 0;
// Decode keeps draining output after this status just as after kStatusOk.
constexpr int kStatusNewFormat = -11;

// Parameter key under which CreateMP3Decoder sets decoderstate::kLevelFlags on each new handle.
constexpr int kParamFlags = 1;

// Bytes that ReadRawData reads before the first and after the last listed frame, so that reservoir
// bytes before a frame and the headers of the frames after it can be found in the raw span.
constexpr int kRawMargin = 10000;
// Input room per frame when frames are rebuilt one by one; for example, 10 frames get 60000 bytes,
// and GetNullReservoirFrame refuses a frame longer than the room left.
constexpr int kRebuiltFrameRoom = 6000;

// Owns an array that the buffer operations allocate with new[] through a T** argument.
template <typename T>
struct ArrayOwner
{
    ArrayOwner() = default;
    ArrayOwner(const ArrayOwner&) = delete;
    ArrayOwner& operator=(const ArrayOwner&) = delete;
    // Copying is deleted so that two owners never delete the same array.
    ~ArrayOwner() { delete[] Data; }
    // Stays null when the buffer operations fail before allocating, and deleting null does
    // nothing.
    T* Data = nullptr;
};

// True when the file range [position, position + size) lies inside the raw span that starts at
// file offset rawPos; the sum is taken in 64 bits so that it cannot overflow. With rawPos 1000 and
// rawSize 500, position 1490 fits with size 10 but not with size 11.
bool InSpan(int64_t position, int64_t size, int rawSize, int rawPos)
{
    return position >= rawPos && size >= 0 && position + size <= int64_t(rawPos) + rawSize;
}
}  // namespace

// Returns null only when Init fails; a record whose entry points could not be fetched, or whose
// handle could not be created, is still returned, so callers must check Handle before decoding.
Mpg123Decoder* Mp3Controller::CreateMP3Decoder(int instance)
{
    Mpg123Decoder* decoder = new Mpg123Decoder();
    if (!decoderstate::GetInstanceEntryPoints(instance, *decoder))
        return decoder;
    if (decoder->Init() != 0)
    {
        delete decoder;
        return nullptr;
    }
    decoder->Handle = decoder->New("auto", nullptr);
    if (decoder->Handle == nullptr)
        return decoder;
    decoder->Param(decoder->Handle, kParamFlags, decoderstate::kLevelFlags, 0.0);
    // Feed mode lets Decode push byte buffers that were read here instead of having the library
    // read a file.
    decoder->OpenFeed(decoder->Handle);
    return decoder;
}

// Accepts null. The handle is closed before it is deleted, and the library is exited last.
void Mp3Controller::RemoveMP3Decoder(Mpg123Decoder* decoder)
{
    if (decoder == nullptr)
        return;
    // A record of an instance outside 0 to 3 has no entry points to call.
    if (decoder->Close != nullptr)
    {
        decoder->Close(decoder->Handle);
        decoder->Delete(decoder->Handle);
        decoder->Exit();
    }
    delete decoder;
}

// Reopens the feed first, so input left over from an earlier pass is not mixed into this one.
int Mp3Controller::DecodeFrames(unsigned char* out, int outSize, const std::list<int>& frames,
                                bool contiguous, CMP3Info& info, std::istream& stream,
                                Mpg123Decoder* decoder)
{
    return Decode(out, outSize, frames, contiguous, info, stream, decoder, true);
}

// Does not reopen the feed, so the decoder carries on from whatever it has already been fed.
int Mp3Controller::FeedFrames(unsigned char* out, int outSize, const std::list<int>& frames,
                              CMP3Info& info, std::istream& stream, Mpg123Decoder* decoder)
{
    return Decode(out, outSize, frames, true, info, stream, decoder, false);
}

// Returns the number of output bytes written, or 0 for bad arguments or when no input could be
// built. Frames without a file pointer are silently left out.
int Mp3Controller::Decode(unsigned char* out, int outSize, const std::list<int>& frames,
                          bool contiguous, CMP3Info& info, std::istream& stream,
                          Mpg123Decoder* decoder, bool reopen)
{
    if (out == nullptr || outSize <= 0 || decoder == nullptr || decoder->Handle == nullptr)
        return 0;
    std::list<FrameFileInfo> offsets;
    GetFramesOffsets(offsets, frames, info);
    ArrayOwner<unsigned char> input;
    int inputSize = 0;
    if (!FillInputBuffer(offsets, &input.Data, inputSize, contiguous, stream, info))
        return 0;
    size_t done = 0;
    if (reopen)
        decoder->OpenFeed(decoder->Handle);
    // The first call hands over all the input; the calls after it pass no input and only drain
    // output.
    int status = decoder->Decode(decoder->Handle, input.Data, static_cast<size_t>(inputSize), out,
                                 static_cast<size_t>(outSize), &done);
    int total = static_cast<int>(done);
    // More output follows only after OK or a new-format report; any other status (more input
    // needed, error, end of stream) ends the pass with the bytes decoded so far.
    while ((status == kStatusOk || status == kStatusNewFormat) && total < outSize)
    {
        status = decoder->Decode(decoder->Handle, nullptr, 0, out + total,
                                 static_cast<size_t>(outSize - total), &done);
        // OK with no bytes means nothing more is coming; without this break the loop would never
        // end.
        if (status == kStatusOk && done == 0)
            break;
        total += static_cast<int>(done);
    }
    return total;
}

// The length of frame n is the distance to the pointer of frame n + 1; for example, pointers 1000
// and 1417 give {n, 1000, 417}. A frame is skipped when it has no pointer or when the next pointer
// lies before it, including -1. The list order and any duplicates are kept.
void Mp3Controller::GetFramesOffsets(std::list<FrameFileInfo>& result, const std::list<int>& frames,
                                     CMP3Info& info)
{
    for (int n : frames)
    {
        const int a = info.GetFramePointer(n);
        const int b = info.GetFramePointer(n + 1);
        if (a == -1 || b < a)
            continue;
        result.push_back(FrameFileInfo{n, a, b - a});
    }
}

// Contiguous input is sized as the sum of the frame lengths, and rebuilt input as
// kRebuiltFrameRoom per frame, so 3 frames need 18000 bytes. Fails on an empty list, a zero total,
// or a total above INT32_MAX. Any earlier array at *buffer is freed, and the new one is left
// uninitialised.
bool Mp3Controller::CreateInputBuffer(const std::list<FrameFileInfo>& frames, unsigned char** buffer,
                                      int& size, bool contiguous)
{
    if (buffer == nullptr || frames.empty())
        return false;
    int64_t bytes = 0;
    if (contiguous)
        for (const FrameFileInfo& f : frames)
            bytes += f.Length;
    else
        bytes = int64_t(kRebuiltFrameRoom) * int64_t(frames.size());
    if (bytes <= 0 || bytes > INT32_MAX)
        return false;
    size = static_cast<int>(bytes);
    delete[] *buffer;
    *buffer = new unsigned char[static_cast<size_t>(size)];
    return true;
}

bool Mp3Controller::FillInputBuffer(const std::list<FrameFileInfo>& frames, unsigned char** buffer,
                                    int& size, bool contiguous, std::istream& stream, CMP3Info& info)
{
    if (buffer == nullptr)
        return false;
    // An empty list succeeds and leaves the buffer and size untouched, so Decode feeds nothing.
    if (frames.empty())
        return true;
    if (!CreateInputBuffer(frames, buffer, size, contiguous))
        return false;
    if (contiguous)
    {
        // Clears flags left by an earlier short read; while failbit is set, the seek and the read
        // would do nothing.
        stream.clear();
        stream.seekg(frames.front().Offset, std::ios::beg);
        stream.read(reinterpret_cast<char*>(*buffer), size);
        // gcount and eof are taken before the clear below wipes them.
        const std::streamsize got = stream.gcount();
        const bool atEnd = stream.eof();
        stream.clear();
        // Only the bytes read are fed: a file that shrank leaves the rest unread.
        size = DropGaps(frames, *buffer, static_cast<int>(got));
        // A read of zero bytes counts as success only when the end of the file was reached.
        return got > 0 || atEnd;
    }
    ArrayOwner<char> raw;
    int rawSize = 0;
    int rawPos = 0;
    if (!ReadRawData(frames, &raw.Data, rawSize, rawPos, stream) || raw.Data == nullptr ||
        rawSize == 0)
        return false;
    char* write = reinterpret_cast<char*>(*buffer);
    char* const end = write + size;
    for (const FrameFileInfo& f : frames)
    {
        // Each frame is written right after the one before, in the room still left; a frame that
        // cannot be rebuilt returns -1 and is left out, so the buffer stays packed.
        const int n = GetNullReservoirFrame(f, write, static_cast<int>(end - write), raw.Data,
                                            rawSize, rawPos, info);
        if (n > 0)
            write += n;
    }
    // Bytes actually written, which may be 0 when no frame could be rebuilt.
    size = static_cast<int>(write - reinterpret_cast<char*>(*buffer));
    return true;
}

// The buffer holds the file from the first frame's offset onward. Each listed frame is moved down
// to follow the previous one, which drops the bytes between frames. Example: frames at 1000
// (length 417) and 2000 (length 418) with 1418 bytes read move the second frame to 417, and 835 is
// returned.
int Mp3Controller::DropGaps(const std::list<FrameFileInfo>& frames, unsigned char* buffer, int size)
{
    const int64_t base = frames.front().Offset;
    int write = 0;
    for (const FrameFileInfo& f : frames)
    {
        const int64_t at = f.Offset - base;
        // Stops at the first frame that starts beyond the bytes read.
        if (at >= size)
            break;
        int length = std::min<int>(f.Length, static_cast<int>(size - at));
        if (length >= 4)
        {
            const unsigned char* h = buffer + at;
            // The header is read big-endian from the frame's first four bytes; a positive own
            // length shorter than the pointer distance drops the bytes after the frame.
            const int own = CMP3Info::FrameLength((MP3FRAMEHEADER(h[0]) << 24) |
                                                  (MP3FRAMEHEADER(h[1]) << 16) |
                                                  (MP3FRAMEHEADER(h[2]) << 8) | h[3]);
            if (own > 0)
                length = std::min(length, own);
        }
        // memmove, because write never passes at and the ranges may overlap.
        if (write != at)
            std::memmove(buffer + write, buffer + at, static_cast<size_t>(length));
        write += length;
    }
    return write;
}

// Reads from kRawMargin before the first frame (or from the file start) to kRawMargin past the end
// of the last frame. For example, a first frame at 25000 and a last frame at 30000 with length 418
// read 15000 to 40418. rawSize is what was actually read, which is shorter near the end of the
// file, and rawPos is the file offset of raw[0].
bool Mp3Controller::ReadRawData(const std::list<FrameFileInfo>& frames, char** raw, int& rawSize,
                                int& rawPos, std::istream& stream)
{
    if (raw == nullptr || frames.empty())
        return false;
    const int64_t first = frames.front().Offset;
    const int64_t start = first > kRawMargin ? first - kRawMargin : 0;
    const int64_t end = int64_t(frames.back().Offset) + frames.back().Length + kRawMargin;
    if (end <= start || end - start > INT32_MAX)
        return false;
    delete[] *raw;
    *raw = new char[static_cast<size_t>(end - start)];
    stream.clear();
    stream.seekg(start, std::ios::beg);
    stream.read(*raw, end - start);
    rawSize = static_cast<int>(stream.gcount());
    stream.clear();
    rawPos = static_cast<int>(start);
    return true;
}

// The protection bit is the lowest bit of the header's second byte. Returns false as well when
// those bytes are not in the span.
bool Mp3Controller::FrameHasCRC(const int& offset, char* raw, int rawSize, int rawPos)
{
    if (raw == nullptr || !InSpan(offset, 2, rawSize, rawPos))
        return false;
    return (static_cast<unsigned char>(raw[offset - rawPos + 1]) & 1u) == 0;
}

// Sizes come from the file-level version and channel mode, not from the frame's own header.
// Version 3 takes the MPEG-1 sizes, and channel mode 3 the mono ones; for example, MPEG-1 stereo
// with a CRC gives 36 + 2 = 38.
int Mp3Controller::GetHeaderInfoSize(const int& offset, CMP3Info& info, char* raw, int rawSize,
                                     int rawPos)
{
    const bool mono = info.m_nChannelMode == 3;
    int size = info.m_nVersion == 3 ? (mono ? 21 : 36) : (mono ? 13 : 21);
    if (FrameHasCRC(offset, raw, rawSize, rawPos))
        size += 2;
    return size;
}

// Returns -1 unless the frame's first 8 bytes are in the span. For MPEG-1, main_data_begin is the
// top 9 bits of two bytes, so 0x01 0x80 gives 384 >> 7 = 3.
int Mp3Controller::GetBitReservoirOffset(const int& offset, char* raw, int rawSize, int rawPos,
                                         CMP3Info& info)
{
    if (raw == nullptr || rawSize <= 0 || !InSpan(offset, 8, rawSize, rawPos))
        return -1;
    const int at = offset - rawPos + (FrameHasCRC(offset, raw, rawSize, rawPos) ? 6 : 4);
    const unsigned b0 = static_cast<unsigned char>(raw[at]);
    const unsigned b1 = static_cast<unsigned char>(raw[at + 1]);
    if (info.m_nVersion == 3)
        return static_cast<int>((b0 * 256u + b1) >> 7);
    return static_cast<int>(b0);
}

// A size of 0 copies nothing and succeeds.
bool Mp3Controller::ReadDataFromRawData(int position, char* out, int size, char* raw, int rawSize,
                                        int rawPos)
{
    if (out == nullptr || raw == nullptr || !InSpan(position, size, rawSize, rawPos))
        return false;
    std::memcpy(out, raw + (position - rawPos), static_cast<size_t>(size));
    return true;
}

// Builds a frame that decodes on its own: the header and side information are copied with
// main_data_begin cleared, then the frame's main data is gathered from earlier payloads, and the
// rest is zero-filled up to the frame length. A frame with a reservoir of 0 is copied unchanged.
// Returns the bytes written, or -1.
int Mp3Controller::GetNullReservoirFrame(const FrameFileInfo& frame, char* out, int room, char* raw,
                                         int rawSize, int rawPos, CMP3Info& info)
{
    if (out == nullptr)
        return -1;
    auto off = [&info](int number) { return info.GetFramePointer(number); };
    auto headerSize = [&](int number) { return GetHeaderInfoSize(off(number), info, raw, rawSize, rawPos); };
    // Bytes of frame number's payload, after its header and side information up to the next frame.
    auto payload = [&](int number) { return off(number + 1) - off(number) - headerSize(number); };
    auto mdb = [&](int offset) { return GetBitReservoirOffset(offset, raw, rawSize, rawPos, info); };

    // A frame whose main data reaches into the next frame's payload cannot stand alone; the
    // next frame is rebuilt in its place (a loop rather than recursion: a run of such frames
    // must not exhaust the stack).
    int index = frame.Index;
    int offset = frame.Offset;
    int length = frame.Length;
    int reservoir = mdb(offset);
    if (reservoir == -1)
        return -1;
    int sideSize = 0;
    int mainLen = 0;
    for (;;)
    {
        if (reservoir == 0)
        {
            if (length <= room && length >= 0 && ReadDataFromRawData(offset, out, length, raw, rawSize, rawPos))
                return length;
            return -1;
        }
        const int nextOffset = off(index + 1);
        if (nextOffset < 0)
            return -1;
        const int nextReservoir = mdb(nextOffset);
        if (nextReservoir == -1)
            return -1;
        sideSize = headerSize(index);
        // Main data owned by frame index: the reservoir bytes before its header, plus its payload,
        // minus the bytes the next frame takes back. Example: reservoir 100, payload 380 and next
        // reservoir 150 give 330, which fits the payload. The main data overruns the payload
        // exactly when reservoir exceeds nextReservoir.
        mainLen = reservoir + (nextOffset - sideSize - offset) - nextReservoir;
        if (mainLen <= nextOffset - sideSize - offset)
            break;
        // Stepping ahead needs the frame after the next one to measure the next frame's length.
        if (index + 2 >= info.GetFramesCount() || off(index + 2) < 0)
            return -1;
        ++index;
        offset = nextOffset;
        length = off(index + 1) - nextOffset;
        reservoir = nextReservoir;
    }
    // length is the length of the frame now being rebuilt; its side information and main data must
    // fit in it.
    if (mainLen < 0 || offset - reservoir < 0 || length > room || sideSize + mainLen > length || rawSize <= 0 ||
        !InSpan(offset, sideSize, rawSize, rawPos))
        return -1;

    // Header and side information with main_data_begin cleared.
    std::memcpy(out, raw + (offset - rawPos), static_cast<size_t>(sideSize));
    const int at = FrameHasCRC(offset, raw, rawSize, rawPos) ? 6 : 4;
    // Clears the 9 bits of MPEG-1 (this byte and the top bit of the next) or the 8 bits of
    // MPEG-2/2.5 (this byte).
    out[at] = 0;
    if (info.m_nVersion == 3)
        out[at + 1] = static_cast<char>(static_cast<unsigned char>(out[at + 1]) & 0x7Fu);

    // Where the main data begins: `reservoir` bytes back from frame `index`'s header, through
    // the payloads of the frames before it.
    int from = index;
    int back = reservoir;
    int readAt = -1;
    while (back > 0)
    {
        if (from - 1 < 0)
            return -1;
        readAt = off(from) - back;
        if (readAt < 0)
            return -1;
        // Example: with a reservoir of 500 and payloads of 380, the first step gives readAt =
        // off(index) - 500 and leaves back at 120. The second step gives off(index - 1) - 120,
        // which lies inside frame index - 2's payload.
        back -= payload(from - 1);
        --from;
    }

    // Gather the main data, stepping over the headers and side information in between.
    const int spanEnd = rawPos + rawSize;
    char* write = out + sideSize;
    int remaining = mainLen;
    while (remaining > 0)
    {
        ++from;
        const int frameStart = off(from);
        // The bytes from readAt up to the next frame's header; after copying them, reading resumes
        // past that header and its side information.
        const int chunk = frameStart - readAt;
        if (chunk < 0)
            return -1;
        if (chunk < remaining)
        {
            if (readAt < rawPos || frameStart > spanEnd)
                return -1;
            std::memcpy(write, raw + (readAt - rawPos), static_cast<size_t>(chunk));
            write += chunk;
            readAt = off(from) + headerSize(from);
            remaining -= chunk;
        }
        else
        {
            if (readAt < rawPos || readAt + remaining > spanEnd)
                return -1;
            std::memcpy(write, raw + (readAt - rawPos), static_cast<size_t>(remaining));
            write += remaining;
            remaining = 0;
        }
        // The main data ends inside frame index's payload, so gathering never needs to go past the
        // frame after it.
        if (from > index + 1)
            return -1;
    }
    // The padding after the main data is zeros; check at 325 keeps the count non-negative.
    std::memset(out + sideSize + mainLen, 0, static_cast<size_t>(length - sideSize - mainLen));
    return length;
}

// Splits the sample frames into count stretches and records the lowest and highest byte of each
// stretch across all channels. The list is cleared first. Example: 10 frames with a count of 4
// give a step of 2.5, and the stretches are frames 0–2, 3–4, 5–7 and 8–9. With fewer frames than
// count, fewer samples result.
bool Mp3Controller::CreateSamples(unsigned char* pcm, int size, std::list<GraphSample>& samples,
                                  int count, int channels)
{
    if (pcm == nullptr || channels <= 0 || size < channels || count <= 0)
        return false;
    samples.clear();
    // The stretches are counted in sample frames (a byte of every channel); a byte left over
    // after the last whole frame is not a sample.
    const int frames = size / channels;
    uint8_t lo = pcm[0];
    uint8_t hi = pcm[0];
    const double step = static_cast<double>(frames) / count;
    double boundary = step;
    int j = 1;
    for (int i = 0; i < frames;)
    {
        if (i >= boundary)
        {
            samples.push_back(GraphSample{lo, hi, 0, 0, 0});
            ++j;
            boundary = j * step;
            // Each new stretch starts its range from its first byte.
            lo = hi = pcm[i * channels];
        }
        // Frame i and the frames after it that lie below the boundary, as one run of bytes.
        const int end = std::min(frames, std::max(i + 1, static_cast<int>(std::ceil(boundary))));
        for (const unsigned char* b = pcm + i * channels; b < pcm + end * channels; ++b)
        {
            lo = std::min(lo, *b);
            hi = std::max(hi, *b);
        }
        i = end;
    }
    if (samples.size() < static_cast<size_t>(count))
        samples.push_back(GraphSample{lo, hi, 0, 0, 0});
    return true;
}
