// One element of draw data and of predecoded data.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

/// Levels are unsigned 8-bit with 128 as the zero line. Stored without padding.
struct GraphSample
{
    uint8_t Min;       ///< lowest level of the stretch
    uint8_t Max;       ///< highest level of the stretch
    uint8_t Reserved1; ///< written as 0, read by nothing
    uint8_t Reserved2;
    uint8_t Reserved3;
};
static_assert(sizeof(GraphSample) == 5, "GraphSample is five packed bytes");

/// The sample that pads draw data or stands for missing predecoded data.
constexpr GraphSample kFillerSample = {128, 128, 0, 0, 0};

inline bool operator==(const GraphSample& a, const GraphSample& b)
{
    return a.Min == b.Min && a.Max == b.Max && a.Reserved1 == b.Reserved1 &&
           a.Reserved2 == b.Reserved2 && a.Reserved3 == b.Reserved3;
}
inline bool operator!=(const GraphSample& a, const GraphSample& b) { return !(a == b); }

typedef std::list<GraphSample> GraphSampleList;
typedef std::vector<GraphSample> GraphSampleVector;
