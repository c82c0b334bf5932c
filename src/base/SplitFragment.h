// One part to write: a range of document time and the texts for its tags.
#pragma once

#include <string>

struct SplitFragment
{
    int Start = -1;          ///< ms of document time
    int Length = -1;         ///< ms
    std::wstring Title;
    std::wstring Performer;
    std::wstring Album;
    std::wstring Date;
    int Track = 0;           ///< the part's track number; 0: the source's stays; -1: none
    int TrackCount = 0;      ///< the number of tracks it counts among ("n/N" where the source has a total)
};
