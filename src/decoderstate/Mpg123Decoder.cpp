// Decoder instances over the system libmpg123 and the optimization state of their handles.
//
// libmpg123 keeps no written state outside its handles, so one library serves as the four
// instances. The optimization state cannot live inside the installed library; it is kept
// on our handle and applied to the decoded bytes as they leave mpg123_decode: with the
// state on, only the samples 0, 2, ..., 14 of every block of 32 synthesis outputs are handed
// out. Every Layer III frame decodes to a whole number of such blocks (1152 or 576 samples
// per channel), so a count of the samples decoded since the feed was opened, taken modulo
// 32, tells each sample's place in its block.
#include "decoderstate/Mpg123Decoder.h"

#include <atomic>

#include <mpg123.h>

struct Mpg123Handle
{
    mpg123_handle* Decoder = nullptr;
    /// 0: every sample is handed out; otherwise a quarter of them.
    int OptimizationState = 0;
    /// Samples decoded since the feed was opened, modulo 32 (one synthesis block).
    unsigned Phase = 0;
};

namespace
{
constexpr unsigned kBlockSamples = 32;
constexpr unsigned kKeptHalf = 16;

std::atomic<bool> s_initFails{false};

// Keeps, in place, the samples whose place in their block of 32 is even and below 16.
size_t ReduceToQuarter(unsigned char* data, size_t size, unsigned phase)
{
    size_t kept = 0;
    for (size_t i = 0; i < size; ++i)
    {
        const unsigned place = static_cast<unsigned>((phase + i) % kBlockSamples);
        if (place < kKeptHalf && (place & 1u) == 0)
            data[kept++] = data[i];
    }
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
    // Unsigned 8-bit mono at every rate the library decodes; with forced 8-bit output alone
    // the library would pick its signed 8-bit encoding.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO, MPG123_ENC_UNSIGNED_8);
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
    size_t written = 0;
    if (handle == nullptr)
    {
        if (done != nullptr)
            *done = 0;
        return MPG123_BAD_HANDLE;
    }
    const int status = mpg123_decode(handle->Decoder, in, inSize, out, outSize, &written);
    size_t handedOut = written;
    if (handle->OptimizationState != 0 && out != nullptr)
        handedOut = ReduceToQuarter(out, written, handle->Phase);
    handle->Phase = static_cast<unsigned>((handle->Phase + written) % kBlockSamples);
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
