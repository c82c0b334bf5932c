// Decoding of an AAC file's sound track into signed 8-bit mono samples at 44100 Hz, handed
// out in chunks (libavcodec for the decoding, libswresample for the conversion).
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

    /// Writes up to `frames` signed 8-bit mono sample frames into `buffer` and sets
    /// `delivered`; `complete` is set with the last chunk. False on a read failure (a broken
    /// or truncated file); a packet that does not decode is replaced by silence of its
    /// duration so that the time line stays in step.
    bool Fill(int8_t* buffer, int frames, int& delivered, bool& complete);

    /// Releases the decoder and the file.
    void End();

    /// A converter of decoded samples (the layout, an AVSampleFormat, the rate) to unsigned
    /// 8-bit mono at 44100 Hz; null when it cannot be made. Free it with swr_free.
    static SwrContext* NewMonoConverter(const AVChannelLayout& layout, int format, int rate);
    /// Unsigned 8-bit samples (128 = zero) to signed, in place.
    static void ToSigned(uint8_t* samples, size_t count);

private:
    bool Refill(size_t wanted);
    bool RefillFromPool(size_t wanted);
    bool ReadPacket();
    bool Convert(const AVFrame* frame);
    /// Of `samples` decoded samples at `rate` Hz, those that lie before the track's presented
    /// end; counts them as decoded.
    int TakeSamples(int samples, int rate);
    /// Appends samples a decoder of the pool already converted to signed 8-bit mono.
    void AppendConverted(const uint8_t* mono, int samples, int rate);
    /// Converts `samples` decoded samples (an AVSampleFormat `format` at `rate` Hz in the
    /// given planes) and appends them to m_Pending, up to the track's presented duration.
    bool Convert(const uint8_t* const* planes, int samples, int rate, int format, const AVChannelLayout& layout);
    bool Drain();
    bool FlushResampler();
    void ToSigned(size_t from);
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
    std::vector<int8_t> m_Pending;  ///< converted samples not yet handed out
    size_t m_nPendingPos = 0;
};
