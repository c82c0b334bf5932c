// libFuzzer target: the AAC bitstream walk on arbitrary access units. The first byte picks
// one of a few valid decoder set-ups, the rest is the access unit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "aacgain/AacWalk.h"
#include "aacgain/GainData.h"

namespace
{
AacConfig Config(uint8_t pick)
{
    // object type, sampling frequency index, channel configuration, frame length flag,
    // resilience flags (section, scale factor, spectral)
    static const uint8_t kConfigs[][7] = {
        {2, 4, 2, 0, 0, 0, 0},  // LC 44.1 kHz stereo
        {2, 7, 1, 0, 0, 0, 0},  // LC 22.05 kHz mono
        {2, 3, 2, 1, 0, 0, 0},  // LC 48 kHz, 960 samples
        {1, 4, 2, 0, 0, 0, 0},  // Main 44.1 kHz
        {4, 4, 2, 0, 0, 0, 0},  // LTP 44.1 kHz
        {17, 4, 2, 0, 1, 1, 1}, // ER LC with every resilience tool
        {19, 5, 6, 0, 1, 0, 0}, // ER LTP 5.1
        {23, 3, 1, 0, 0, 1, 1}, // low delay 48 kHz
    };
    const uint8_t* c = kConfigs[pick % (sizeof(kConfigs) / sizeof(kConfigs[0]))];
    AacConfig cfg;
    cfg.objectType = c[0];
    cfg.samplingFrequencyIndex = c[1];
    cfg.channelConfiguration = c[2];
    cfg.frameLengthFlag = c[3];
    cfg.sectionDataResilience = c[4];
    cfg.scalefactorDataResilience = c[5];
    cfg.spectralDataResilience = c[6];
    return cfg;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static AacDecoder decoder;
    if (!aacgainInitDecoder(&decoder, Config(data[0])))
        std::abort();
    GainData gd;
    gd.sample_id = 1;
    theGainData = &gd;
    // The unit in a buffer of its exact size, so that a read past it is caught.
    std::vector<uint8_t> unit(data + 1, data + size);
    AacFrameInfo info;
    aacgainDecode(&decoder, &info, unit.data(), unit.size());
    // A second unit on the same decoder state.
    aacgainDecode(&decoder, &info, unit.data(), unit.size());
    theGainData = nullptr;
    for (const GainLocation& loc : gd.gain_list)
    {
        if (loc.global_gain == 0 || loc.lead_bits > 7 ||
            size_t(loc.byte_offset) + (loc.lead_bits ? 2 : 1) > unit.size())
            std::abort();
    }
    return 0;
}
