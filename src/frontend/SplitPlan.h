// The split's rules as values: the cut positions of the count, size and time modes, the parts
// from cut lines or from silences, the parts' file names, the split field's number parse and
// the fades the preview shows.
#pragma once

#include <QString>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/GainFragment.h"
#include "base/SplitFragment.h"
#include "frontend/Split.h"

/// Functions of values only (no widget, no document, no file system). Times in ms of
/// document time, sizes in bytes; names are single file names (no folder).
class SplitPlan
{
public:
    /// The integer the text begins with (after blanks, with an optional sign), in the C
    /// locale: "3.5" gives 3; 0 when it begins with none; clamped to the range of an int.
    static int leadingInt(const QString& text);
    /// The decimal number the text begins with, in the C locale; 0 when none.
    static double leadingDouble(const QString& text);
    /// The decimal number the text begins with, its fraction after a point or a comma (as
    /// people type it whatever their locale); 0 when none.
    static double leadingDecimal(const QString& text);
    /// What a numeric field takes, as a regular expression for its validator: an optional
    /// sign when `sign`, at most `integerDigits` digits, and with `decimals` above 0 a point
    /// or a comma followed by at most that many digits. Every prefix of a match matches.
    static QString numberPattern(int integerDigits, int decimals, bool sign = false);

    /// `count` - 1 lines at most, a length / count apart; the last part takes the remainder.
    /// None for a count below 2 or a step of 0 ms.
    static std::vector<int> cutsByCount(uint32_t length, int count);
    /// Lines every `megabytes` MiB of a file of `fileSize` bytes (as a share of its length);
    /// none when a step would be under 1 ms or over the range of an int.
    static std::vector<int> cutsBySize(uint32_t length, int64_t fileSize, double megabytes);
    /// Lines every "hh:mm:ss" of `text` (8 characters at least, colons at 2 and 5), up to and
    /// including the end; none for a step of 0.
    static std::vector<int> cutsByTime(uint32_t length, const QString& text);

    /// The parts between cut lines, with the texts of the line each part begins at; lines
    /// outside [0, length) are ignored, lines of one position close no part. Numbered as
    /// numberParts says.
    static std::list<SplitFragment> fragmentsFromLines(std::vector<Split> lines, uint32_t length);
    /// Silences keyed by start (of one start, the first in `intervals`' order).
    static std::map<int, int> silencesByStart(const std::vector<std::pair<int, int>>& intervals);
    /// The sound between silences (by start, as silencesByStart gives them), clipped at the
    /// end; numbered as numberParts says.
    static std::list<SplitFragment> fragmentsFromSilences(const std::map<int, int>& byStart,
                                                          int64_t length);
    /// Track numbers of the parts written together: a part without one (Track 0) gets its
    /// place among them (from 1), one of none (-1, a sheet's pregap) keeps none; all count the
    /// sheet's tracks when a part carries that count (TrackCount), else the number of parts;
    /// the highest number when one is higher.
    static void numberParts(std::list<SplitFragment>& parts);

    /// The extension (with its dot) the parts of a document of `fileType` get: the name's
    /// own, ".m4a" for AAC whatever its container.
    static std::wstring partExtension(int fileType, const std::wstring& fileName);
    /// `stem` + `suffix` made safe as one file name: "/" and NUL become "_", not "." or "..",
    /// at most 255 bytes of UTF-8 (the stem is shortened). Empty when nothing usable is left.
    static std::wstring safeFileName(const std::wstring& stem, const std::wstring& suffix);
    /// The counted name of a part: the document's stem, "-" and the counter of two digits;
    /// a long stem is shortened, the counter kept.
    static std::wstring countedName(const std::wstring& fileName, int fileType, int counter);
    /// The names of a run's parts, in order: "Performer - Title" or the counted name, unique
    /// within the run (" (2)", " (3)" ...); a name too long loses the end of its stem, never
    /// its counters or its extension. An empty name: no usable name for that part.
    static std::vector<std::wstring> partNames(const std::list<SplitFragment>& parts, int fileType,
                                               const std::wstring& fileName);

    /// The preview of the fades the parts would get when written, as envelope pieces: none
    /// into the part that starts the document nor out of the one that ends it; a fade-in
    /// begins `zoom` ms (one pixel) before its part.
    static std::vector<GainFragment> partFades(const std::list<SplitFragment>& parts, uint32_t length,
                                               double zoom, int fadeInMs, int fadeOutMs);
    /// The preview of the fades a crop of the selection (start, positive length) gets: both.
    static std::vector<GainFragment> selectionFades(float start, float length, int fadeInMs, int fadeOutMs);
};
