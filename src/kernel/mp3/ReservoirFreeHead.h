// The first frames of an MP3 part rebuilt so that they decode without the bytes before them.
//
// A Layer III frame's main data may begin before its own header (main_data_begin bytes back
// in the bit reservoir, through the payloads of the frames before it). Where a part starts
// or a join follows, the bytes there belong to other audio, or to nothing, so its first
// frames would decode someone else's bits or be dropped. Each such frame is rebuilt with
// main_data_begin 0 and its main data gathered behind its side information; the last one
// also carries, at the end of its payload, the bytes that the first frame copied as it is
// takes from the reservoir, so that every later frame decodes as in the source.
#pragma once

#include <cstdint>
#include <functional>

#include "kernel/mp3/CMP3Info.h"

struct Mp3PartSpan;

/// Builds the rebuilt head of a part. Stateless.
class ReservoirFreeHead
{
public:
    /// Reads up to count bytes at the source offset into dst; the number read.
    typedef std::function<int(char* dst, int count, int64_t offset)> Reader;

    /// Fills span.Head, HeadLengths, HeadEntries, HeadRateChanged and LastMuted for the
    /// part's table entries [span.FirstFrame, end) and moves span.CopyFrom behind them (to
    /// span.AudioEnd when all of them are rebuilt). A frame keeps its bit-rate index when its rebuilt form fits
    /// (with or without padding), else takes the lowest larger one that holds it; where none
    /// does, the frame is muted (no main data, global gain 0) and carries the borrowed bytes
    /// alone. Nothing changes when no frame reaches back before the part, or when the source
    /// around it cannot be read or walked (the frames are then copied as they are).
    static void Build(const CMP3Info& table, const Reader& read, int end, Mp3PartSpan& span);
};
