// Decoding of an AAC file's sound track into signed 8-bit mono samples at 44100 Hz, handed
// out in chunks (libavcodec for the decoding, libswresample for the conversion).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

    MovieAudioExtraction();
    ~MovieAudioExtraction();
    MovieAudioExtraction(const MovieAudioExtraction&) = delete;
    MovieAudioExtraction& operator=(const MovieAudioExtraction&) = delete;

    /// Opens the file (MP4 family or ADTS) and its first AAC sound track for decoding.
    /// False when it cannot be opened or holds no decodable AAC track.
    bool Begin(const std::wstring& path);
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

private:
    bool Refill(size_t wanted);
    bool Convert(const AVFrame* frame);
    bool Drain();
    bool FlushResampler();
    void ToSigned(size_t from);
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
    std::vector<int8_t> m_Pending;  ///< converted samples not yet handed out
    size_t m_nPendingPos = 0;
};
