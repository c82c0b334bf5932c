// CUE sheets: their bytes decoded to UTF-8 text, and that text parsed into the disc's tracks.
#pragma once

#include <string>
#include <vector>

/// Stateless; no Qt, so that the fuzz target can compile it alone. All texts are UTF-8 as the
/// sheet gives them, empty when absent.
class CueSheetText
{
public:
    struct Track
    {
        bool HasFile = false;   ///< the sheet names a file for the track
        int Number = 0;         ///< its TRACK number ("TRACK 05": 5); else its place from 1
        std::string FileName;
        long Start = -1;        ///< the track's INDEX 01 in CD frames of 1/75 s; -1 when none
        std::string Title;
        std::string Performer;
        std::string Date;       ///< REM DATE
    };
    struct Disc
    {
        std::string Title;
        std::string Performer;
        std::string Date;
        std::vector<Track> Tracks;  ///< in the sheet's order
    };

    /// The sheet's bytes as UTF-8 text without byte-order mark, ending with a line break.
    /// Tried in order: a UTF-8, UTF-32 or UTF-16 byte-order mark, UTF-16 without one (when
    /// the keywords show the zero bytes of its ASCII letters), UTF-8 (also with a few bad
    /// bytes), then a code page: uchardet's guess when it is a Windows, KOI8 or East Asian
    /// one, else Shift_JIS, Windows-1251 or Windows-1252 as the bytes look (uchardet takes
    /// short sheets for Mac, EBCDIC or ISO-8859 pages). Every unit that does not decode, and
    /// every NUL, becomes U+FFFD. The raw bytes followed by "\r\n" only when no decoder
    /// is at hand. Empty when there is no text (no bytes, or only a BOM).
    static std::string Decode(const std::string& bytes);

    /// Parses UTF-8 text (up to its first NUL) with libcue, whose diagnostics about what it
    /// skips go to standard error as the library writes them. False when the parser refuses
    /// it; `disc` is then left empty.
    static bool Parse(const std::string& text, Disc& disc);
};
