// One cut line on the waveform, with the texts of the part that begins there.
#pragma once

#include <string>

/// A value record. Two cut lines are equal when their positions are; texts are ignored.
struct Split
{
    Split() = default;
    explicit Split(int position) : Position(position) {}

    bool operator==(const Split& other) const { return Position == other.Position; }
    bool operator!=(const Split& other) const { return Position != other.Position; }
    bool operator<(const Split& other) const { return Position < other.Position; }

    int Position = -1;       ///< ms of document time; -1 when unset
    std::wstring Title;
    std::wstring Performer;
    std::wstring Album;
    std::wstring Date;
    int Track = 0;           ///< the sheet's track number of the part; 0 when none
    int TrackCount = 0;      ///< the number of the sheet's tracks; 0 for a line of no sheet
};
