// The AAC bitstream walk: parses one access unit (raw_data_block() of ISO/IEC 14496-3) from
// its first bit and reports where every global_gain field lies. Produces no PCM.
#pragma once

#include <cstddef>
#include <cstdint>

#include "aacgain/AacTables.h"

/// The decoder configuration the walk needs, taken from the track's AudioSpecificConfig.
struct AacConfig
{
    uint8_t objectType = 0;            ///< audio object type: 1 Main, 2 LC, 3 SSR, 4 LTP, 17, 19, 23
    uint8_t samplingFrequencyIndex = 0;
    uint8_t channelConfiguration = 0;
    uint8_t frameLengthFlag = 0;       ///< 1: 960 (480 for low delay) samples per frame
    uint8_t sectionDataResilience = 0;
    uint8_t scalefactorDataResilience = 0;
    uint8_t spectralDataResilience = 0;
};

constexpr int kMaxSyntaxElements = 48;
constexpr int kMaxChannels = 64;
constexpr int kErObjectStart = 17;
constexpr int kObjectMain = 1;
constexpr int kObjectLowDelay = 23;

/// The walk's decoder state: the configuration and what is kept per element index from one
/// access unit to the next. Plain data; set up by aacgainInitDecoder.
struct AacDecoder
{
    AacConfig config;
    uint16_t frameLength = 0;                      ///< 1024, 960, 512 or 480
    const aactables::SwbTable* swbLong = nullptr;
    const aactables::SwbTable* swbShort = nullptr;  ///< null for low delay (no short windows)
    uint8_t elementId[kMaxSyntaxElements] = {};
    uint8_t elementChannels[kMaxSyntaxElements] = {};  ///< 0 until the element first appears
    bool elementSbr[kMaxSyntaxElements] = {};          ///< an SBR payload was seen for the element
    bool ready = false;
};

/// What one walk reports (the frame information).
struct AacFrameInfo
{
    unsigned long bytesconsumed = 0;
    unsigned char channels = 0;   ///< output channel count of the access unit
    unsigned char error = 0;      ///< 0, or the error code (libfaad's numbering)
};

/// Error codes the walk sets.
enum AacWalkError : unsigned char
{
    kErrGainControl = 1,
    kErrPulseInShort = 2,
    kErrScalefactorRange = 4,
    kErrCoupling = 6,
    kErrErChannelConfig = 7,
    kErrRvlc = 8,
    kErrScalefactorHuffman = 9,
    kErrHuffman = 10,
    kErrChannels = 12,
    kErrElements = 13,
    kErrBitReader = 14,
    kErrIndexRange = 15,
    kErrBands = 16,
    kErrLtpLag = 18,
    kErrChannelChange = 21,
    kErrSbrFill = 24,
    kErrPcePosition = 31,
    kErrNotAllowed = 32,
};

/// Sets the decoder up for a configuration; false when the walk cannot parse such a stream
/// (an object type it does not know, a frame length or sampling frequency without the
/// standard's band tables, an error-resilient channel configuration outside 1..7).
bool aacgainInitDecoder(AacDecoder* decoder, const AacConfig& config);

/// Parses one access unit. The result is in info (error code, bytes consumed). For every
/// individual_channel_stream whose global_gain is not 0 a GainLocation is appended to
/// theGainData (when set), stamped with its sample_id. Never reads outside the buffer.
/// Always returns null (no samples). Null arguments: null at once, nothing recorded.
void* aacgainDecode(AacDecoder* decoder, AacFrameInfo* info, const unsigned char* buffer,
                    unsigned long size);
