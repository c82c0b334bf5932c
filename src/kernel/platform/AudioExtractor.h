// Predecoded data of an AAC source: the whole sound track decoded once into the 8-bit levels
// of its lowest and highest channel at 44100 Hz, condensed into one GraphSample per 1024
// sample frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/GraphSample.h"

class AudioExtractor
{
public:
    /// Sample frames at 44100 Hz per GraphSample.
    static const int kFramesPerSample = 1024;
    /// Sample frames asked for by each fill (one chunk of the extraction).
    static const int kFillFrames = 4096;
    /// Seconds covered by one GraphSample.
    static constexpr double kSampleSeconds = 0.023219954648526078;

    AudioExtractor();

    /// Decodes the file and appends its GraphSamples to the predecoded data; records the
    /// source's sample rate and channel count. False when the file cannot be opened or read
    /// (the predecoded data is then as it was). (The name is spelled as in the platform code
    /// this follows.)
    bool EtractAudioFromFile(const std::wstring& path);
    /// The same on `threads` decoders in runs of `runUnits` access units where the stream
    /// allows it (MovieAudioExtraction::Begin); the predecoded data is the same either way,
    /// but where the stream uses perceptual noise substitution (see AACUnitPool).
    bool EtractAudioFromFile(const std::wstring& path, int threads, int runUnits);
    /// Decoders the last successful extraction ran on (0 before one).
    int GetDecodeThreads() const { return m_nDecodeThreads; }

    /// Condenses `length` signed 8-bit samples at `data` into `count` GraphSamples over equal
    /// shares (levels are sample + 128), replacing the contents of `out`. False (and `out`
    /// untouched) when length is 0 or less.
    static bool CreateSamples(const int8_t* data, int length, GraphSampleVector& out, int count);
    /// The same over `length` sample frames given as (lowest, highest) pairs of signed 8-bit
    /// levels, as MovieAudioExtraction::Fill hands them out: each GraphSample's Min is the
    /// lowest of its share's lows, its Max the highest of their highs.
    static bool CreateRangeSamples(const int8_t* ranges, int length, GraphSampleVector& out, int count);

    int GetFileSampleRate() const { return m_nFileSampleRate; }
    int GetFileChannelCount() const { return m_nFileChannelCount; }
    int GetSampleCount() const { return static_cast<int>(m_Samples.size()); }
    /// Duration of the predecoded data in ms: DurationOfSamples(GetSampleCount()).
    int GetFileDuration() const;
    /// Duration in ms of `count` GraphSamples: trunc(count x 0.023219954648526078 x 1000.0).
    static int DurationOfSamples(size_t count);
    /// The number of GraphSamples that extracting `sourceSamples` samples at `sourceRate` Hz
    /// yields, when that follows from the numbers alone: the conversion to 44100 Hz gives the
    /// exact product or one of its two neighbours, and they must fall on the same count.
    /// False when they do not (or the input is too short to tell).
    static bool PredictSampleCount(int64_t sourceSamples, int sourceRate, size_t& count);
    /// Extractions begun in this process (every EtractAudioFromFile call that opened its
    /// file), for tests and benchmarks that check a road decodes nothing.
    static int ExtractionRuns();
    /// The element at the index; an index not below the count (a negative one too) gives the
    /// last element, and with no elements at all the zero line kFillerSample.
    const GraphSample* GetSampleByIndex(int index) const;
    /// The predecoded data, owned by the extractor.
    const GraphSampleVector* GetSamples() const { return &m_Samples; }

private:
    enum class Result
    {
        Done,
        Failed,
        NeedsOneThread  ///< nothing appended; the stream cannot be split into runs
    };
    Result Extract(const std::wstring& path, int threads, int runUnits, bool count);
    /// CreateSamples over the levels low(i) and high(i) of sample frame i.
    template <class Low, class High>
    static bool Condense(Low low, High high, int length, GraphSampleVector& out, int count);

    GraphSampleVector m_Samples;
    int m_nDecodeThreads = 0;
    int m_nFileSampleRate;
    int m_nFileChannelCount;
};
