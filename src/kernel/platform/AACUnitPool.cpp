// Runs of AAC access units decoded by a pool of threads, one fresh decoder per run.
#include "kernel/platform/AACUnitPool.h"

#include <cstring>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

#include "kernel/platform/MovieAudioExtraction.h"

// A run is a batch of consecutive packets that one worker decodes with its own decoder. Its
// results go to Outputs, and all their samples go to one Bytes buffer. The reading thread and a
// worker share it through shared_ptr; Done is set under the mutex.
struct AACUnitPool::Run
{
    /// One packet's result; a frame's samples lie in Bytes from Offset, plane after plane.
    struct Decoded
    {
        bool Failed = false;
        int64_t Duration = 0;
        size_t Offset = 0;
        size_t PlaneBytes = 0;
        int Planes = 0;
        int Samples = 0;
        int SampleRate = 0;
        int Format = -1;
        AVChannelLayout Layout{};
        bool Converted = false;
    };

    AVPacket* Preroll = nullptr;     ///< the unit before the run, decoded and thrown away
    std::vector<AVPacket*> Packets;  ///< the run's units
    bool Last = false;               ///< the decoder is drained after the run
    bool Done = false;
    // Set when the run's output cannot stand for a continuous decode: the decoder did not open, a
    // frame was not plain LC at the track's rate, or keeping a frame failed. Next then stops the
    // whole pool.
    bool Unsafe = false;
    std::vector<Decoded> Outputs;
    std::vector<uint8_t> Bytes;

    Run() = default;
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run()
    {
        av_packet_free(&Preroll);
        for (AVPacket*& p : Packets)
            av_packet_free(&p);
        for (Decoded& d : Outputs)
            av_channel_layout_uninit(&d.Layout);
    }
};

// Thread count and run size are clamped to at least 1. The parameters are copied; if the copy
// fails, m_pParameters is null and Start refuses.
AACUnitPool::AACUnitPool(const AVCodecParameters* parameters, int timeBaseNum, int timeBaseDen, int threads,
                         int runUnits, bool toLevels)
    : m_nTimeBaseNum(timeBaseNum), m_nTimeBaseDen(timeBaseDen), m_nThreads(threads < 1 ? 1 : threads),
      m_nRunUnits(runUnits < 1 ? 1u : static_cast<size_t>(runUnits)), m_bToLevels(toLevels)
{
    m_pParameters = avcodec_parameters_alloc();
    if (m_pParameters && avcodec_parameters_copy(m_pParameters, parameters) < 0)
        avcodec_parameters_free(&m_pParameters);
}

AACUnitPool::~AACUnitPool()
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Workers check m_bStop before taking work, so queued runs that were never started are
        // left undecoded.
        m_bStop = true;
    }
    m_WorkReady.notify_all();
    for (std::thread& t : m_Threads)
        t.join();
    m_Work.clear();
    m_Order.clear();
    m_pFilling.reset();
    av_packet_free(&m_pLastPacket);
    avcodec_parameters_free(&m_pParameters);
}

bool AACUnitPool::Start()
{
    // Start succeeds once only, and only with copied parameters.
    if (!m_pParameters || !m_Threads.empty())
        return false;
    try
    {
        for (int i = 0; i < m_nThreads; ++i)
            m_Threads.emplace_back(&AACUnitPool::Worker, this);
    }
    catch (const std::system_error&)
    {
        return false;  // the destructor joins the threads already started
    }
    return true;
}

bool AACUnitPool::WantsPackets() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The reading thread is asked for more while fewer than twice the thread count of runs are
    // queued or not yet fully handed out. With 4 threads, that is up to 8 runs.
    return !m_bEnded && m_Order.size() < static_cast<size_t>(2 * m_nThreads);
}

bool AACUnitPool::AddPacket(AVPacket* packet)
{
    if (m_bEnded)
        return false;
    if (!m_pFilling)
    {
        m_pFilling = std::make_shared<Run>();
        // The new run gets the previous run's last unit as pre-roll, so its fresh decoder starts
        // with one unit of history.
        if (m_pLastPacket)
        {
            m_pFilling->Preroll = m_pLastPacket;
            m_pLastPacket = nullptr;
        }
    }
    AVPacket* own = av_packet_alloc();
    if (!own)
        return false;
    // The caller's packet is left empty; the pool owns the data from here.
    av_packet_move_ref(own, packet);
    m_pFilling->Packets.push_back(own);
    // A run is queued once it holds m_nRunUnits packets; with a run size of 64, every 64th packet
    // queues one.
    if (m_pFilling->Packets.size() >= m_nRunUnits)
        QueueRun();
    return true;
}

void AACUnitPool::EndOfInput()
{
    if (m_bEnded)
        return;
    if (!m_pFilling)
        m_pFilling = std::make_shared<Run>();  // drains the decoder only
    m_pFilling->Last = true;
    QueueRun();
    m_bEnded = true;
}

void AACUnitPool::QueueRun()
{
    // The next run's pre-roll: the last unit of this one. A cut of the start that the
    // demuxer asks for belongs to the stream's start, not to a decoder's pre-roll.
    if (!m_pFilling->Last && !m_pFilling->Packets.empty())
    {
        av_packet_free(&m_pLastPacket);
        m_pLastPacket = av_packet_clone(m_pFilling->Packets.back());
        if (m_pLastPacket)
            av_packet_shrink_side_data(m_pLastPacket, AV_PKT_DATA_SKIP_SAMPLES, 0);
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // m_Work feeds the workers and is popped when a run is taken. m_Order keeps input order
        // for Next, so results come out in order even when a later run finishes first.
        m_Work.push_back(m_pFilling);
        m_Order.push_back(m_pFilling);
    }
    m_pFilling.reset();
    m_WorkReady.notify_one();
}

bool AACUnitPool::Next(Output& out)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;)
    {
        if (m_bUnsafe || m_Order.empty())
            return false;
        const std::shared_ptr<Run> front = m_Order.front();
        // Only the oldest run is waited for; later runs may already be done, but they wait their
        // turn.
        m_RunDone.wait(lock, [&front] { return front->Done; });
        if (front->Unsafe)
        {
            // The flag is sticky: from now on every call of Next returns false.
            m_bUnsafe = true;
            return false;
        }
        if (m_nHandedOut < front->Outputs.size())
        {
            const Run::Decoded& d = front->Outputs[m_nHandedOut++];
            out = Output();
            out.Failed = d.Failed;
            out.Duration = d.Duration;
            if (!d.Failed)
            {
                // These plane pointers point into the run's Bytes through m_Planes. They are valid
                // only until the next call of Next, which may move Bytes to the free list.
                m_Planes.resize(static_cast<size_t>(d.Planes));
                for (int p = 0; p < d.Planes; ++p)
                    m_Planes[static_cast<size_t>(p)] = front->Bytes.data() + d.Offset + static_cast<size_t>(p) * d.PlaneBytes;
                out.Planes = m_Planes.data();
                out.Samples = d.Samples;
                out.SampleRate = d.SampleRate;
                out.Format = d.Format;
                out.Layout = &d.Layout;
                out.Converted = d.Converted;
            }
            return true;
        }
        // The samples handed out before are no longer used.
        m_FreeBuffers.push_back(std::move(front->Bytes));
        m_Order.pop_front();
        m_nHandedOut = 0;
    }
}

std::vector<uint8_t> AACUnitPool::TakeBuffer()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<uint8_t> buffer;
    if (!m_FreeBuffers.empty())
    {
        // The capacity of a returned buffer is reused; clear empties it without freeing.
        buffer.swap(m_FreeBuffers.back());
        m_FreeBuffers.pop_back();
    }
    buffer.clear();
    return buffer;
}

bool AACUnitPool::Unsafe() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_bUnsafe;
}

void AACUnitPool::Worker()
{
    for (;;)
    {
        std::shared_ptr<Run> run;
        {
            std::unique_lock<std::mutex> lock(m_Mutex);
            m_WorkReady.wait(lock, [this] { return m_bStop || !m_Work.empty(); });
            if (m_bStop)
                return;
            run = m_Work.front();
            m_Work.pop_front();
        }
        Decode(*run);
        {
            // The reading thread frees the run (its packets were allocated there).
            std::lock_guard<std::mutex> lock(m_Mutex);
            run->Done = true;
            run.reset();
        }
        m_RunDone.notify_all();
    }
}

void AACUnitPool::Decode(Run& run)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVFrame* frame = av_frame_alloc();
    // Unsafe starts true and is cleared only when the decoder opens. A missing codec, a failed
    // allocation or a failed parameter copy leaves the run unsafe.
    run.Unsafe = true;
    if (ctx && frame && avcodec_parameters_to_context(ctx, m_pParameters) >= 0)
    {
        ctx->pkt_timebase = AVRational{m_nTimeBaseNum, m_nTimeBaseDen};
        run.Unsafe = avcodec_open2(ctx, codec, nullptr) < 0;
    }
    run.Bytes = TakeBuffer();
    // Anything but plain LC at the track's rate (SBR doubles it) carries state further back.
    auto splittable = [&]() {
        return (ctx->profile == FF_PROFILE_AAC_LOW || ctx->profile == FF_PROFILE_UNKNOWN) &&
               frame->sample_rate == m_pParameters->sample_rate;
    };
    // The frame's samples are copied out (or converted) at once, so that the decoder reuses
    // its buffers.
    auto convert = [&](Run::Decoded& d) {
        // The converted form holds two bytes per sample in one plane: 1024 samples take 2048 bytes
        // at Offset.
        const size_t bytes = 2 * static_cast<size_t>(frame->nb_samples);
        run.Bytes.resize(d.Offset + bytes);
        if (!MovieAudioExtraction::ChannelRange(frame->extended_data, frame->format, frame->ch_layout.nb_channels,
                                                frame->nb_samples,
                                                reinterpret_cast<int8_t*>(run.Bytes.data() + d.Offset)))
            return false;
        d.Planes = 1;
        d.PlaneBytes = bytes;
        d.Samples = frame->nb_samples;
        d.Converted = true;
        return true;
    };
    auto keep = [&]() {
        Run::Decoded d;
        const int format = frame->format;
        const int channels = frame->ch_layout.nb_channels;
        const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(format)) != 0;
        const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(format));
        if (bytes <= 0 || channels <= 0 || frame->nb_samples < 0 ||
            av_channel_layout_copy(&d.Layout, &frame->ch_layout) < 0)
            return false;
        d.Offset = run.Bytes.size();
        d.SampleRate = frame->sample_rate;
        d.Format = format;
        if (m_bToLevels)
        {
            const bool ok = convert(d);
            // The result is recorded even when conversion fails; the false return then marks the
            // run unsafe in receive.
            run.Outputs.push_back(d);
            return ok;
        }
        // Planar formats give one plane per channel, packed ones a single plane of all channels.
        // Planar float stereo of 1024 samples gives 2 planes of 4096 bytes; packed 16-bit stereo
        // gives 1 plane of 4096 bytes.
        d.Planes = planar ? channels : 1;
        d.PlaneBytes = static_cast<size_t>(frame->nb_samples) * static_cast<size_t>(bytes) *
                       static_cast<size_t>(planar ? 1 : channels);
        d.Samples = frame->nb_samples;
        run.Bytes.resize(d.Offset + d.PlaneBytes * static_cast<size_t>(d.Planes));
        for (int p = 0; p < d.Planes; ++p)
            std::memcpy(run.Bytes.data() + d.Offset + static_cast<size_t>(p) * d.PlaneBytes, frame->extended_data[p],
                        d.PlaneBytes);
        run.Outputs.push_back(d);
        return true;
    };
    auto receive = [&](bool keeps) {
        while (!run.Unsafe && avcodec_receive_frame(ctx, frame) >= 0)
        {
            // Every frame is checked, including pre-roll frames, which are otherwise dropped.
            run.Unsafe = !splittable() || (keeps && !keep());
            av_frame_unref(frame);
        }
    };
    if (!run.Unsafe && run.Preroll && avcodec_send_packet(ctx, run.Preroll) >= 0)
        receive(false);
    for (AVPacket* packet : run.Packets)
    {
        if (run.Unsafe)
            break;
        const int64_t duration = packet->duration;
        const int r = avcodec_send_packet(ctx, packet);  // freed with the run, on the reading thread
        // A send failure other than EAGAIN becomes a Failed output carrying the packet's duration,
        // so the consumer can keep time, and decoding goes on with the next packet. EAGAIN falls
        // through to receive.
        if (r < 0 && r != AVERROR(EAGAIN))
        {
            Run::Decoded d;
            d.Failed = true;
            d.Duration = duration;
            run.Outputs.push_back(d);
            continue;
        }
        receive(true);
    }
    // Only the last run sends the null packet, which drains the frames the decoder still holds.
    if (!run.Unsafe && run.Last && avcodec_send_packet(ctx, nullptr) >= 0)
        receive(true);
    // The profile is checked once more after decoding, when the decoder has had packets to report
    // it from.
    if (!run.Unsafe && ctx->profile != FF_PROFILE_AAC_LOW && ctx->profile != FF_PROFILE_UNKNOWN)
        run.Unsafe = true;
    // Frame and context are freed on every path, including when the decoder failed to open.
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
}
