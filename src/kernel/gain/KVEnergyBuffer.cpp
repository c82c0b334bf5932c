// The energy window behind the selection headroom.
#include "kernel/gain/KVEnergyBuffer.h"

KVEnergyBuffer::KVEnergyBuffer() : m_nEnergyLimit(5), m_nAnalyzeSampleCount(10) {}

void KVEnergyBuffer::SetAnalyzeSampleCount(int count)
{
    if (count >= 0)
        m_nAnalyzeSampleCount = count;
}

void KVEnergyBuffer::SetEnergyLimit(int limit)
{
    if (limit >= 0)
        m_nEnergyLimit = limit;
}

void KVEnergyBuffer::Add(const GraphSample& sample)
{
    if (static_cast<int32_t>(m_Samples.size()) >= m_nAnalyzeSampleCount && !m_Samples.empty())
        m_Samples.pop_front();
    m_Samples.push_back(sample);
}

GraphSample KVEnergyBuffer::CurrentLevel() const
{
    // Counting how many samples reach each level: the highest level with at least the limit's
    // count of samples at or above it is the window's Max, likewise downward for Min.
    int reachMax[256] = {0};
    int reachMin[256] = {0};
    for (const GraphSample& s : m_Samples)
    {
        ++reachMax[s.Max];
        ++reachMin[s.Min];
    }
    GraphSample level = kFillerSample;
    int count = 0;
    for (int i = 255; i >= 129; --i)
    {
        count += reachMax[i];
        if (count >= m_nEnergyLimit)
        {
            level.Max = static_cast<uint8_t>(i);
            break;
        }
    }
    count = 0;
    for (int j = 0; j <= 127; ++j)
    {
        count += reachMin[j];
        if (count >= m_nEnergyLimit)
        {
            level.Min = static_cast<uint8_t>(j);
            break;
        }
    }
    return level;
}
