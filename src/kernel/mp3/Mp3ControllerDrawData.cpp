// MP3 controller: draw data for the waveform, from the predecoded data at coarse zoom and
// by decoding the frames under the view at fine zoom.
#include "kernel/mp3/Mp3Controller.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "decoderstate/Mpg123Decoder.h"
#include "kernel/mp3/PreDecoderMP3.h"

namespace
{
// Above this many ms per column, columns come from the predecoded samples rather than from fresh
// decoding.
constexpr double kCoarseAboveMsPerColumn = 30.0;
// Above this, CreateDecodeFramesList sets the decoder's optimization state to 1.
constexpr double kReducedAboveMsPerColumn = 15.0;
// Frames decoded before the view, or after a short view near the start, and cut off again by
// RemoveExtraData.
constexpr int kExtraFrames = 10;

// Rounds halves upward, so 2.5 becomes 3 and -2.5 becomes -2.
int RoundHalfUp(double x) { return static_cast<int>(std::floor(x + 0.5)); }
}  // namespace

// The coarse path appends exactly columns samples to out; the fine path replaces out through
// CreateSamples.
bool Mp3Controller::GetDrawData(int fromMs, int toMs, GraphSampleList& out, int columns,
                                double msPerColumn)
{
    Lock lock(m_Mutex);
    if (columns == 0)
        return true;
    if (!m_Stream.is_open() || columns < 0)
        return false;
    const double fd = m_FileInfo.FrameDuration;

    if (msPerColumn > kCoarseAboveMsPerColumn)
    {
        const double dx = static_cast<double>(toMs - fromMs) / columns;
        // Milliseconds covered by one predecoded sample.
        const double sampleMs = fd * m_pPreDecoder->GetDecodeStep();
        const int count = m_pPreDecoder->GetSampleCount();
        if (count == 0 || !(sampleMs > 0.0))
        {
            // No predecoded data to show: the zero line.
            out.insert(out.end(), static_cast<size_t>(columns), kFillerSample);
            return true;
        }
        // Positions before the data show its first sample, past it its last.
        auto clamp = [count](double position) {
            if (!(position > 0.0))
                return 0;
            return position >= count ? count - 1 : static_cast<int>(position);
        };
        for (int i = 0; i < columns; ++i)
        {
            const double p0 = (i * dx + fromMs) / sampleMs;
            // Sample positions of the column's edges; for example, dx 100 and sampleMs 26.1 give 0
            // and 3.83, so samples 0 to 2 are merged.
            const double p1 = ((i + 1) * dx + fromMs) / sampleMs;
            const int s0 = clamp(std::trunc(p0));
            const double t1 = std::trunc(p1);
            const GraphSample& first = *m_pPreDecoder->GetSampleByIndex(s0);
            if (std::trunc(p0) == t1)
            {
                out.push_back(first);
                continue;
            }
            uint8_t lo = first.Min;
            uint8_t hi = first.Max;
            // The merge stops at the last sample, however far the view runs past it.
            const int last = t1 > count ? count : static_cast<int>(std::max(t1, 0.0));
            for (int k = s0 + 1; k < last; ++k)
            {
                const GraphSample& s = *m_pPreDecoder->GetSampleByIndex(k);
                lo = std::min(lo, s.Min);
                hi = std::max(hi, s.Max);
            }
            out.push_back(GraphSample{lo, hi, 0, 0, 0});
        }
        return true;
    }

    if (!(fd > 0.0))
        return false;
    // Example: fd 26, fromMs 2600, 100 columns at 10 ms give f0 100, span 38.46, lo 100, hi 139
    // and n 39. That is far enough in for a lead-in, so first is 90 and number is 49.
    const double f0 = fromMs / fd;
    const double span = columns * msPerColumn / fd;
    const double hi = std::ceil(f0 + span);
    const double lo = std::floor(f0);
    const int n = static_cast<int>(hi - lo);
    int first = 0;
    int number = 0;
    bool leadIn = false;
    bool trailing = false;
    // Near the start there is no room for a lead-in; a view shorter than kExtraFrames gets
    // kExtraFrames extra frames after it instead.
    if (f0 < kExtraFrames)
    {
        first = static_cast<int>(f0);
        trailing = span < kExtraFrames;
        number = trailing ? n + kExtraFrames : n;
    }
    else
    {
        first = static_cast<int>(f0 - kExtraFrames);
        number = n + kExtraFrames;
        leadIn = true;
    }
    // The output room (5000 bytes per frame) must stay within an int.
    if (number <= 0 || number > INT32_MAX / 5000)
        return false;
    std::list<int> frames;
    CreateDecodeFramesList(frames, first, number, columns);

    const int outSize = CalculateDecodedDataSize(number);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[static_cast<size_t>(outSize)]);
    if (!leadIn && frames.size() > static_cast<size_t>(kExtraFrames))
    {
        const std::list<int> warmUp(frames.begin(), std::next(frames.begin(), kExtraFrames));
        // The output of this call is overwritten by the full decode below.
        DecodeFrames(buffer.get(), outSize, warmUp, true, m_Informer, m_Stream, m_pMpg123Decoder);
    }
    int size = DecodeFrames(buffer.get(), outSize, frames, true, m_Informer, m_Stream,
                            m_pMpg123Decoder);
    if (size == 0)
        return false;
    // Also trims the parts of the first and last whole frames that lie outside the view: f0 - lo
    // at the front and hi - (f0 + span) at the back.
    RemoveExtraData(buffer.get(), size, number, leadIn, trailing, f0 - lo, hi - span - f0);
    return CreateSamples(buffer.get(), size, out, columns, decoderstate::kLevelChannels);
}

void Mp3Controller::CreateDecodeFramesList(std::list<int>& frames, int first, int number, int count)
{
    if (m_pMpg123Decoder != nullptr && m_pMpg123Decoder->Handle != nullptr && count > 0)
    {
        // Milliseconds per column over the decoded range, truncated; 49 frames of 26 ms over 100
        // columns give 12, so the state is 0.
        const int msPerColumn = static_cast<int>(number * m_FileInfo.FrameDuration / count);
        m_pMpg123Decoder->SetOptimizationState(m_pMpg123Decoder->Handle,
                                               msPerColumn > kReducedAboveMsPerColumn ? 1 : 0);
    }
    for (int i = 0; i < number; ++i)
        frames.push_back(first + i);
}

// perFrame is the decoded sample frames per MPEG frame. For example, 4900 sample frames over 49
// frames give 100, so a lead-in cut removes 1000 sample frames. A cut that is zero, or that would
// remove everything, is skipped.
void Mp3Controller::RemoveExtraData(unsigned char* pcm, int& size, int frames, bool leadIn,
                                    bool trailing, double headFraction, double tailFraction)
{
    if (pcm == nullptr || size <= 0 || frames <= 0)
        return;
    Lock lock(m_Mutex);
    // Cuts are whole sample frames (a byte of every channel), so that the channels keep
    // their places.
    const int channels = decoderstate::kLevelChannels;
    const double perFrame = static_cast<double>(size / channels) / frames;
    auto dropFront = [&](int cut) {
        cut *= channels;
        if (cut > 0 && cut < size)
        {
            // The kept bytes overlap their new place, hence memmove.
            std::memmove(pcm, pcm + cut, static_cast<size_t>(size - cut));
            size -= cut;
        }
    };
    auto dropBack = [&](int cut) {
        cut *= channels;
        if (cut > 0 && cut < size)
            size -= cut;
    };
    if (leadIn)
        dropFront(RoundHalfUp(kExtraFrames * perFrame));
    if (trailing)
        dropBack(RoundHalfUp(kExtraFrames * perFrame));
    if (headFraction > 0)
        dropFront(RoundHalfUp(headFraction * perFrame));
    if (tailFraction > 0)
        dropBack(RoundHalfUp(tailFraction * perFrame));
}
