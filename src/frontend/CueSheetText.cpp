// Decoding of a CUE sheet's bytes and its parse through libcue.
#include "frontend/CueSheetText.h"

#include <cstdio>
#include <memory>
#include <type_traits>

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

// A sheet in UTF-16 without byte-order mark: its keywords ("FILE", "TRACK", "INDEX") appear
// as ASCII letters each paired with a zero byte at an even offset. The byte order: true for
// little-endian (the zero second). False when no keyword shows the pattern.
bool LooksLikeBomlessUtf16(const std::string& bytes, bool& littleEndian)
{
    if (bytes.size() < 8 || bytes.size() % 2 != 0)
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

// libcue reports every syntax error on standard error; the user gets our own message
// instead. Only the stdio stream is redirected (sanitizer reports write to the descriptor),
// for the length of one parse on the main thread.
class QuietStderr
{
public:
    QuietStderr() : m_pOld(stderr), m_pNull(std::fopen("/dev/null", "w"))
    {
        if (m_pNull)
            stderr = m_pNull;
    }
    ~QuietStderr()
    {
        if (m_pNull)
        {
            stderr = m_pOld;
            std::fclose(m_pNull);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    FILE* m_pOld;
    FILE* m_pNull;
};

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
}  // namespace

std::string CueSheetText::Decode(const std::string& bytes)
{
    std::string text;
    bool decoded = false;
    if (StartsWith(bytes, "\xEF\xBB\xBF", 3))
    {
        text = bytes.substr(3);
        decoded = true;
    }
    else if (StartsWith(bytes, "\xFF\xFE\0\0", 4) || StartsWith(bytes, "\0\0\xFE\xFF", 4))
    {
        const char* from = bytes[0] == '\xFF' ? "UTF-32LE" : "UTF-32BE";
        decoded = ConvertEncoding("UTF-8", from, bytes.substr(4), text);
        if (decoded && text.empty())
            return std::string();
    }
    else if (StartsWith(bytes, "\xFF\xFE", 2) || StartsWith(bytes, "\xFE\xFF", 2))
    {
        const char* from = bytes[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE";
        decoded = ConvertEncoding("UTF-8", from, bytes.substr(2), text);
        if (decoded && text.empty())
            return std::string();
    }
    else if (bool littleEndian = true; LooksLikeBomlessUtf16(bytes, littleEndian))
    {
        decoded = ConvertEncoding("UTF-8", littleEndian ? "UTF-16LE" : "UTF-16BE", bytes, text);
    }
    else if (IsValidUtf8(bytes))
    {
        text = bytes;
        decoded = true;
    }
    else
    {
        const std::string charset = DetectCharset(bytes);
        // Sheets of Western rippers are Windows-1252, whose printable characters in
        // 0x80..0x9F ISO-8859-1 lacks.
        if (charset == "ISO-8859-1")
            decoded = ConvertEncoding("UTF-8", "WINDOWS-1252", bytes, text);
        if (!decoded && !charset.empty() && charset != "ASCII" && charset != "UTF-8")
            decoded = ConvertEncoding("UTF-8", charset.c_str(), bytes, text);
    }

    if (!decoded)
    {
        if (bytes.empty())
            return std::string();
        // Undecodable: the bytes as they are, with the line end the parser needs.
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
    {
        QuietStderr quiet;
        cd.reset(cue_parse_string(text.c_str()));
    }
    if (!cd)
        return false;

    const Cdtext* discText = cd_get_cdtext(cd.get());
    disc.Title = CdText(discText, PTI_TITLE);
    disc.Performer = CdText(discText, PTI_PERFORMER);
    disc.Date = RemText(cd_get_rem(cd.get()), REM_DATE);
    const int count = cd_get_ntrack(cd.get());
    for (int i = 1; i <= count; ++i)
    {
        const ::Track* t = cd_get_track(cd.get(), i);
        if (!t)
            continue;
        CueSheetText::Track track;
        const char* file = track_get_filename(t);
        track.HasFile = file != nullptr;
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
