// Decoder instances over the system libmpg123 and the optimization state of their handles.
//
// libmpg123 keeps no written state outside its handles, so one library serves as the four
// instances. The optimization state cannot live inside the installed library; it is kept
// on our handle and applied to the decoded samples as they leave mpg123_decode: with the
// state on, only the samples 0, 2, ..., 14 of every block of 32 synthesis outputs are handed
// out, each with its two channels. Every Layer III frame decodes to a whole number of such
// blocks (1152 or 576 samples per channel), so a count of the samples decoded since the feed
// was opened, taken modulo one block, tells each sample's place in its block.
//
// The library decodes to signed 16-bit stereo, its fastest form (both channels go through
// one synthesis pass), into a small buffer of the handle; the levels handed out are the
// samples' high bytes moved to the unsigned range: (s >> 8) + 128, the value the library's
// own unsigned 8-bit output gives.
#include "decoderstate/Mpg123Decoder.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include <mpg123.h>

namespace
{
// The library's 16-bit output passes through this many bytes of the handle (two MPEG-1
// frames), so that a caller's buffer holds the levels only.
constexpr size_t kScratchBytes = 2 * 1152 * 2 * sizeof(int16_t);
}  // namespace

struct Mpg123Handle
{
    mpg123_handle* Decoder = nullptr;
    /// 0: every sample is handed out; otherwise a quarter of them.
    int OptimizationState = 0;
    /// 16-bit samples (of either channel) decoded since the feed was opened, modulo one
    /// synthesis block.
    unsigned Phase = 0;
    unsigned char Scratch[kScratchBytes];
};

namespace
{
constexpr unsigned kChannels = decoderstate::kLevelChannels;
// One synthesis block: 32 samples of every channel; the samples kept lie in its first half.
constexpr unsigned kBlockValues = 32 * kChannels;
constexpr unsigned kKeptHalfValues = kBlockValues / 2;
constexpr size_t kBytesPerValue = sizeof(int16_t);

std::atomic<bool> s_initFails{false};

// Whether the value at this place of its block belongs to an even sample of the first half.
constexpr bool Kept(unsigned place) { return place < kKeptHalfValues && (place / kChannels) % 2 == 0; }

// The unsigned 8-bit level of the 16-bit value at `at`.
inline unsigned char Level(const unsigned char* at)
{
    int16_t v;
    std::memcpy(&v, at, sizeof v);
    return static_cast<unsigned char>((v >> 8) + 128);
}

// Writes the 8-bit levels of `values` 16-bit values to `out`: all of them or, with `reduce`,
// those of the samples whose place in their block of 32 is even and below 16; the levels
// written. `phase` is the place of the first value. Whole blocks go by a fixed pattern, the
// ends of a call value by value.
size_t ToLevels(const unsigned char* in, size_t values, unsigned char* out, unsigned phase, bool reduce)
{
    if (!reduce)
    {
        for (size_t i = 0; i < values; ++i)
            out[i] = Level(in + i * kBytesPerValue);
        return values;
    }
    size_t kept = 0;
    size_t i = 0;
    for (; i < values && (phase + i) % kBlockValues != 0; ++i)
        if (Kept(static_cast<unsigned>((phase + i) % kBlockValues)))
            out[kept++] = Level(in + i * kBytesPerValue);
    for (; i + kBlockValues <= values; i += kBlockValues)
        for (unsigned s = 0; s < kKeptHalfValues; s += 2 * kChannels)
            for (unsigned c = 0; c < kChannels; ++c)
                out[kept++] = Level(in + (i + s + c) * kBytesPerValue);
    for (; i < values; ++i)
        if (Kept(static_cast<unsigned>((phase + i) % kBlockValues)))
            out[kept++] = Level(in + i * kBytesPerValue);
    return kept;
}

int InitInstance()
{
    if (s_initFails.load())
        return MPG123_ERR;
    return mpg123_init();
}

void ExitInstance() { mpg123_exit(); }

Mpg123Handle* NewHandle(const char* decoder, int* error)
{
    mpg123_handle* mh = mpg123_new(decoder, error);
    if (mh == nullptr)
        return nullptr;
    // Signed 16-bit stereo at every rate the library decodes.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
    Mpg123Handle* handle = new Mpg123Handle;
    handle->Decoder = mh;
    return handle;
}

int CloseHandle(Mpg123Handle* handle)
{
    if (handle == nullptr)
        return mpg123_close(nullptr);
    handle->Phase = 0;
    return mpg123_close(handle->Decoder);
}

void DeleteHandle(Mpg123Handle* handle)
{
    if (handle == nullptr)
        return;
    mpg123_delete(handle->Decoder);
    delete handle;
}

int OpenFeedHandle(Mpg123Handle* handle)
{
    if (handle == nullptr)
        return mpg123_open_feed(nullptr);
    handle->Phase = 0;
    return mpg123_open_feed(handle->Decoder);
}

int DecodeHandle(Mpg123Handle* handle, const unsigned char* in, size_t inSize, unsigned char* out,
                 size_t outSize, size_t* done)
{
    if (handle == nullptr)
    {
        if (done != nullptr)
            *done = 0;
        return MPG123_BAD_HANDLE;
    }
    // The input is fed once; the library then decodes into the scratch bytes, at most as many
    // values as the caller has room for levels, until it needs more input, fails or the room
    // is full. An even room holds whole values only.
    size_t handedOut = 0;
    int status = MPG123_OK;
    for (bool first = true;; first = false)
    {
        const size_t left = out != nullptr ? outSize - handedOut : 0;
        size_t room = left < kScratchBytes / kBytesPerValue ? left * kBytesPerValue : kScratchBytes;
        size_t written = 0;
        status = mpg123_decode(handle->Decoder, first ? in : nullptr, first ? inSize : 0,
                               out != nullptr ? handle->Scratch : nullptr, room, &written);
        const size_t values = written / kBytesPerValue;
        if (out != nullptr)
            handedOut += ToLevels(handle->Scratch, values, out + handedOut, handle->Phase,
                                  handle->OptimizationState != 0);
        handle->Phase = static_cast<unsigned>((handle->Phase + values) % kBlockValues);
        const bool goesOn = status == MPG123_NEW_FORMAT || (status == MPG123_OK && written > 0);
        if (!goesOn || out == nullptr || handedOut >= outSize)
            break;
    }
    if (done != nullptr)
        *done = handedOut;
    return status;
}

int ParamHandle(Mpg123Handle* handle, int key, long value, double fvalue)
{
    return mpg123_param(handle != nullptr ? handle->Decoder : nullptr,
                        static_cast<enum mpg123_parms>(key), value, fvalue);
}

void SetOptimizationStateHandle(Mpg123Handle* handle, int state) { handle->OptimizationState = state; }
}  // namespace

namespace decoderstate
{
bool GetInstanceEntryPoints(int instance, Mpg123Decoder& record)
{
    if (instance < 0 || instance >= kInstanceCount)
        return false;
    record.Close = CloseHandle;
    record.Delete = DeleteHandle;
    record.Exit = ExitInstance;
    record.Init = InitInstance;
    record.New = NewHandle;
    record.OpenFeed = OpenFeedHandle;
    record.Decode = DecodeHandle;
    record.Param = ParamHandle;
    record.SetOptimizationState = SetOptimizationStateHandle;
    return true;
}

void SetInitFailureForTesting(bool fail) { s_initFails.store(fail); }
}  // namespace decoderstate
