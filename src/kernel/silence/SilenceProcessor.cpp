// The silence run detector and its walk over a document's fragments.
#include "kernel/silence/SilenceProcessor.h"

#include <algorithm>
#include <cmath>

#include "base/IFormatController.h"

namespace
{
// Sample length used for a fragment whose source gives none.
const double kFallbackSampleMs = 10.0;
// Below this, a time in ms computed from sample counts is taken as the whole ms it misses.
const double kRoundingSlackMs = 1e-6;
}  // namespace

SilenceProcessor::SilenceProcessor()
    : m_nSilenceTail(0), m_nSoundTail(0), m_nTimelinePos(0), m_nQuietTail(0), m_dFirstSound(-1.0)
{
}

int SilenceProcessor::QuietRadius(double levelDb)
{
    return static_cast<int>(std::floor(128.0 * std::pow(10.0, levelDb / 20.0) + 0.5));
}

void SilenceProcessor::CloseOpenSilence(const SilenceSettings& settings, IntervalList& intervals)
{
    if (m_nSilenceTail > 0 && static_cast<double>(m_nSilenceTail - m_nSoundTail) > settings.SilenceDuration)
        intervals.emplace_back(m_nTimelinePos - m_nSilenceTail, m_nSilenceTail - m_nSoundTail);
}

template <class IsLoud>
void SilenceProcessor::Detect(size_t count, IsLoud isLoud, double msPerSample, const SilenceSettings& settings,
                              IntervalList& intervals)
{
    const long none = -1;
    // First samples of the silence and sound runs in this block. A run still open from the
    // blocks before continues from the block's first sample, so that a block boundary
    // (a fragment boundary) changes nothing: a short burst at the start of a block stays
    // inside the silence carried in, as it would inside one block.
    long silenceStart = m_nSilenceTail > 0 ? 0 : none;
    long soundStart = m_nSoundTail > 0 ? 0 : none;
    long quietStart = m_nQuietTail > 0 ? 0 : none;
    bool silenceCarried = silenceStart == 0;
    for (size_t index = 0; index < count; ++index)
    {
        long sample = static_cast<long>(index);
        if (isLoud(index))
        {
            if (m_dFirstSound < 0.0)
                m_dFirstSound = m_nTimelinePos + sample * msPerSample;
            m_nQuietTail = 0;
            quietStart = none;
            if (soundStart == none)
                soundStart = sample;
            if (m_nSoundTail + (sample - soundStart) * msPerSample > settings.SoundDuration)
            {
                // The sound is long enough to end the silence before it. When both runs
                // come from earlier blocks, the silence ended where the sound began there.
                if (silenceStart == none || (silenceCarried && soundStart == 0))
                {
                    CloseOpenSilence(settings, intervals);
                }
                else
                {
                    int len = static_cast<int>((soundStart - silenceStart) * msPerSample + m_nSilenceTail);
                    if (len > settings.SilenceDuration)
                    {
                        // The silence starts at the first ms of its first quiet sample's
                        // stretch, rounded up: a cut there takes the sample its ms falls
                        // into, so that the sound before keeps its last sample whole. Its end
                        // stays rounded down, so that the sound after it starts in the quiet.
                        const double start = m_nTimelinePos + silenceStart * msPerSample - m_nSilenceTail;
                        const int first = static_cast<int>(std::ceil(start - kRoundingSlackMs));
                        const int end = static_cast<int>(start) + len;
                        if (end > first)
                            intervals.emplace_back(first, end - first);
                    }
                }
                m_nSilenceTail = 0;
                silenceStart = none;
                silenceCarried = false;
            }
        }
        else
        {
            if (silenceStart == none)
            {
                silenceStart = sample;
                silenceCarried = false;
            }
            if (quietStart == none)
                quietStart = sample;
            // Only this quiet stretch itself, not the silence run around a short sound before
            // it, ends the sound run: a short word followed by a short pause stays the start
            // of the sound that goes on after the pause.
            if (m_nQuietTail + (sample - quietStart) * msPerSample > settings.SilenceDuration)
            {
                m_nSoundTail = 0;
                soundStart = none;
            }
        }
    }
    long end = static_cast<long>(count);
    if (silenceStart != none)
        m_nSilenceTail = static_cast<int32_t>(m_nSilenceTail + (end - silenceStart) * msPerSample);
    if (soundStart != none)
        m_nSoundTail = static_cast<int32_t>(m_nSoundTail + (end - soundStart) * msPerSample);
    if (quietStart != none)
        m_nQuietTail = static_cast<int32_t>(m_nQuietTail + (end - quietStart) * msPerSample);
}

bool SilenceProcessor::GetSilenceIntervals(const GraphSample* first, const GraphSample* last,
                                           double msPerSample, const SilenceSettings& settings,
                                           IntervalList& intervals)
{
    if (!first || !last || last <= first)
        return true;
    const int r = QuietRadius(settings.SilenceLevel);
    const int lo = 128 - r;
    const int hi = 128 + r;
    Detect(static_cast<size_t>(last - first),
           [first, lo, hi](size_t i) { return first[i].Min < lo || first[i].Max > hi; },
           msPerSample, settings, intervals);
    return true;
}

bool SilenceProcessor::GetSilenceIntervals(const AudioFragmentList& fragments,
                                           const SilenceSettings& settings, IntervalList& intervals)
{
    m_nSilenceTail = 0;
    m_nSoundTail = 0;
    m_nTimelinePos = 0;
    m_nQuietTail = 0;
    m_dFirstSound = -1.0;
    const size_t first = intervals.size();
    for (const AudioFragment& f : fragments)
    {
        IFormatController* ctrlr = f.Ctrlr;
        double x = ctrlr ? ctrlr->GetSampleLength() : 0.0;
        const GraphSampleVector* data = ctrlr ? ctrlr->GetSampleData() : nullptr;
        long n = data ? static_cast<long>(data->size()) : 0;
        long c = x > 0.0 ? static_cast<long>(f.Start / x) : 0;
        if (x > 0.0 && c >= 0 && c < n && f.Length >= 0)
        {
            long b = static_cast<long>(f.Length / x);
            long end = std::min(c + b, n);
            GetSilenceIntervals(data->data() + c, data->data() + end, x, settings, intervals);
            m_nTimelinePos += f.Length;
            // Samples the fragment needs beyond the end of the data count as silence.
            const double beyond = static_cast<double>(std::max(0L, c + b - n)) * x;
            m_nSilenceTail = static_cast<int32_t>(m_nSilenceTail + beyond);
            m_nQuietTail = static_cast<int32_t>(m_nQuietTail + beyond);
        }
        else if (f.Length > 0)
        {
            // No predecoded data for this fragment: its content is unknown, so it is counted
            // as sound, never as silence that could be cut away.
            double ux = x > 0.0 ? x : kFallbackSampleMs;
            size_t b = static_cast<size_t>(f.Length / ux);
            Detect(b, [](size_t) { return true; }, ux, settings, intervals);
            m_nTimelinePos += f.Length;
        }
    }
    CloseOpenSilence(settings, intervals);
    LeaveRoomForParts(fragments, intervals, first);
    return true;
}

void SilenceProcessor::LeaveRoomForParts(const AudioFragmentList& fragments, IntervalList& intervals,
                                         size_t first) const
{
    int64_t length = 0;
    for (const AudioFragment& f : fragments)
        length += std::max(0, f.Length);
    // The fragment that document time `t` lies in (the last one for the end), and `t` as
    // time of its source.
    auto sourceAt = [&fragments](int64_t t, double& sourceMs) -> IFormatController* {
        IFormatController* found = nullptr;
        int64_t pos = 0;
        for (const AudioFragment& f : fragments)
        {
            if (f.Length <= 0)
                continue;
            found = f.Ctrlr;
            sourceMs = static_cast<double>(f.Start + (t - pos));
            pos += f.Length;
            if (t < pos)
                break;
        }
        return found;
    };
    for (size_t i = first; i < intervals.size(); ++i)
    {
        const int64_t start = intervals[i].first;
        const int64_t end = start + intervals[i].second;
        double at = 0.0;
        double keep = 0.0;
        int64_t tail = 0, head = 0;
        // A part ends at the silence's start when a sound lies before it ...
        const bool soundBefore = m_dFirstSound >= 0.0 && m_dFirstSound < start;
        IFormatController* before = soundBefore ? sourceAt(start, at) : nullptr;
        if (before)
        {
            tail = static_cast<int64_t>(std::ceil(before->GetCleanEnd(at) - at - kRoundingSlackMs));
            keep = before->GetFrameLength();
        }
        // ... and one starts at its end when the document goes on after it.
        IFormatController* after = end < length ? sourceAt(end, at) : nullptr;
        if (after)
        {
            head = static_cast<int64_t>(std::ceil(at - after->GetCleanStart(at) - kRoundingSlackMs));
            keep = std::max(keep, after->GetFrameLength());
        }
        // The end of the sound before comes first: it is a frame, and the start after gets
        // what is left, so that its transient lies in the quiet as far as the silence allows.
        const int64_t room = std::max<int64_t>(0, intervals[i].second - static_cast<int64_t>(std::ceil(keep)));
        tail = std::min(std::max<int64_t>(tail, 0), room);
        head = std::min(std::max<int64_t>(head, 0), room - tail);
        intervals[i].first = static_cast<int>(start + tail);
        intervals[i].second = static_cast<int>(end - head - (start + tail));
    }
}
