// Extraction of an AAC source's predecoded data in chunks of 4096 sample frames.
#include "kernel/platform/AudioExtractor.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "kernel/platform/MovieAudioExtraction.h"

namespace
{
// Incremented only by counted extractions, so the one-decoder retry of an unsplittable stream adds
// nothing and each EtractAudioFromFile call that opens its file counts once.
int g_nExtractionRuns = 0;
}

AudioExtractor::AudioExtractor() : m_nFileSampleRate(44100), m_nFileChannelCount(2) {}

bool AudioExtractor::EtractAudioFromFile(const std::wstring& path)
{
    return EtractAudioFromFile(path, MovieAudioExtraction::kDecodeThreads, MovieAudioExtraction::kRunUnits);
}

bool AudioExtractor::EtractAudioFromFile(const std::wstring& path, int threads, int runUnits)
{
    const Result r = Extract(path, threads, runUnits, true);
    // The failed first try has already cut m_Samples back to its old size, so the retry on one
    // decoder appends to the data as it was.
    if (r == Result::NeedsOneThread)
        return Extract(path, 1, runUnits, false) == Result::Done;
    return r == Result::Done;
}

AudioExtractor::Result AudioExtractor::Extract(const std::wstring& path, int threads, int runUnits, bool count)
{
    MovieAudioExtraction extraction;
    if (!extraction.Begin(path, threads, runUnits))
        return Result::Failed;
    if (count)
        ++g_nExtractionRuns;

    // Every fill asks for a whole chunk; the extraction hands out whole chunks until the
    // last, so only the final remainder of fewer than 1024 frames adds no GraphSample.
    const size_t before = m_Samples.size();
    // Cuts the predecoded data back to its size before this extraction, so a failure appends
    // nothing; NeedsOneThread tells the caller to retry on one decoder.
    auto fail = [&]() {
        m_Samples.resize(before);
        return extraction.NeedsOneThread() ? Result::NeedsOneThread : Result::Failed;
    };
    // One (lowest, highest) byte pair per sample frame.
    std::vector<int8_t> buffer(2 * kFillFrames);
    GraphSampleVector chunk;
    for (;;)
    {
        int delivered = 0;
        bool complete = false;
        if (!extraction.Fill(buffer.data(), kFillFrames, delivered, complete))
            return fail();
        // A whole chunk of 4096 frames gives 4 GraphSamples. A final 2500 frames gives count 2 and
        // shares of 1250, so the 452 extra frames are folded in, not dropped. Under 1024 frames,
        // count is 0 and nothing is added.
        if (CreateRangeSamples(buffer.data(), delivered, chunk, delivered / kFramesPerSample))
            m_Samples.insert(m_Samples.end(), chunk.begin(), chunk.end());
        if (complete)
            break;
        if (delivered == 0)
            return fail();  // no progress without completion: never loop for ever
    }
    // Recorded only after success, so a failed extraction keeps the previous rate and channel
    // count.
    m_nFileSampleRate = extraction.SourceSampleRate();
    m_nFileChannelCount = extraction.SourceChannelCount();
    m_nDecodeThreads = extraction.DecodeThreads();
    return Result::Done;
}

bool AudioExtractor::CreateSamples(const int8_t* data, int length, GraphSampleVector& out, int count)
{
    if (length <= 0 || !data)
        return false;
    // Low and high read the same byte, so each share's Min and Max are its lowest and highest
    // sample.
    return Condense([data](int i) { return data[i]; }, [data](int i) { return data[i]; }, length, out, count);
}

bool AudioExtractor::CreateRangeSamples(const int8_t* ranges, int length, GraphSampleVector& out, int count)
{
    if (length <= 0 || !ranges)
        return false;
    return Condense([ranges](int i) { return ranges[2 * i]; }, [ranges](int i) { return ranges[2 * i + 1]; },
                    length, out, count);
}

template <class Low, class High>
bool AudioExtractor::Condense(Low low, High high, int length, GraphSampleVector& out, int count)
{
    out.clear();
    if (count > 0 && length % count == 0)
    {
        // Equal shares of whole bytes: each GraphSample is its share's lowest and highest
        // level, which is what the general walk below gives for them.
        const int share = length / count;
        for (int k = 0; k < count; ++k)
        {
            const int first = k * share;
            int8_t lo = low(first), hi = high(first);
            for (int i = first + 1; i < first + share; ++i)
            {
                lo = std::min(lo, low(i));
                hi = std::max(hi, high(i));
            }
            // Adding 128 maps the signed range -128..127 onto 0..255; for example, -128 becomes 0.
            out.push_back(GraphSample{static_cast<uint8_t>(lo + 128), static_cast<uint8_t>(hi + 128), 0, 0, 0});
        }
        return true;
    }
    // With count 0 the step is infinite, so no share is ever closed and the final push below is
    // skipped: `out` stays empty and true is returned.
    const double step = count > 0 ? static_cast<double>(length) / count : std::numeric_limits<double>::infinity();
    double next = step;
    auto levelLow = [&low](int i) { return static_cast<uint8_t>(low(i) + 128); };
    auto levelHigh = [&high](int i) { return static_cast<uint8_t>(high(i) + 128); };
    uint8_t lo = levelLow(0), hi = levelHigh(0);
    size_t appended = 0;
    for (int i = 0; i < length; ++i)
    {
        const uint8_t l = levelLow(i);
        const uint8_t h = levelHigh(i);
        // Frame i opens a new share once it reaches the next fractional boundary. For example,
        // with length 10 and count 3, the step is 3.33, so the shares are frames 0–3, 4–6 and 7–9.
        if (i >= next)
        {
            out.push_back(GraphSample{lo, hi, 0, 0, 0});
            ++appended;
            next = static_cast<double>(appended + 1) * step;
            lo = l;
            hi = h;
        }
        hi = std::max(hi, h);
        lo = std::min(lo, l);
    }
    // The loop closes at most count - 1 shares, because the last boundary equals length; this adds
    // the share still open.
    if (out.size() < static_cast<size_t>(std::max(count, 0)))
        out.push_back(GraphSample{lo, hi, 0, 0, 0});
    return true;
}

int AudioExtractor::GetFileDuration() const { return DurationOfSamples(m_Samples.size()); }

int AudioExtractor::DurationOfSamples(size_t count)
{
    // For example, 100 GraphSamples give 2321.995…, truncated to 2321 ms.
    return static_cast<int>(static_cast<double>(count) * kSampleSeconds * 1000.0);
}

bool AudioExtractor::PredictSampleCount(int64_t sourceSamples, int sourceRate, size_t& count)
{
    // The cap keeps sourceSamples × 44100 well inside int64.
    if (sourceSamples < 0 || sourceRate <= 0 || sourceSamples > (INT64_C(1) << 40))
        return false;
    const int64_t product = sourceSamples * MovieAudioExtraction::kOutputRate;
    const int64_t low = product / sourceRate;
    const bool exact = product % sourceRate == 0;
    // The resampler's rounding is not a closed formula; below a frame it even drops samples.
    if (!exact && (sourceSamples < kFramesPerSample || low / kFramesPerSample != (low + 1) / kFramesPerSample))
        return false;
    // For example, 96000 samples at 48000 Hz is exact: 88200 frames, so the count is 86. For 50000
    // samples at 48000 Hz, low is 45937 and low + 1 is 45938, and both give 44.
    count = static_cast<size_t>(low / kFramesPerSample);
    return true;
}

int AudioExtractor::ExtractionRuns() { return g_nExtractionRuns; }

const GraphSample* AudioExtractor::GetSampleByIndex(int index) const
{
    if (m_Samples.empty())
        return &kFillerSample;
    if (static_cast<unsigned>(index) >= m_Samples.size())
        return &m_Samples.back();
    return &m_Samples[static_cast<size_t>(index)];
}
