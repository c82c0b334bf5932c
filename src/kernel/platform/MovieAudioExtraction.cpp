// AAC decoding with libavcodec into the 8-bit levels of the lowest and highest channel at
// 44100 Hz, through libswresample only for a change of rate.
#include "kernel/platform/MovieAudioExtraction.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
}

#include "kernel/platform/AACSource.h"
#include "kernel/platform/AACUnitPool.h"

namespace
{
constexpr int64_t kFrameSamples = 1024;  // samples per AAC access unit

// The signed 8-bit level of a float sample (full scale 1.0): its 8 high bits, rounded and
// clipped, as a conversion to 8-bit PCM gives them. (Shifted by 256 while it is truncated, so
// that the truncation rounds down.)
inline int Level(float v)
{
    // Scaling by 128 puts a sample's 8 high bits in the integer part and adding 0.5 rounds it. The
    // clamp to [128, 383] keeps the result in -128..127. For example, v = 0.5 gives 320.5,
    // truncated to 320, level 64; v = -1.0 gives 128.5, level -128; v = 1.0 gives 384.5, clipped
    // to 383, level 127.
    const float shifted = std::min(383.0f, std::max(128.0f, v * 128.0f + 256.5f));
    return static_cast<int>(shifted) - 256;
}

// ChannelRange of planar float stereo, four sample frames at a time where the processor
// has SSE2; the same levels as Level.
void StereoRange(const float* left, const float* right, int samples, int8_t* out)
{
    // Left at the first frame the vector loop did not reach, so the scalar loop below finishes the
    // last zero to three frames, or all of them without SSE2.
    int i = 0;
#ifdef __SSE2__
    const __m128 scale = _mm_set1_ps(128.0f);
    const __m128 offset = _mm_set1_ps(256.5f);
    const __m128 low = _mm_set1_ps(128.0f);
    const __m128 high = _mm_set1_ps(383.0f);
    const __m128i shift = _mm_set1_epi32(256);
    auto level = [&](__m128 v) {
        v = _mm_min_ps(high, _mm_max_ps(low, _mm_add_ps(_mm_mul_ps(v, scale), offset)));
        return _mm_sub_epi32(_mm_cvttps_epi32(v), shift);
    };
    // Each pass takes frames i..i+3 of both planes and writes their eight level bytes at out + 2i.
    // The loads are unaligned, so the planes need no particular alignment.
    for (; i + 4 <= samples; i += 4)
    {
        const __m128 l = _mm_loadu_ps(left + i);
        const __m128 r = _mm_loadu_ps(right + i);
        // Taking the per-frame minimum and maximum before the level gives the same result as
        // taking levels first, since Level never decreases as its sample grows.
        const __m128i lo = level(_mm_min_ps(l, r));
        const __m128i hi = level(_mm_max_ps(l, r));
        // lo0 hi0 lo1 hi1 | lo2 hi2 lo3 hi3, narrowed to eight bytes.
        const __m128i pairs = _mm_packs_epi32(_mm_unpacklo_epi32(lo, hi), _mm_unpackhi_epi32(lo, hi));
        // The values are already in -128..127, so neither saturating pack changes them. Only the
        // low eight bytes of the 16 are stored: the second operand merely fills the upper half.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi16(pairs, pairs));
    }
#endif
    for (; i < samples; ++i)
    {
        out[2 * i] = static_cast<int8_t>(Level(std::min(left[i], right[i])));
        out[2 * i + 1] = static_cast<int8_t>(Level(std::max(left[i], right[i])));
    }
}

// The same of a signed 16-bit sample.
inline int Level(int16_t v)
{
    // Adding 128 before dropping the low 8 bits rounds to the nearest level (300 gives 428 >> 8 =
    // 1). The min clips the top, where 32767 would give 128.
    return std::min(127, (v + 128) >> 8);
}

// ChannelRange for one sample type; `planar`: one plane per channel. The lowest and highest
// sample of a frame give its levels (the level of a sample grows with it).
template <class T>
void RangeOf(const uint8_t* const* planes, bool planar, int channels, int samples, int8_t* out)
{
    // Only planar float stereo takes the SSE2 path; every other layout and type goes through the
    // generic per-channel loop below.
    if (std::is_same<T, float>::value && planar && channels == 2)
    {
        StereoRange(reinterpret_cast<const float*>(planes[0]), reinterpret_cast<const float*>(planes[1]), samples,
                    out);
        return;
    }
    auto at = [&](int c, int i) {
        // The packed index is computed in ptrdiff_t, so i * channels cannot overflow int on long
        // frames.
        return planar ? reinterpret_cast<const T*>(planes[c])[i]
                      : reinterpret_cast<const T*>(planes[0])[static_cast<ptrdiff_t>(i) * channels + c];
    };
    for (int i = 0; i < samples; ++i)
    {
        T lo = at(0, i), hi = lo;
        for (int c = 1; c < channels; ++c)
        {
            lo = std::min(lo, at(c, i));
            hi = std::max(hi, at(c, i));
        }
        out[2 * i] = static_cast<int8_t>(Level(lo));
        out[2 * i + 1] = static_cast<int8_t>(Level(hi));
    }
}
}  // namespace

MovieAudioExtraction::MovieAudioExtraction() {}

MovieAudioExtraction::~MovieAudioExtraction() { End(); }

void MovieAudioExtraction::End()
{
    // End can run on an object already released, as Begin and the destructor both do. Each pointer
    // is checked, and the libav free functions reset it to null. The resampler's rate, format and
    // channel fields are left as they are; they are only compared while m_pResampler is set.
    m_pPool.reset();
    m_nThreads = 1;
    m_bNeedsOneThread = false;
    if (m_pResampler)
        swr_free(&m_pResampler);
    if (m_pDecoder)
        avcodec_free_context(&m_pDecoder);
    if (m_pInput)
        avformat_close_input(&m_pInput);
    if (m_pPacket)
        av_packet_free(&m_pPacket);
    if (m_pFrame)
        av_frame_free(&m_pFrame);
    m_nStream = -1;
    m_bInputDone = m_bFlushed = false;
    m_Pending.clear();
    m_nPendingPos = 0;
    m_nDecodedFrames = 0;
    m_nFailedPackets = 0;
    m_nSourceLimit = -1;
    m_nSourceDecoded = 0;
}

bool MovieAudioExtraction::Begin(const std::wstring& path, int threads, int runUnits)
{
    // Starting with End means a second Begin first releases the previous file, decoders and
    // pending levels.
    End();
    bool adts = false;
    if (!AACSource::Open(path, m_pInput, m_nStream, adts))
        return false;
    AVCodecParameters* par = m_pInput->streams[m_nStream]->codecpar;

    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    m_pDecoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    m_pPacket = av_packet_alloc();
    m_pFrame = av_frame_alloc();
    AVStream* st = m_pInput->streams[m_nStream];
    // Any failed allocation releases what was already made, so a failed Begin leaves the object as
    // End leaves it.
    if (!m_pDecoder || !m_pPacket || !m_pFrame || avcodec_parameters_to_context(m_pDecoder, par) < 0)
    {
        End();
        return false;
    }
    // Set before avcodec_open2, so the decoder reads packet times in the stream's own time base.
    m_pDecoder->pkt_timebase = st->time_base;
    if (avcodec_open2(m_pDecoder, codec, nullptr) < 0)
    {
        End();
        return false;
    }
    m_nSourceRate = par->sample_rate;
    m_nSourceChannels = par->ch_layout.nb_channels;
    // An MP4 track states its presented duration (edit list, ISO/IEC 14496-12 8.6.6): the
    // decoded samples are cut there, as the priming before it is skipped by the decoder.
    if (!adts && st->duration > 0 && st->time_base.num > 0)
        m_nSourceLimit = st->duration;
    // Main profile's prediction and long-term prediction reach back further than a unit.
    const bool splittable = m_pDecoder->profile == FF_PROFILE_AAC_LOW || m_pDecoder->profile == FF_PROFILE_UNKNOWN;
    // When AACUnitPool::Start fails, the pool is dropped and Refill uses the single decoder.
    // DecodeThreads then reports 1 even though m_nThreads is set.
    if (threads > 1 && splittable)
    {
        // Without a change of rate the levels need no conversion that keeps state from one
        // frame to the next: the decoders take the levels of their frames themselves.
        m_pPool.reset(new AACUnitPool(par, st->time_base.num, st->time_base.den, threads, runUnits,
                                      par->sample_rate == kOutputRate));
        if (!m_pPool->Start())
            m_pPool.reset();
        m_nThreads = threads;
    }
    return true;
}

bool MovieAudioExtraction::Fill(int8_t* buffer, int frames, int& delivered, bool& complete)
{
    delivered = 0;
    complete = false;
    // A call for zero frames is valid: Refill(0) reads nothing, so the call returns true with
    // delivered 0.
    if (!m_pDecoder || frames < 0 || (frames > 0 && !buffer))
        return false;
    if (!Refill(static_cast<size_t>(frames)))
        return false;
    // Pending bytes come in pairs (lowest, highest), so halving gives whole frames.
    const size_t available = (m_Pending.size() - m_nPendingPos) / 2;
    const size_t n = std::min(available, static_cast<size_t>(frames));
    if (n > 0)
        std::memcpy(buffer, m_Pending.data() + m_nPendingPos, 2 * n);
    m_nPendingPos += 2 * n;
    // Consumed bytes are erased only when they exceed 64 KiB and more than half of the buffer, so
    // the erase cost is spread over many calls. For example, pos 120000 of 200000 bytes: both
    // tests hold, and the 80000 remaining bytes move to the front.
    if (m_nPendingPos > (1u << 16) && m_nPendingPos * 2 > m_Pending.size())
    {
        m_Pending.erase(m_Pending.begin(), m_Pending.begin() + static_cast<std::ptrdiff_t>(m_nPendingPos));
        m_nPendingPos = 0;
    }
    delivered = static_cast<int>(n);
    // Completion is reported only once decoding and the resampler have fully drained and every
    // level has been handed out.
    complete = m_bFlushed && m_nPendingPos == m_Pending.size();
    return true;
}

bool MovieAudioExtraction::Refill(size_t wanted)
{
    if (m_pPool)
        return RefillFromPool(wanted);
    // Packets are decoded until the pending levels cover the request or everything is flushed.
    // Only the last call can therefore return fewer frames than asked for.
    while (m_Pending.size() - m_nPendingPos < 2 * wanted && !m_bFlushed)
    {
        if (m_bInputDone)
        {
            // Drain empties both the decoder and the resampler before m_bFlushed is set, so no
            // samples held inside them are lost.
            if (!Drain())
                return false;
            m_bFlushed = true;
            // A stream of which not one packet decoded is no AAC stream.
            if (m_nDecodedFrames == 0 && m_nFailedPackets > 0)
                return false;
            break;
        }
        int r = av_read_frame(m_pInput, m_pPacket);
        if (r == AVERROR_EOF)
        {
            m_bInputDone = true;
            continue;
        }
        // A read error or a packet the demuxer marks corrupt ends the run with failure, unlike a
        // packet that fails to decode, which becomes silence.
        if (r < 0 || (m_pPacket->flags & AV_PKT_FLAG_CORRUPT))
            return false;  // a broken or truncated file
        if (m_pPacket->stream_index != m_nStream)
        {
            av_packet_unref(m_pPacket);
            continue;
        }
        // The duration is read before av_packet_unref clears the packet, so a packet that fails to
        // decode can still be replaced by silence of its length.
        const int64_t duration = m_pPacket->duration;
        r = avcodec_send_packet(m_pDecoder, m_pPacket);
        av_packet_unref(m_pPacket);
        if (r < 0 && r != AVERROR(EAGAIN))
        {
            AppendFailedPacket(duration);
            continue;
        }
        // One packet may give no frame or several; frames are taken until the decoder reports it
        // needs input (EAGAIN) or has none.
        for (;;)
        {
            r = avcodec_receive_frame(m_pDecoder, m_pFrame);
            if (r < 0)
                break;
            ++m_nDecodedFrames;
            bool ok = Convert(m_pFrame);
            av_frame_unref(m_pFrame);
            if (!ok)
                return false;
        }
    }
    return true;
}

bool MovieAudioExtraction::ReadPacket()
{
    for (;;)
    {
        const int r = av_read_frame(m_pInput, m_pPacket);
        if (r == AVERROR_EOF)
        {
            m_bInputDone = true;
            // The pool is told the input has ended, so it can finish its last, shorter run.
            m_pPool->EndOfInput();
            return true;
        }
        if (r < 0 || (m_pPacket->flags & AV_PKT_FLAG_CORRUPT))
            return false;  // a broken or truncated file
        // Packets of other streams are skipped. The loop returns after one packet of the track, or
        // at the end of input.
        if (m_pPacket->stream_index == m_nStream)
        {
            const bool added = m_pPool->AddPacket(m_pPacket);
            av_packet_unref(m_pPacket);
            return added;
        }
        av_packet_unref(m_pPacket);
    }
}

bool MovieAudioExtraction::RefillFromPool(size_t wanted)
{
    // The same steps as the single decoder's, over the pool's outputs in stream order; the
    // packets are read here, ahead of the decoders by a bounded number of runs.
    while (m_Pending.size() - m_nPendingPos < 2 * wanted && !m_bFlushed)
    {
        // Packets are read only while the pool asks for them, so reading stays a bounded number of
        // runs ahead of decoding.
        while (!m_bInputDone && m_pPool->WantsPackets())
            if (!ReadPacket())
                return false;
        AACUnitPool::Output out;
        if (!m_pPool->Next(out))
        {
            // The pool reports that its runs cannot be decoded apart. The caller learns this
            // through NeedsOneThread and begins again with one decoder.
            if (m_pPool->Unsafe())
            {
                m_bNeedsOneThread = true;
                return false;
            }
            // The pool has no output ready yet and more input exists, so the loop goes back to
            // reading packets.
            if (!m_bInputDone)
                continue;
            if (!FlushResampler())
                return false;
            m_bFlushed = true;
            if (m_nDecodedFrames == 0 && m_nFailedPackets > 0)
                return false;
            break;
        }
        if (out.Failed)
        {
            AppendFailedPacket(out.Duration);
            continue;
        }
        ++m_nDecodedFrames;
        // Converted outputs already hold level pairs, so only the presented-duration cut applies.
        // Other outputs go through the same conversion as the single decoder's frames.
        if (out.Converted)
            AppendConverted(out.Planes[0], out.Samples, out.SampleRate);
        else if (!Convert(out.Planes, out.Samples, out.SampleRate, out.Format, *out.Layout))
            return false;
    }
    return true;
}

bool MovieAudioExtraction::Convert(const AVFrame* frame)
{
    return Convert(frame->extended_data, frame->nb_samples, frame->sample_rate, frame->format, frame->ch_layout);
}

SwrContext* MovieAudioExtraction::NewRateConverter(const AVChannelLayout& layout, int format, int rate)
{
    // Zero-initialised, so av_channel_layout_copy has nothing stale to free in the destination.
    AVChannelLayout in = {};  // the copy frees what the destination holds first
    // A layout of unspecified order, or none at all, is replaced by the default layout for its
    // channel count, with at least one channel.
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || layout.nb_channels <= 0)
        av_channel_layout_default(&in, std::max(1, layout.nb_channels));
    else if (av_channel_layout_copy(&in, &layout) < 0)
        return nullptr;
    SwrContext* swr = nullptr;
    // The same layout on both sides keeps every channel. Only the sample format (to planar float)
    // and the rate (to 44100) change.
    const int r = swr_alloc_set_opts2(&swr, &in, AV_SAMPLE_FMT_FLTP, kOutputRate, &in,
                                      static_cast<AVSampleFormat>(format), rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    // swr_free sets swr back to null, so any failure returns null.
    if (r < 0 || swr_init(swr) < 0)
        swr_free(&swr);
    return swr;
}

int MovieAudioExtraction::TakeSamples(int samples, int rate)
{
    if (m_nSourceLimit >= 0)
    {
        const AVRational tb = m_pInput->streams[m_nStream]->time_base;
        // The presented duration is in the stream's time base and is rescaled to samples at the
        // decoder's rate. With time base 1/44100, a duration of 441000 and rate 44100, the limit
        // is 441000 samples.
        const int64_t limit = av_rescale(m_nSourceLimit, int64_t(rate) * tb.num, tb.den);
        // Continuing that example: with 440500 samples already counted, a 1024-sample frame yields
        // 500 samples, and every later frame yields 0.
        samples = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(samples, limit - m_nSourceDecoded)));
    }
    m_nSourceDecoded += samples;
    return samples;
}

bool MovieAudioExtraction::ChannelRange(const uint8_t* const* planes, int format, int channels, int samples,
                                        int8_t* out)
{
    // Checked first, so no format writes anything for zero or negative channels or negative
    // samples.
    if (channels <= 0 || samples < 0)
        return false;
    switch (format)
    {
    case AV_SAMPLE_FMT_FLTP: RangeOf<float>(planes, true, channels, samples, out); return true;
    case AV_SAMPLE_FMT_FLT: RangeOf<float>(planes, false, channels, samples, out); return true;
    case AV_SAMPLE_FMT_S16P: RangeOf<int16_t>(planes, true, channels, samples, out); return true;
    case AV_SAMPLE_FMT_S16: RangeOf<int16_t>(planes, false, channels, samples, out); return true;
    // Any other format, such as 32-bit integer or double, returns false; Convert then goes through
    // the rate converter, which outputs planar float.
    default: return false;
    }
}

void MovieAudioExtraction::AppendConverted(const uint8_t* levels, int samples, int rate)
{
    samples = TakeSamples(samples, rate);
    if (samples <= 0)
        return;
    m_Pending.insert(m_Pending.end(), reinterpret_cast<const int8_t*>(levels),
                     reinterpret_cast<const int8_t*>(levels) + 2 * samples);
}

bool MovieAudioExtraction::AppendLevels(const uint8_t* const* planes, int samples, int format, int channels)
{
    const size_t old = m_Pending.size();
    // The levels are written straight into the grown tail. When the format is refused, the tail is
    // cut back below, leaving m_Pending as it was.
    m_Pending.resize(old + 2 * static_cast<size_t>(samples));
    if (ChannelRange(planes, format, channels, samples, m_Pending.data() + old))
        return true;
    m_Pending.resize(old);
    return false;
}

bool MovieAudioExtraction::Convert(const uint8_t* const* planes, int samples, int rate, int format,
                                   const AVChannelLayout& layout)
{
    samples = TakeSamples(samples, rate);
    if (samples <= 0)
        return true;

    // A change of rate, format or channel count in mid-stream needs a new converter.
    const bool changed = m_pResampler && (rate != m_nResamplerRate || format != m_nResamplerFormat ||
                                          layout.nb_channels != m_nResamplerChannels);
    if (changed)
    {
        // The old converter's buffered samples are appended first, so they stay ahead of the
        // samples of the new parameters.
        if (!FlushResampler())
            return false;
        swr_free(&m_pResampler);
    }
    // At the output rate the decoder's samples give the levels straight away.
    if (rate == kOutputRate && !m_pResampler && AppendLevels(planes, samples, format, layout.nb_channels))
        return true;
    // Reached for rates other than 44100, for a format ChannelRange refuses, or while a converter
    // already exists for the same parameters.
    if (!m_pResampler)
    {
        m_pResampler = NewRateConverter(layout, format, rate);
        if (!m_pResampler)
            return false;
        m_nResamplerRate = rate;
        m_nResamplerFormat = format;
        m_nResamplerChannels = layout.nb_channels;
    }
    return Resample(planes, samples);
}

bool MovieAudioExtraction::Resample(const uint8_t* const* in, int samples)
{
    // The returned count is an upper bound on the output for `samples` more input frames plus what
    // the converter still holds.
    const int capacity = swr_get_out_samples(m_pResampler, samples);
    if (capacity < 0)
        return false;
    const int channels = std::max(1, m_nResamplerChannels);
    // The planes are kept between calls and grow as needed. At least one element per plane keeps
    // data() usable even when capacity is 0.
    m_Resampled.resize(static_cast<size_t>(channels));
    std::vector<uint8_t*> out(static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
    {
        m_Resampled[static_cast<size_t>(c)].resize(static_cast<size_t>(std::max(capacity, 1)));
        out[static_cast<size_t>(c)] = reinterpret_cast<uint8_t*>(m_Resampled[static_cast<size_t>(c)].data());
    }
    const int got = swr_convert(m_pResampler, out.data(), capacity, const_cast<const uint8_t**>(in), samples);
    if (got < 0)
        return false;
    // The converter's output is always planar float, so ChannelRange takes it without another
    // conversion.
    if (got > 0 && !AppendLevels(out.data(), got, AV_SAMPLE_FMT_FLTP, channels))
        return false;
    return true;
}

bool MovieAudioExtraction::Drain()
{
    // A null packet puts the decoder into draining, which hands out the frames it still holds.
    // Even when that is refused, the resampler is still flushed.
    if (avcodec_send_packet(m_pDecoder, nullptr) >= 0)
    {
        while (avcodec_receive_frame(m_pDecoder, m_pFrame) >= 0)
        {
            ++m_nDecodedFrames;
            bool ok = Convert(m_pFrame);
            av_frame_unref(m_pFrame);
            if (!ok)
                return false;
        }
    }
    return FlushResampler();
}

bool MovieAudioExtraction::FlushResampler()
{
    if (!m_pResampler)
        return true;
    for (;;)
    {
        // This asks how much output the converter would give with no further input; zero or less
        // means it holds nothing more.
        if (swr_get_out_samples(m_pResampler, 0) <= 0)
            return true;
        const size_t before = m_Pending.size();
        if (!Resample(nullptr, 0))
            return false;
        // A call that appends nothing ends the loop, even if the converter keeps reporting pending
        // output.
        if (m_Pending.size() == before)
            return true;
    }
}

void MovieAudioExtraction::AppendFailedPacket(int64_t duration)
{
    ++m_nFailedPackets;
    const AVRational tb = m_pInput->streams[m_nStream]->time_base;
    // A known duration is rescaled from the stream's time base to 44100 Hz. Without one, a packet
    // is taken as 1024 source samples: at 48000 Hz, 1024 × 44100 / 48000 = 940.8, rounded to 941
    // frames.
    AppendSilence(duration > 0 ? av_rescale_q(duration, tb, AVRational{1, kOutputRate})
                               : av_rescale(kFrameSamples, kOutputRate, m_nSourceRate));
}

void MovieAudioExtraction::AppendSilence(int64_t frames)
{
    // Each silent frame is two zero bytes, level 0 for both the lowest and the highest channel.
    if (frames > 0)
        m_Pending.insert(m_Pending.end(), 2 * static_cast<size_t>(frames), int8_t(0));
}
