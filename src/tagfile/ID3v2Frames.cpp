// Frames of ID3v2.3 tags as bytes.
#include "tagfile/ID3v2Frames.h"

#include <algorithm>
#include <cstdint>

#include <boost/filesystem/fstream.hpp>

#include "base/FilePaths.h"
#include "base/StringConversions.h"

namespace tagfile
{
namespace
{
// Both the tag header and each ID3v2.3 frame header are 10 bytes, and Parse uses this for both.
const size_t kHeaderSize = 10;

// Text encodings of ID3v2 frames.
enum Encoding
{
    // The value is a text frame's first data byte, as EncodingOf reads it.
    kLatin1 = 0,
    kUtf16 = 1,    // with a byte-order mark
    kUtf16BE = 2,  // v2.4
    kUtf8 = 3      // v2.4
};

// UTF-16 strings end with two zero bytes, the others with one. The -1 that EncodingOf gives for an
// empty frame counts as one-byte.
size_t UnitOf(int encoding) { return encoding == kUtf16 || encoding == kUtf16BE ? 2 : 1; }

// The end of the string that starts at `at` (the offset of its terminator, or of the end).
size_t StringEnd(const std::string& data, size_t at, int encoding)
{
    // The scan steps by whole units from `at`, so in UTF-16 the zero half of "A" (41 00) is not
    // taken for a terminator. Data "\x01\xFF\xFE\x41\x00\x00\x00" from 1 checks FF FE and 41 00,
    // then stops at 5. An `at` past the end gives data.size().
    const size_t unit = UnitOf(encoding);
    size_t end = at;
    while (end + unit <= data.size() && !(data[end] == 0 && (unit == 1 || data[end + 1] == 0)))
        end += unit;
    return std::min(end, data.size());
}

// The offset after the string that starts at `at` and its terminator.
size_t SkipString(const std::string& data, size_t at, int encoding)
{
    const size_t end = StringEnd(data, at, encoding);
    // Without a terminator this gives data.size(), never beyond it.
    return std::min(data.size(), end + UnitOf(encoding));
}

std::wstring Decode(const std::string& data, size_t at, int encoding)
{
    if (at >= data.size())
        return std::wstring();
    // The string's bytes without their terminator.
    std::string bytes = data.substr(at, StringEnd(data, at, encoding) - at);
    switch (encoding)
    {
    case kLatin1:
        return Text8ToWSTR(bytes);
    case kUtf8:
        return UTF82WSTR(bytes);
    case kUtf16BE:
        return UTF16BEToWSTR(bytes);
    case kUtf16:
    {
        // FF FE marks little-endian, and its pairs are swapped to big-endian for UTF16BEToWSTR. FE
        // FF is dropped. Text without a mark is read as big-endian.
        bool little = false;
        if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
            static_cast<unsigned char>(bytes[1]) == 0xFE)
        {
            little = true;
            bytes.erase(0, 2);
        }
        else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
                 static_cast<unsigned char>(bytes[1]) == 0xFF)
        {
            bytes.erase(0, 2);
        }
        if (little)
            for (size_t i = 0; i + 1 < bytes.size(); i += 2)
                std::swap(bytes[i], bytes[i + 1]);
        return UTF16BEToWSTR(bytes);
    }
    // An unknown encoding byte, or -1 for an empty frame, decodes to nothing.
    default:
        return std::wstring();
    }
}

// UTF-16 with a byte-order mark (little-endian, as taggers write it), terminator not included.
std::string Utf16(const std::wstring& text)
{
    // L"A" gives 00 41, swapped to 41 00, then FF FE 41 00.
    std::string bytes = WSTRToUTF16BE(text);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return std::string("\xFF\xFE", 2) + bytes;
}

int EncodingOf(const ID3v2Frames::Frame& frame)
{
    return frame.Data.empty() ? -1 : static_cast<unsigned char>(frame.Data[0]);
}

// COMM and USLT carry a three-byte language after the encoding byte, so their description starts
// at 4.
bool HasLanguage(const std::string& id) { return id == "COMM" || id == "USLT"; }
bool HasDescription(const std::string& id)
{
    return HasLanguage(id) || id == "TXXX" || id == "WXXX";
}

// Where the description of a COMM, USLT, TXXX or WXXX frame starts.
size_t DescriptionAt(const std::string& id) { return HasLanguage(id) ? 4 : 1; }

// Where the description of a frame starts: that of COMM, USLT, TXXX and WXXX frames, of an
// APIC frame (after its MIME type and picture type), a GEOB frame (after its MIME type and
// file name) and a SYLT frame (after its language, time stamp format and content type);
// npos for frames without one.
size_t DescriptionAt(const ID3v2Frames::Frame& frame)
{
    const std::string& id = frame.Id;
    if (HasDescription(id))
        return DescriptionAt(id);
    // APIC is the encoding byte, a Latin-1 MIME type, a picture-type byte, then the description.
    // For "\x00image/jpeg\0\x03..." the skip lands on 12 (the type), and the description starts at
    // 13.
    if (id == "APIC")
        return SkipString(frame.Data, 1, kLatin1) + 1;
    // GEOB skips its Latin-1 MIME type, then its file name in the frame's own encoding.
    if (id == "GEOB")
        return SkipString(frame.Data, SkipString(frame.Data, 1, kLatin1), EncodingOf(frame));
    // Encoding (1) + language (3) + time stamp format (1) + content type (1).
    if (id == "SYLT")
        return 6;
    return std::string::npos;
}

// Text as a part of a key: every character's four bytes.
std::string KeyText(const std::wstring& text)
{
    // Big-endian bytes per character, so L"A" gives 00 00 00 41 whatever the width of wchar_t.
    std::string bytes;
    for (wchar_t c : text)
        for (int s = 24; s >= 0; s -= 8)
            bytes += static_cast<char>((static_cast<uint32_t>(c) >> s) & 0xFF);
    return bytes;
}
}  // namespace

std::vector<ID3v2Frames::Frame> ID3v2Frames::Read(const std::wstring& path,
                                                  const SafeTagCopy::KeepFrame& keep)
{
    boost::filesystem::ifstream file(ToPath(path), std::ios::in | std::ios::binary);
    if (!file)
        return std::vector<Frame>();
    // A failed tellg gives -1, so an unreadable or empty file gives no frames.
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    if (end <= 0)
        return std::vector<Frame>();
    size_t tagsEnd = 0;
    // The callback appends the n bytes at offset `at` to out and reports whether all of them were
    // read.
    const std::string copy = SafeTagCopy::MakeStacked(
        static_cast<size_t>(end),
        [&file](size_t at, size_t n, std::string& out) {
            const size_t old = out.size();
            out.resize(old + n);
            // A read that hit the end of the file leaves flags set that would make the next seek
            // and read fail.
            file.clear();
            file.seekg(static_cast<std::streamoff>(at), std::ios::beg);
            file.read(&out[old], static_cast<std::streamsize>(n));
            // At the end of the file fewer bytes arrive, and out is cut back to those actually
            // read.
            const size_t got = static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0));
            out.resize(old + got);
            return got == n;
        },
        keep, tagsEnd);
    return Parse(copy);
}

std::vector<ID3v2Frames::Frame> ID3v2Frames::Parse(const std::string& tag)
{
    std::vector<Frame> frames;
    // Only a whole header with major version 3 is parsed, as SafeTagCopy produces.
    if (tag.size() < kHeaderSize || tag.compare(0, 3, "ID3") != 0 || tag[3] != 3)
        return frames;
    size_t pos = kHeaderSize;
    // A zero byte where an ID would start is padding and ends the frames, as does less room than
    // one frame header.
    while (pos + kHeaderSize <= tag.size() && tag[pos] != 0)
    {
        // The frame size is a plain 32-bit big-endian number, not syncsafe, as in v2.3.
        uint32_t n = 0;
        for (size_t i = 4; i < 8; ++i)
            n = (n << 8) | static_cast<unsigned char>(tag[pos + i]);
        // A size that runs past the tag stops parsing, and the frames before it are kept.
        if (n > tag.size() - pos - kHeaderSize)
            break;
        frames.push_back(Frame{tag.substr(pos, 4), tag.substr(pos + kHeaderSize, n)});
        pos += kHeaderSize + n;
    }
    return frames;
}

std::string ID3v2Frames::Render(const std::vector<Frame>& frames)
{
    // Data of 5 bytes under TIT2 gives the header "TIT2\0\0\0\x05\0\0".
    std::string out;
    for (const Frame& f : frames)
    {
        const uint32_t n = static_cast<uint32_t>(f.Data.size());
        out += f.Id.substr(0, 4);
        out += {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                static_cast<char>(n), '\0', '\0'};
        out += f.Data;
    }
    return out;
}

int ID3v2Frames::Chosen(const std::vector<Frame>& frames, const std::string& id)
{
    int first = -1;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        if (frames[i].Id != id)
            continue;
        // An empty description wins at once, even over a described frame found earlier. Frames
        // whose descriptions are all whole-source values give -1.
        const std::wstring description = Description(frames[i]);
        if (description.empty())
            return static_cast<int>(i);
        if (first < 0 && !IsWholeSourceValue(description))
            first = static_cast<int>(i);
    }
    return first;
}

bool ID3v2Frames::IsWholeSourceValue(const std::wstring& description)
{
    // Only the first 11 characters matter, with ASCII uppercased. "replaygain_track_gain" becomes
    // "REPLAYGAIN_" and matches.
    std::wstring d = description.substr(0, 11);
    for (wchar_t& c : d)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    return d.compare(0, 4, L"ITUN") == 0 || d == L"REPLAYGAIN_";
}

std::wstring ID3v2Frames::Description(const Frame& frame)
{
    const size_t at = DescriptionAt(frame);
    if (at == std::string::npos)
        return std::wstring();
    return Decode(frame.Data, at, EncodingOf(frame));
}

std::string ID3v2Frames::Key(const Frame& frame)
{
    const std::string& id = frame.Id;
    // The description enters the key as KeyText bytes, so equal texts in different encodings share
    // a key.
    if (HasDescription(id) || id == "GEOB")
        return id + KeyText(Description(frame));
    if (id == "SYLT")
        return id + frame.Data.substr(std::min<size_t>(1, frame.Data.size()), 3) +
               KeyText(Description(frame));
    if (id == "APIC")
    {
        const size_t typeAt = SkipString(frame.Data, 1, kLatin1);
        const std::string type = frame.Data.substr(std::min(typeAt, frame.Data.size()), 1);
        // Picture types 1 and 2 are the file icons, keyed by type alone.
        if (type == "\x01" || type == "\x02")
            return id + type;  // the file icons: one of each
        return id + type + KeyText(Description(frame));
    }
    if (id == "UFID" || id == "POPM" || id == "AENC" || id == "ENCR" || id == "GRID")
        return id + frame.Data.substr(0, StringEnd(frame.Data, 0, kLatin1));  // owner, e-mail
    static const char* const kOnce[] = {"IPLS", "MCDI", "ETCO", "MLLT", "SYTC", "RVAD", "EQUA",
                                        "RVRB", "PCNT", "RBUF", "POSS", "OWNE", "USER"};
    // TXXX and WXXX were keyed above. WCOM and WOAR fall through to their whole data, so only
    // byte-identical copies of them collide.
    bool once = (id[0] == 'T' || id[0] == 'W') && id != "WCOM" && id != "WOAR";
    for (const char* o : kOnce)
        once = once || id == o;
    return once ? id : id + frame.Data;
}

std::wstring ID3v2Frames::Text(const Frame& frame)
{
    const int encoding = EncodingOf(frame);
    // COMM, USLT and TXXX: the text after the description and its terminator. WXXX goes on to
    // Values, whose T check leaves it empty.
    if (HasDescription(frame.Id) && frame.Id != "WXXX")
        return Decode(frame.Data, SkipString(frame.Data, DescriptionAt(frame.Id), encoding), encoding);
    std::wstring joined;
    // Data "\0Rock\0Pop" gives L"Rock/Pop".
    for (const std::wstring& value : Values(frame))
        joined += (joined.empty() ? L"" : L"/") + value;
    return joined;
}

std::vector<std::wstring> ID3v2Frames::Values(const Frame& frame)
{
    std::vector<std::wstring> values;
    if (frame.Id.size() != 4 || frame.Id[0] != 'T' || frame.Id == "TXXX")
        return values;
    const int encoding = EncodingOf(frame);
    // Values start after the encoding byte. Each SkipString moves at least one unit, so the loop
    // ends.
    size_t at = 1;
    while (at < frame.Data.size())
    {
        values.push_back(Decode(frame.Data, at, encoding));
        at = SkipString(frame.Data, at, encoding);
    }
    // Latin-1 "\0A\0\0" yields "A" and an empty value, which is dropped. A lone empty value from
    // "\0\0" is kept.
    if (values.size() > 1 && values.back().empty())
        values.pop_back();
    return values;
}

std::string ID3v2Frames::Language(const Frame& frame)
{
    // Four bytes are needed: the encoding byte and the language.
    if (!HasLanguage(frame.Id) || frame.Data.size() < 4)
        return std::string();
    return frame.Data.substr(1, 3);
}

ID3v2Frames::Frame ID3v2Frames::TextFrame(const std::string& id, const std::wstring& text)
{
    // Encoding byte 1, then BOM text without a terminator.
    return Frame{id, std::string(1, static_cast<char>(kUtf16)) + Utf16(text)};
}

ID3v2Frames::Frame ID3v2Frames::CommentFrame(const std::string& language,
                                             const std::wstring& description,
                                             const std::wstring& text)
{
    // The description ends with a two-byte terminator, and the text after it has none.
    return Frame{"COMM", std::string(1, static_cast<char>(kUtf16)) + language.substr(0, 3) +
                             Utf16(description) + std::string(2, '\0') + Utf16(text)};
}

ID3v2Frames::Frame ID3v2Frames::UserUrlFrame(const std::wstring& description, const std::string& url)
{
    // Only the description is UTF-16. The URL bytes follow its two-byte terminator unchanged and
    // unterminated.
    return Frame{"WXXX", std::string(1, static_cast<char>(kUtf16)) + Utf16(description) +
                             std::string(2, '\0') + url};
}
}  // namespace tagfile
