// AAC access units decoded on several threads: the stream is cut into runs of units, each run
// decoded by a decoder of its own that first decodes the unit before the run and throws its
// output away (the overlap of the transform reaches back one unit), and the decoded frames
// are handed out in stream order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVChannelLayout;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

/// A run of one unit of pre-roll gives the same samples as one decoder over the whole stream
/// only for AAC-LC without state reaching further back: main profile's prediction, long-term
/// prediction and SBR (HE-AAC) keep one decoder; the pool reports such a stream as unsafe
/// when one of its decoders meets it, and its output is then not to be used. Perceptual
/// noise substitution draws from a generator that runs over the whole stream: a run's noise
/// differs from the single decoder's, in level by at most the least step of the 8-bit data.
class AACUnitPool
{
public:
    /// What one packet gave, in stream order: a decoded frame's samples (valid until the
    /// next call), or a packet that did not decode.
    struct Output
    {
        bool Failed = false;   ///< the packet did not decode
        int64_t Duration = 0;  ///< the failed packet's duration (stream time base)
        const uint8_t* const* Planes = nullptr;  ///< the frame's planes (one for a packed format)
        int Samples = 0;
        int SampleRate = 0;
        int Format = -1;  ///< an AVSampleFormat
        const AVChannelLayout* Layout = nullptr;
        /// Planes[0] holds the levels of the samples already (see the constructor).
        bool Converted = false;
    };

    /// `parameters` and `timeBase` describe the sound track (copied); `threads` decoders,
    /// runs of `runUnits` packets. With `toLevels` each decoder takes the levels of its frames
    /// itself with MovieAudioExtraction::ChannelRange (for a track at the output rate, which
    /// needs no conversion keeping state between frames); a frame of a sample format that
    /// ChannelRange does not read ends the run as unsafe.
    AACUnitPool(const AVCodecParameters* parameters, int timeBaseNum, int timeBaseDen, int threads, int runUnits,
                bool toLevels);
    ~AACUnitPool();
    AACUnitPool(const AACUnitPool&) = delete;
    AACUnitPool& operator=(const AACUnitPool&) = delete;

    /// False when the decoders cannot be made or the threads started.
    bool Start();

    /// True when another run may be queued now (the pool bounds the runs in flight).
    bool WantsPackets() const;
    /// Adds the next packet of the track (taken over: the caller's packet is left empty).
    /// False when no memory is left.
    bool AddPacket(AVPacket* packet);
    /// No more packets: the last run is queued, with the decoder's drain at its end.
    void EndOfInput();

    /// The next output in stream order, waiting for its run to be decoded: true with `out`
    /// set; false when no queued run is left (add packets, or the input is ended and all is
    /// handed out), and when Unsafe.
    bool Next(Output& out);
    /// A decoder met a stream it cannot split (see the class comment), or could not open.
    bool Unsafe() const;

private:
    struct Run;
    void Worker();
    void Decode(Run& run);
    void QueueRun();
    /// An empty byte buffer of a run already handed out (its memory kept), or a new one.
    std::vector<uint8_t> TakeBuffer();

    AVCodecParameters* m_pParameters = nullptr;
    int m_nTimeBaseNum;
    int m_nTimeBaseDen;
    int m_nThreads;
    size_t m_nRunUnits;
    bool m_bToLevels;

    mutable std::mutex m_Mutex;
    std::condition_variable m_WorkReady;  ///< a run waits for a decoder, or the pool stops
    std::condition_variable m_RunDone;    ///< a run is decoded
    std::deque<std::shared_ptr<Run>> m_Work;    ///< queued, not yet taken by a decoder
    std::deque<std::shared_ptr<Run>> m_Order;   ///< queued and not yet handed out, in order
    std::vector<std::thread> m_Threads;
    bool m_bStop = false;
    bool m_bUnsafe = false;

    std::shared_ptr<Run> m_pFilling;   ///< the run packets are added to
    AVPacket* m_pLastPacket = nullptr; ///< the last packet added: the next run's pre-roll
    bool m_bEnded = false;
    size_t m_nHandedOut = 0;           ///< outputs of the front run already handed out
    std::vector<const uint8_t*> m_Planes;  ///< the planes of the output handed out last
    std::vector<std::vector<uint8_t>> m_FreeBuffers;  ///< guarded by m_Mutex
};
