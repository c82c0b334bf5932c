// The AAC gain module's handle and its record of every global_gain field found by the walk.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "aacgain/AacWalk.h"
#include "base/FileReplacement.h"

/// One recorded global_gain field (never one that holds 0).
struct GainLocation
{
    uint32_t sample_id;    ///< access unit (MP4 sample) that holds the field, from 1
    uint32_t byte_offset;  ///< offset from the start of the access unit of the byte with the field's first bit
    uint8_t lead_bits;     ///< how many of the field's 8 bits lie in that byte; 0: the field fills it exactly
    uint8_t global_gain;   ///< the value read
};

/// Where one access unit lies in the file.
struct SampleEntry
{
    int64_t pos;    ///< file offset of its first byte
    uint32_t size;  ///< bytes
};

/// The handle of aac_open / aac_modify_gain / aac_close. Made by aac_open, freed by aac_close;
/// owns everything it points to.
struct GainData
{
    char* file_name = nullptr;   ///< the file's path, UTF-8
    char* temp_name = nullptr;   ///< the working copy's path, UTF-8; null until it is made
                                 ///< (the staging file of `replacement`, beside the file)
    std::unique_ptr<FileReplacement> replacement;  ///< puts the changed copy in the file's place
    int working_file = 0;        ///< opened with kAacWorkingFile
    void* decoder = nullptr;     ///< the libfaad decoder handle set up from the track's configuration
    AacDecoder walker;           ///< the bitstream walk's decoder state
    int track = -1;              ///< index of the single audio stream
    unsigned long sample_rate = 0;
    uint8_t channels = 0;
    int analysed = 0;            ///< the analysis pass has run
    int abort = 0;               ///< an error occurred: closing leaves the file untouched
    int temp_opened = 0;         ///< the working copy exists
    uint32_t sample_id = 0;      ///< the access unit being parsed, from 1
    std::vector<SampleEntry> samples;       ///< the track's access units in sample order
    std::vector<GainLocation> gain_list;    ///< recorded fields in parse order
    uint32_t skipped = 0;        ///< locations not patched because they lie outside their sample
    uint32_t walked = 0;         ///< access units parsed by the analysis (those the envelope changes)
};

/// The handle under analysis; the walk appends to its gain_list. One analysis at a time.
extern GainData* theGainData;
