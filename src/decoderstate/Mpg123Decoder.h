// MPEG audio decoder instances over libmpg123, each handle carrying an optimization state
// that reduces the decoded output to a quarter.
#pragma once

#include <cstddef>

/// A decoder handle of this layer: the libmpg123 handle plus the optimization state. Opaque;
/// made by the record's New, freed by its Delete.
struct Mpg123Handle;

/// One decoder instance: its entry points and the handle opened on it. Made on the heap by
/// Mp3Controller::CreateMP3Decoder and freed by Mp3Controller::RemoveMP3Decoder. A handle is
/// used by one thread at a time; handles of different instances decode at the same time.
///
/// Output as configured by the kernel (Param 1, decoderstate::kLevelFlags): unsigned 8-bit
/// PCM of decoderstate::kLevelChannels interleaved channels at the source's rate, 128 the
/// zero line; a mono source gives its one channel in both. With the optimization state on,
/// every block of 32 output samples of a frame is handed out as its samples 0, 2, ..., 14
/// (each with both channels), so that an MPEG-1 Layer III frame yields 2 x 288 bytes instead
/// of 2 x 1152 and an MPEG-2/2.5 frame 2 x 144 instead of 2 x 576.
struct Mpg123Decoder
{
    int (*Close)(Mpg123Handle* handle);
    void (*Delete)(Mpg123Handle* handle);
    void (*Exit)();
    /// 0 on success.
    int (*Init)();
    /// The handle, or null; the optimization state of a new handle is 0 (off).
    Mpg123Handle* (*New)(const char* decoder, int* error);
    int (*OpenFeed)(Mpg123Handle* handle);
    /// libmpg123's mpg123_decode: feeds inSize bytes (in may be null with size 0), writes the
    /// levels of what decodes, at most outSize bytes, to out and sets done to the bytes
    /// written; the library's status (0 when out is full, -10 when more input is needed).
    int (*Decode)(Mpg123Handle* handle, const unsigned char* in, size_t inSize, unsigned char* out,
                  size_t outSize, size_t* done);
    /// libmpg123's mpg123_param.
    int (*Param)(Mpg123Handle* handle, int key, long value, double fvalue);
    /// Stores the optimization state (0 off, anything else on); no check of either argument.
    void (*SetOptimizationState)(Mpg123Handle* handle, int state);
    Mpg123Handle* Handle;
};

namespace decoderstate
{
/// Number of decoder instances (0 to 3).
constexpr int kInstanceCount = 4;

/// The flags (Param key 1) of every handle that decodes levels: forced stereo output (0x8),
/// so that the levels are those of the louder channel at every moment (a sound in one channel
/// keeps its full level, channels in opposite phase do not cancel), no messages (0x20).
constexpr long kLevelFlags = 0x28;

/// Channels of every level decoder's output, interleaved.
constexpr int kLevelChannels = 2;

/// Fills the record's nine entry points with those of the instance; false, and the record
/// untouched, for an instance outside 0 to 3. Handle is left alone.
bool GetInstanceEntryPoints(int instance, Mpg123Decoder& record);

/// For tests: while set, every instance's Init fails (result -1) as a library that cannot
/// initialise would.
void SetInitFailureForTesting(bool fail);
}  // namespace decoderstate
