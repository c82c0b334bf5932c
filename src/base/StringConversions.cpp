// Conversions between wide strings and other encodings, done with iconv.
#include "base/StringConversions.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <iconv.h>

namespace
{
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// The conversion descriptors a thread has opened, one per pair of encodings, kept for the
// thread's life: opening one costs far more than most conversions (a path, a tag field).
// Each thread has its own, so no two threads share a conversion state.
class Descriptors
{
public:
    Descriptors() = default;
    Descriptors(const Descriptors&) = delete;
    Descriptors& operator=(const Descriptors&) = delete;
    ~Descriptors()
    {
        for (const Entry& e : m_Entries)
            if (e.Cd != kNoDescriptor)
                iconv_close(e.Cd);
    }
    // The descriptor from `from` to `to`, in its initial state; kNoDescriptor when iconv
    // knows no such conversion.
    iconv_t Get(const char* to, const char* from)
    {
        for (const Entry& e : m_Entries)
            if (e.To == to && e.From == from)
                return Reset(e.Cd);
        m_Entries.push_back(Entry{to, from, iconv_open(to, from)});
        return m_Entries.back().Cd;
    }

private:
    static iconv_t Reset(iconv_t cd)
    {
        if (cd != kNoDescriptor)
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        return cd;
    }
    struct Entry
    {
        std::string To;
        std::string From;
        iconv_t Cd;
    };
    std::vector<Entry> m_Entries;
};

// Converts the whole input or fails; with lossy set, unconvertible characters are
// replaced by '?' instead of failing.
bool Convert(const char* to, const char* from, const char* in, size_t inLen, std::string& out,
             bool lossy = false)
{
    out.clear();
    if (inLen == 0)
        return true;
    thread_local Descriptors descriptors;
    const iconv_t cd = descriptors.Get(to, from);
    if (cd == kNoDescriptor)
        return false;
    char* src = const_cast<char*>(in);
    size_t left = inLen;
    char buf[4096];
    bool ok = true;
    while (left > 0)
    {
        char* dst = buf;
        size_t room = sizeof(buf);
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, dst - buf);
        if (r == static_cast<size_t>(-1))
        {
            if (errno == E2BIG)
                continue;
            if (lossy && errno == EILSEQ)
            {
                // Skip one input unit (a 4-byte wide character here) and mark it.
                out.push_back('?');
                size_t step = left >= 4 ? 4 : left;
                src += step;
                left -= step;
                continue;
            }
            ok = false;
            break;
        }
    }
    if (ok)
    {
        char* dst = buf;
        size_t room = sizeof(buf);
        iconv(cd, nullptr, nullptr, &dst, &room);
        out.append(buf, dst - buf);
    }
    if (!ok)
        out.clear();
    return ok;
}

std::wstring FromUtf32Bytes(const std::string& bytes)
{
    std::wstring result;
    result.reserve(bytes.size() / 4);
    for (size_t i = 0; i + 3 < bytes.size(); i += 4)
    {
        uint32_t c = static_cast<unsigned char>(bytes[i]) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     (static_cast<unsigned char>(bytes[i + 2]) << 16) |
                     (static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 3])) << 24);
        result.push_back(static_cast<wchar_t>(c));
    }
    return result;
}

std::string ToUtf32Bytes(const std::wstring& text)
{
    std::string bytes;
    bytes.reserve(text.size() * 4);
    for (wchar_t wc : text)
    {
        uint32_t c = static_cast<uint32_t>(wc);
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
        bytes.push_back(static_cast<char>((c >> 16) & 0xFF));
        bytes.push_back(static_cast<char>((c >> 24) & 0xFF));
    }
    return bytes;
}

// Windows-1252's characters for 0x80-0x9F; 0 where it has none (the byte then stands for the
// control character of its value, as in ISO-8859-1).
const wchar_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

wchar_t WesternChar(unsigned char b)
{
    if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0)
        return kCp1252High[b - 0x80];
    return static_cast<wchar_t>(b);
}

// Letters of Windows-1251 among its bytes 0x80-0xBF (Serbian, Macedonian, Ukrainian,
// Belarusian letters and Io); 0xC0-0xFF are all letters.
bool IsCyrillicLetter(unsigned char b)
{
    static const unsigned char kLetters[] = {0x80, 0x81, 0x83, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F,
                                             0x90, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xA1, 0xA2,
                                             0xA3, 0xA5, 0xA8, 0xAA, 0xAF, 0xB2, 0xB3, 0xB4,
                                             0xB8, 0xBA, 0xBC, 0xBD, 0xBE, 0xBF};
    if (b >= 0xC0)
        return true;
    for (unsigned char l : kLetters)
        if (b == l)
            return true;
    return false;
}

// Capitals of Windows-1251: 0xC0-0xDF and those of its letters at 0x80-0xBF.
bool IsCyrillicCapital(unsigned char b)
{
    static const unsigned char kCapitals[] = {0x80, 0x81, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0xA1,
                                              0xA3, 0xA5, 0xA8, 0xAA, 0xAF, 0xB2, 0xBD};
    if (b >= 0xC0)
        return b < 0xE0;
    for (unsigned char c : kCapitals)
        if (b == c)
            return true;
    return false;
}

// Letters of Windows-1252 among its high bytes.
bool IsWesternLetter(unsigned char b)
{
    static const unsigned char kLetters[] = {0x83, 0x8A, 0x8C, 0x8E, 0x9A, 0x9C, 0x9E, 0x9F,
                                             0xAA, 0xB5, 0xBA};
    if (b >= 0xC0)
        return b != 0xD7 && b != 0xF7;
    for (unsigned char l : kLetters)
        if (b == l)
            return true;
    return false;
}

bool IsAsciiLetter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// Letter case of a byte read as Windows-1252: 1 a capital, 0 a small letter, -1 neither
// (no letter, or one without case such as the ordinal indicators).
int WesternCase(unsigned char b)
{
    if (b < 0x80)
        return (b >= 'A' && b <= 'Z') ? 1 : (b >= 'a' && b <= 'z') ? 0 : -1;
    if (b == 0x8A || b == 0x8C || b == 0x8E || b == 0x9F)
        return 1;
    if (b == 0x83 || b == 0x9A || b == 0x9C || b == 0x9E)
        return 0;
    if (b < 0xC0 || b == 0xD7 || b == 0xF7)
        return -1;
    return b < 0xDF ? 1 : 0;
}

// Vowels with a mark (and the ligatures AE and OE) among Windows-1252's high bytes.
bool IsAccentedVowel(unsigned char b)
{
    if (b == 0x8C || b == 0x9C || b == 0x9F)
        return true;
    if (b < 0xC0)
        return false;
    const unsigned char capital = static_cast<unsigned char>(b & 0xDF);
    return (capital >= 0xC0 && capital <= 0xC6) || (capital >= 0xC8 && capital <= 0xCF) ||
           (capital >= 0xD2 && capital <= 0xD6) || (capital >= 0xD8 && capital <= 0xDD) ||
           b == 0xFF;
}

// Whether a word of ASCII and high letters, read as Windows-1252, is no Western word: three
// accented vowels in a row (0xE1 0xEE 0xE9 after "Piano"), a capital after a small letter
// where either of the two is high, or Latin i's as its only ASCII letters beside two or more
// high ones, one of them between two high letters or a capital I starting the word: the
// Ukrainian i typed with the Latin key (0xD2 'i' 0xED 0xE0, 'I' 0xE2 0xEE). Western words
// with an i between high letters hold other ASCII letters ("r\xE1\xF0i\xF0", "th\xE9i\xE8re").
bool IsImplausiblyWestern(const std::string& word)
{
    int accentedInRow = 0;
    bool small = false;
    bool highSmall = false;
    int high = 0;
    bool onlyI = true;      // the word's ASCII letters are all Latin i's
    bool iBetween = false;  // one of them stands between two high letters
    for (size_t k = 0; k < word.size(); ++k)
    {
        const unsigned char b = static_cast<unsigned char>(word[k]);
        accentedInRow = IsAccentedVowel(b) ? accentedInRow + 1 : 0;
        if (accentedInRow >= 3)
            return true;
        const int letterCase = WesternCase(b);
        if (letterCase == 1 && (highSmall || (small && b >= 0x80)))
            return true;
        small = small || letterCase == 0;
        highSmall = highSmall || (letterCase == 0 && b >= 0x80);
        if (b >= 0x80)
            ++high;
        else if (b != 'i' && b != 'I')
            onlyI = false;
        else if (k > 0 && k + 1 < word.size() && static_cast<unsigned char>(word[k - 1]) >= 0x80 &&
                 static_cast<unsigned char>(word[k + 1]) >= 0x80)
            iBetween = true;
    }
    return onlyI && high >= 2 && (iBetween || word[0] == 'I');
}

// Whether the high bytes of a word are Cyrillic letters in the order of a Cyrillic word:
// capitals first, then small letters.
bool IsPlausiblyCyrillic(const std::string& word)
{
    bool small = false;
    for (char c : word)
    {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x80)
            continue;
        if (!IsCyrillicLetter(b) || (small && IsCyrillicCapital(b)))
            return false;
        small = !IsCyrillicCapital(b);
    }
    return true;
}

// Whether 8-bit text reads as Cyrillic words (see Text8ToWSTR).
bool ReadsAsCyrillic(const std::string& bytes)
{
    int western = 0;
    int cyrillic = 0;
    int loneHigh = 0;
    bool asciiWord = false;
    size_t i = 0;
    while (i < bytes.size())
    {
        const size_t start = i;
        int ascii = 0;
        int high = 0;
        for (; i < bytes.size(); ++i)
        {
            const unsigned char b = static_cast<unsigned char>(bytes[i]);
            if (IsAsciiLetter(b))
                ++ascii;
            else if (b >= 0x80 && (IsCyrillicLetter(b) || IsWesternLetter(b)))
                ++high;
            else
                break;
        }
        if (high == 0)
        {
            asciiWord = asciiWord || ascii > 0;
        }
        else if (ascii > 0)
        {
            // A word of both kinds votes Western, unless only its Cyrillic reading makes a
            // word of its high letters.
            const std::string word = bytes.substr(start, i - start);
            if (IsImplausiblyWestern(word) && IsPlausiblyCyrillic(word))
                ++cyrillic;
            else
                ++western;
        }
        else if (high >= 2)
        {
            ++cyrillic;
        }
        else if (high == 1)
        {
            ++loneHigh;
        }
        ++i;  // the byte that ended the word
    }
    if (cyrillic != western)
        return cyrillic > western;
    return western == 0 && loneHigh > 0 && !asciiWord;
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// One piece of UTF-16 text to wide characters; nothing when it cannot be converted.
std::wstring ConvertPiece(const char16_t* units, size_t n)
{
    size_t len = 0;
    while (len < n && units[len] != 0)
        ++len;
    std::string in(reinterpret_cast<const char*>(units), len * 2);
    std::string out;
    if (!Convert("UTF-32LE", "UTF-16LE", in.data(), in.size(), out))
        return std::wstring();
    return FromUtf32Bytes(out);
}
}  // namespace

std::wstring NSSTR2WSTR(const std::u16string& text)
{
    std::wstring result;
    size_t pos = 0;
    const size_t piece = 100;
    while (text.size() - pos > piece)
    {
        size_t n = piece;
        if (IsHighSurrogate(text[pos + n - 1]))
            --n;
        result += ConvertPiece(text.data() + pos, n);
        pos += n;
    }
    if (pos < text.size())
        result += ConvertPiece(text.data() + pos, text.size() - pos);
    return result;
}

std::u16string WSTR2NSSTR(const std::wstring& text)
{
    std::u16string result;
    result.reserve(text.size());
    for (wchar_t wc : text)
    {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c >= 0x10000 && c <= 0x10FFFF)
        {
            c -= 0x10000;
            result.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
        else
        {
            result.push_back(static_cast<char16_t>(c));
        }
    }
    return result;
}

std::string WSTR2UTF8(const std::wstring& text)
{
    std::string in = ToUtf32Bytes(text);
    std::string out;
    if (!Convert("UTF-8", "UTF-32LE", in.data(), in.size(), out))
        return std::string();
    return out;
}

std::wstring UTF82WSTR(const std::string& text)
{
    std::string out;
    if (!Convert("UTF-32LE", "UTF-8", text.data(), text.size(), out))
        return std::wstring();
    return FromUtf32Bytes(out);
}

std::string WStringToString(const std::wstring& text)
{
    std::string result;
    result.reserve(text.size());
    for (wchar_t c : text)
        result.push_back(static_cast<char>(static_cast<uint32_t>(c) & 0xFF));
    return result;
}

std::wstring StringToWString(const std::string& text)
{
    std::wstring result;
    result.reserve(text.size());
    for (char c : text)
        result.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return result;
}

std::wstring CP1251ToWSTR(const std::string& bytes)
{
    std::string out;
    if (!Convert("UTF-32LE", "WINDOWS-1251", bytes.data(), bytes.size(), out))
    {
        // 0x98 has no character in Windows-1251; keep the rest of the text.
        std::wstring result;
        for (char c : bytes)
        {
            std::string one;
            if (Convert("UTF-32LE", "WINDOWS-1251", &c, 1, one))
                result += FromUtf32Bytes(one);
            else
                result.push_back(L'?');
        }
        return result;
    }
    return FromUtf32Bytes(out);
}

std::wstring Text8ToWSTR(const std::string& bytes)
{
    if (ReadsAsCyrillic(bytes))
        return CP1251ToWSTR(bytes);
    std::wstring result;
    result.reserve(bytes.size());
    for (char c : bytes)
        result.push_back(WesternChar(static_cast<unsigned char>(c)));
    return result;
}

bool WSTRToText8(const std::wstring& text, std::string& bytes)
{
    bytes.clear();
    bool western = true;
    for (wchar_t c : text)
    {
        int code = -1;
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
            code = static_cast<int>(c);
        for (int b = 0x80; b < 0xA0 && code < 0; ++b)
            if (WesternChar(static_cast<unsigned char>(b)) == c)
                code = b;
        if (code < 0)
        {
            western = false;
            break;
        }
        bytes.push_back(static_cast<char>(code));
    }
    if (western)
        return true;
    bytes = WSTRToCP1251(text);
    if (CP1251ToWSTR(bytes) == text)
        return true;
    bytes.clear();
    return false;
}

std::string WSTRToCP1251(const std::wstring& text)
{
    std::string in = ToUtf32Bytes(text);
    std::string out;
    Convert("WINDOWS-1251", "UTF-32LE", in.data(), in.size(), out, true);
    return out;
}

std::wstring UTF16BEToWSTR(const std::string& bytes)
{
    const char* from = "UTF-16BE";
    size_t skip = 0;
    if (bytes.size() >= 2)
    {
        unsigned char b0 = static_cast<unsigned char>(bytes[0]);
        unsigned char b1 = static_cast<unsigned char>(bytes[1]);
        if (b0 == 0xFE && b1 == 0xFF)
            skip = 2;
        else if (b0 == 0xFF && b1 == 0xFE)
        {
            from = "UTF-16LE";
            skip = 2;
        }
    }
    std::string out;
    if (!Convert("UTF-32LE", from, bytes.data() + skip, (bytes.size() - skip) & ~size_t(1), out))
        return std::wstring();
    return FromUtf32Bytes(out);
}

std::string WSTRToUTF16BE(const std::wstring& text)
{
    std::string in = ToUtf32Bytes(text);
    std::string out;
    Convert("UTF-16BE", "UTF-32LE", in.data(), in.size(), out, true);
    return out;
}

bool ConvertEncoding(const char* to, const char* from, const std::string& in, std::string& out)
{
    return Convert(to, from, in.data(), in.size(), out);
}
