// Decoding of a CUE sheet's bytes and its parse through libcue.
#include "frontend/CueSheetText.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include <iconv.h>
#include <libcue.h>
#include <uchardet/uchardet.h>

#include "base/StringConversions.h"

namespace
{
bool StartsWith(const std::string& bytes, const char* prefix, size_t n)
{
    return bytes.size() >= n && bytes.compare(0, n, prefix, n) == 0;
}

bool IsValidUtf8(const std::string& bytes)
{
    std::string wide;
    return ConvertEncoding("UTF-32LE", "UTF-8", bytes, wide);
}

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// The bytes in the iconv encoding `from` as UTF-8, each unit that does not decode (an invalid
// or cut sequence, a lone surrogate) and each NUL character given as U+FFFD; `unit` is the
// encoding's code unit in bytes. False when iconv does not know the encoding.
bool DecodeLeniently(const char* from, const std::string& bytes, size_t unit, std::string& out)
{
    out.clear();
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::unique_ptr<void, int (*)(iconv_t)> guard(cd, iconv_close);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buffer[4096];
    while (inLeft > 0)
    {
        char* o = buffer;
        size_t oLeft = sizeof(buffer);
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, static_cast<size_t>(o - buffer));
        if (r != static_cast<size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: one unit that is no character.
        out += kReplacement;
        const size_t step = std::min(unit, inLeft);
        in += step;
        inLeft -= step;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // The parser reads the text up to its first NUL.
    std::string clean;
    clean.reserve(out.size());
    for (char c : out)
    {
        if (c == '\0')
            clean += kReplacement;
        else
            clean.push_back(c);
    }
    out.swap(clean);
    return true;
}

// UTF-8 with a few bad bytes: more well-formed multi-byte sequences than bytes that are none.
bool IsMostlyUtf8(const std::string& bytes)
{
    size_t good = 0;
    size_t bad = 0;
    for (size_t i = 0; i < bytes.size();)
    {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = n > 0 && i + n <= bytes.size();
        for (size_t k = 1; ok && k < n; ++k)
            ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        if (!ok)
        {
            ++bad;
            ++i;
            continue;
        }
        if (n > 1)
            ++good;
        i += n;
    }
    return good > bad;
}

// Bytes that Windows-1252 leaves undefined.
bool IsValidWindows1252(const std::string& bytes)
{
    for (char ch : bytes)
    {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)
            return false;
    }
    return true;
}

// Whether uchardet's guess is a code page that sheets are written in: the Windows code pages,
// the Cyrillic KOI8 pages and the multi-byte East Asian encodings. Its other guesses on short
// texts (Mac, EBCDIC, DOS, the ISO-8859 family) mistake Western and Cyrillic sheets.
bool IsSheetCodePage(const std::string& charset)
{
    static const char* const kTrusted[] = {"WINDOWS-1250", "WINDOWS-1251", "WINDOWS-1252",
                                           "WINDOWS-1253", "WINDOWS-1254", "WINDOWS-1255",
                                           "WINDOWS-1256", "WINDOWS-1257", "WINDOWS-1258",
                                           "KOI8-R",       "KOI8-U",       "SHIFT_JIS",
                                           "EUC-JP",       "ISO-2022-JP",  "EUC-KR",
                                           "ISO-2022-KR",  "UHC",          "GB18030",
                                           "BIG5",         "EUC-TW",       "ISO-2022-CN",
                                           "HZ-GB-2312"};
    for (const char* name : kTrusted)
        if (charset == name)
            return true;
    return false;
}

// Cyrillic in Windows-1251: most high bytes are letters (0xC0..0xFF) that stand in words of
// three or more such letters, where a Western text has a lone accented letter among ASCII ones.
bool LooksLikeWindows1251(const std::string& bytes)
{
    size_t high = 0;
    size_t inWords = 0;
    size_t run = 0;
    auto endRun = [&]() {
        if (run >= 3)
            inWords += run;
        run = 0;
    };
    for (char ch : bytes)
    {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x80)
            ++high;
        if (c >= 0xC0)
            ++run;
        else
            endRun();
    }
    endRun();
    return high > 0 && inWords * 2 > high;
}

// Japanese in Shift_JIS: the bytes decode as such, and most high bytes belong to runs of two or
// more double-byte characters (a Western text decodes, if at all, to lone ones).
bool LooksLikeShiftJis(const std::string& bytes)
{
    std::string text;
    if (!ConvertEncoding("UTF-8", "SHIFT_JIS", bytes, text))
        return false;
    size_t high = 0;
    size_t inRuns = 0;
    size_t run = 0;
    auto endRun = [&]() {
        if (run >= 2)
            inRuns += 2 * run;
        run = 0;
    };
    for (size_t i = 0; i < bytes.size();)
    {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        if (lead && i + 1 < bytes.size())
        {
            high += 1 + (static_cast<unsigned char>(bytes[i + 1]) >= 0x80 ? 1 : 0);
            ++run;
            i += 2;
            continue;
        }
        if (c >= 0x80)
            ++high;
        endRun();
        ++i;
    }
    endRun();
    return high > 0 && inRuns * 2 > high;
}

// The code page a sheet without byte-order mark that is not UTF-8 was written in.
std::string ChooseCodePage(const std::string& bytes, const std::string& guess)
{
    if (IsSheetCodePage(guess) && guess != "WINDOWS-1252")
        return guess;
    // uchardet takes short Japanese sheets for Western ones.
    if (LooksLikeShiftJis(bytes))
        return "SHIFT_JIS";
    // Sheets of Western rippers are Windows-1252, whose printable characters in 0x80..0x9F
    // ISO-8859-1 lacks.
    if (guess == "WINDOWS-1252" || guess == "ISO-8859-1")
        return "WINDOWS-1252";
    if (LooksLikeWindows1251(bytes))
        return "WINDOWS-1251";
    if (IsValidWindows1252(bytes) || guess.empty() || guess == "ASCII" || guess == "UTF-8")
        return "WINDOWS-1252";
    return guess;
}

// A sheet in UTF-16 without byte-order mark: its keywords ("FILE", "TRACK", "INDEX") appear
// as ASCII letters each paired with a zero byte at an even offset. The byte order: true for
// little-endian (the zero second). False when no keyword shows the pattern.
bool LooksLikeBomlessUtf16(const std::string& bytes, bool& littleEndian)
{
    // An odd size is a sheet with a stray byte at its end.
    if (bytes.size() < 8)
        return false;
    for (const char* keyword : {"FILE", "TRACK", "INDEX"})
    {
        std::string le;
        std::string be;
        for (const char* c = keyword; *c; ++c)
        {
            le += *c;
            le += '\0';
            be += '\0';
            be += *c;
        }
        for (size_t at = bytes.find(le); at != std::string::npos; at = bytes.find(le, at + 1))
        {
            if (at % 2 == 0)
            {
                littleEndian = true;
                return true;
            }
        }
        for (size_t at = bytes.find(be); at != std::string::npos; at = bytes.find(be, at + 1))
        {
            if (at % 2 == 0)
            {
                littleEndian = false;
                return true;
            }
        }
    }
    return false;
}

// The code page uchardet names for the bytes; empty when it finds none.
std::string DetectCharset(const std::string& bytes)
{
    std::unique_ptr<std::remove_pointer<uchardet_t>::type, void (*)(uchardet_t)> detector(
        uchardet_new(), uchardet_delete);
    if (!detector || uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0)
        return std::string();
    uchardet_data_end(detector.get());
    const char* name = uchardet_get_charset(detector.get());
    return name ? std::string(name) : std::string();
}

std::string Text(const char* s)
{
    return s ? std::string(s) : std::string();
}

std::string CdText(const Cdtext* cdtext, Pti key)
{
    return cdtext ? Text(cdtext_get(key, cdtext)) : std::string();
}

std::string RemText(Rem* rem, unsigned int key)
{
    return rem ? Text(rem_get(key, rem)) : std::string();
}

// The numbers of the sheet's TRACK lines in order (the parser keeps none); 0 for a line whose
// number is unreadable.
std::vector<int> TrackNumbers(const std::string& text)
{
    std::vector<int> numbers;
    size_t at = 0;
    const size_t end = std::min(text.size(), text.find('\0'));
    while (at < end)
    {
        size_t lineEnd = text.find_first_of("\r\n", at);
        if (lineEnd == std::string::npos || lineEnd > end)
            lineEnd = end;
        size_t i = text.find_first_not_of(" \t", at);
        if (i < lineEnd && lineEnd - i > 5 && text.compare(i, 5, "TRACK") == 0 &&
            (text[i + 5] == ' ' || text[i + 5] == '\t'))
        {
            i = text.find_first_not_of(" \t", i + 5);
            int n = 0;
            while (i < lineEnd && text[i] >= '0' && text[i] <= '9' && n < 1000)
                n = n * 10 + (text[i++] - '0');
            numbers.push_back(n);
        }
        at = lineEnd + 1;
    }
    return numbers;
}
}  // namespace

std::string CueSheetText::Decode(const std::string& bytes)
{
    std::string text;
    bool decoded = false;
    bool littleEndian = true;
    if (StartsWith(bytes, "\xEF\xBB\xBF", 3))
        decoded = DecodeLeniently("UTF-8", bytes.substr(3), 1, text);
    else if (StartsWith(bytes, "\xFF\xFE\0\0", 4) || StartsWith(bytes, "\0\0\xFE\xFF", 4))
        decoded = DecodeLeniently(bytes[0] == '\xFF' ? "UTF-32LE" : "UTF-32BE", bytes.substr(4), 4, text);
    else if (StartsWith(bytes, "\xFF\xFE", 2) || StartsWith(bytes, "\xFE\xFF", 2))
        decoded = DecodeLeniently(bytes[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE", bytes.substr(2), 2, text);
    else if (LooksLikeBomlessUtf16(bytes, littleEndian))
        decoded = DecodeLeniently(littleEndian ? "UTF-16LE" : "UTF-16BE", bytes, 2, text);
    else if (IsValidUtf8(bytes) || IsMostlyUtf8(bytes))
        decoded = DecodeLeniently("UTF-8", bytes, 1, text);
    else
        decoded = DecodeLeniently(ChooseCodePage(bytes, DetectCharset(bytes)).c_str(), bytes, 1, text);

    if (!decoded)
    {
        if (bytes.empty())
            return std::string();
        // No decoder for it: the bytes as they are, with the line end the parser needs.
        return bytes + "\r\n";
    }
    if (text.empty())
        return std::string();
    // The parser refuses a last line without its line break.
    const char last = text.back();
    if (last != '\n' && last != '\r')
        text.push_back('\n');
    return text;
}

bool CueSheetText::Parse(const std::string& text, Disc& disc)
{
    disc = Disc();
    std::unique_ptr<Cd, void (*)(Cd*)> cd(nullptr, cd_delete);
    // libcue reports what it skips on the process's standard error. It is left to do so:
    // that stream is shared with every thread (the player's, the kernel's), and swapping it
    // for the length of a parse would swallow their lines or hand them a closed stream.
    cd.reset(cue_parse_string(text.c_str()));
    if (!cd)
        return false;

    const Cdtext* discText = cd_get_cdtext(cd.get());
    disc.Title = CdText(discText, PTI_TITLE);
    disc.Performer = CdText(discText, PTI_PERFORMER);
    disc.Date = RemText(cd_get_rem(cd.get()), REM_DATE);
    const int count = cd_get_ntrack(cd.get());
    const std::vector<int> numbers = TrackNumbers(text);
    for (int i = 1; i <= count; ++i)
    {
        const ::Track* t = cd_get_track(cd.get(), i);
        if (!t)
            continue;
        CueSheetText::Track track;
        const char* file = track_get_filename(t);
        track.HasFile = file != nullptr;
        // The lines' numbers when they are as many as the parser's tracks, else its count.
        const size_t at = static_cast<size_t>(i - 1);
        track.Number = numbers.size() == static_cast<size_t>(count) && numbers[at] > 0 ? numbers[at] : i;
        track.FileName = Text(file);
        track.Start = track_get_start(t);
        const Cdtext* trackText = track_get_cdtext(t);
        track.Title = CdText(trackText, PTI_TITLE);
        track.Performer = CdText(trackText, PTI_PERFORMER);
        track.Date = RemText(track_get_rem(t), REM_DATE);
        disc.Tracks.push_back(track);
    }
    return true;
}
