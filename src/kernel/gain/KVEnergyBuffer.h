// Sliding window over the last few GraphSamples that gives a level only enough of them reach.
#pragma once

#include <cstdint>
#include <list>

#include "base/GraphSample.h"

/// A robust peak: CurrentLevel is the highest Max (lowest Min) that at least the energy limit's
/// number of samples in the window reach, so peaks shorter than the limit do not count.
/// Holds copies of the samples; levels 0..255 with 128 as the zero line.
class KVEnergyBuffer
{
public:
    /// An empty window of 10 samples with a limit of 5.
    KVEnergyBuffer();

    /// Window length in samples; negative values are ignored.
    void SetAnalyzeSampleCount(int count);
    /// How many samples must reach a level; negative values are ignored.
    void SetEnergyLimit(int limit);
    /// Appends a sample, first dropping the oldest when the window is full.
    void Add(const GraphSample& sample);
    /// The window's level: {128, 128} where no level qualifies; {0, 255} for a limit of 0.
    GraphSample CurrentLevel() const;

private:
    int32_t m_nEnergyLimit;
    int32_t m_nAnalyzeSampleCount;
    std::list<GraphSample> m_Samples;
};
