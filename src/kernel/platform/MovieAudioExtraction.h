// Decoding of an AAC file's sound track into the signed 8-bit levels of its lowest and highest
// channel at 44100 Hz, handed out in chunks (libavcodec for the decoding, libswresample for a
// change of rate).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AACUnitPool;

struct AVChannelLayout;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

/// One extraction run: Begin, Fill until `complete`, End (also done by the destructor).
/// Every fill delivers exactly the frames asked for, except the last one, which delivers
/// what remains and reports completion; so chunking never loses samples inside the stream.
class MovieAudioExtraction
{
public:
    static const int kOutputRate = 44100;
    /// Decoders of an AAC-LC stream that work at once, and the access units each decodes
    /// in one run (about six seconds at 44.1 kHz).
    static const int kDecodeThreads = 4;
    static const int kRunUnits = 256;

    MovieAudioExtraction();
    ~MovieAudioExtraction();
    MovieAudioExtraction(const MovieAudioExtraction&) = delete;
    MovieAudioExtraction& operator=(const MovieAudioExtraction&) = delete;

    /// Opens the file (MP4 family or ADTS) and its first AAC sound track for decoding, on
    /// `threads` decoders in runs of `runUnits` access units when the stream allows it (one
    /// decoder for main profile and long-term prediction; see AACUnitPool). False when it
    /// cannot be opened or holds no decodable AAC track.
    bool Begin(const std::wstring& path, int threads = 1, int runUnits = kRunUnits);
    /// The number of decoders the extraction runs on (1 until Begin).
    int DecodeThreads() const { return m_pPool ? m_nThreads : 1; }
    /// After a failed Fill: the stream turned out to carry decoder state across more than one
    /// access unit (SBR), so that its runs cannot be decoded apart; begin again on one thread.
    bool NeedsOneThread() const { return m_bNeedsOneThread; }
    /// Sample rate (Hz) and channel count of the source's sound track; valid after Begin.
    int SourceSampleRate() const { return m_nSourceRate; }
    int SourceChannelCount() const { return m_nSourceChannels; }

    /// Writes up to `frames` sample frames into `buffer`, each as two signed 8-bit levels: of
    /// the channel lowest at that moment, then of the highest; sets `delivered` (frames);
    /// `complete` is set with the last chunk. False on a read failure (a broken
    /// or truncated file); a packet that does not decode is replaced by silence of its
    /// duration so that the time line stays in step.
    bool Fill(int8_t* buffer, int frames, int& delivered, bool& complete);

    /// Releases the decoder and the file.
    void End();

    /// A converter of decoded samples (the layout, an AVSampleFormat, the rate) to planar
    /// float at 44100 Hz, every channel kept; null when it cannot be made. Free it with
    /// swr_free.
    static SwrContext* NewRateConverter(const AVChannelLayout& layout, int format, int rate);
    /// The levels of `samples` sample frames of `channels` channels in `planes` (an
    /// AVSampleFormat `format`: float or signed 16-bit, planar or packed), two bytes a frame
    /// at `out`: the signed 8-bit level (a sample's 8 high bits, rounded) of the lowest
    /// channel, then of the highest. False, nothing written, for another format.
    static bool ChannelRange(const uint8_t* const* planes, int format, int channels, int samples,
                             int8_t* out);

private:
    bool Refill(size_t wanted);
    bool RefillFromPool(size_t wanted);
    bool ReadPacket();
    bool Convert(const AVFrame* frame);
    /// Appends the levels of decoded samples at the output rate.
    bool AppendLevels(const uint8_t* const* planes, int samples, int format, int channels);
    /// Of `samples` decoded samples at `rate` Hz, those that lie before the track's presented
    /// end; counts them as decoded.
    int TakeSamples(int samples, int rate);
    /// Appends the levels a decoder of the pool already took (ChannelRange).
    void AppendConverted(const uint8_t* levels, int samples, int rate);
    /// Converts `samples` decoded samples (an AVSampleFormat `format` at `rate` Hz in the
    /// given planes) and appends them to m_Pending, up to the track's presented duration.
    bool Convert(const uint8_t* const* planes, int samples, int rate, int format, const AVChannelLayout& layout);
    bool Drain();
    bool FlushResampler();
    /// Runs the rate converter over `samples` frames of `in` (null: its remainder) and
    /// appends the levels of what it gives.
    bool Resample(const uint8_t* const* in, int samples);
    /// Silence of a packet that did not decode, for its duration (stream time base).
    void AppendFailedPacket(int64_t duration);
    void AppendSilence(int64_t frames);

    AVFormatContext* m_pInput = nullptr;
    AVCodecContext* m_pDecoder = nullptr;
    SwrContext* m_pResampler = nullptr;
    AVPacket* m_pPacket = nullptr;
    AVFrame* m_pFrame = nullptr;
    int m_nStream = -1;
    int m_nSourceRate = 0;
    int m_nSourceChannels = 0;
    bool m_bInputDone = false;   ///< the demuxer reached the end
    bool m_bFlushed = false;     ///< decoder and resampler drained
    int64_t m_nDecodedFrames = 0;   ///< decoded access units
    int64_t m_nFailedPackets = 0;   ///< packets that did not decode
    int64_t m_nSourceLimit = -1;    ///< presented duration of the track (its time base), or -1
    int64_t m_nSourceDecoded = 0;   ///< decoded samples at the decoder's rate
    int m_nResamplerRate = 0;
    int m_nResamplerFormat = -1;
    int m_nResamplerChannels = 0;
    std::unique_ptr<AACUnitPool> m_pPool;  ///< the decoders when the stream is split into runs
    int m_nThreads = 1;
    bool m_bNeedsOneThread = false;
    std::vector<int8_t> m_Pending;  ///< levels not yet handed out, two bytes a frame
    size_t m_nPendingPos = 0;       ///< bytes of m_Pending handed out
    std::vector<std::vector<float>> m_Resampled;  ///< the rate converter's output planes
};
