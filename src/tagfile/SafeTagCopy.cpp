// Safe copies of ID3v2 tags: our own walk of v2.2/v2.3 frames, TagLib's reading of v2.4.
#include "tagfile/SafeTagCopy.h"

#include <cstdint>
#include <memory>

#include <zlib.h>

#include <taglib/commentsframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/urllinkframe.h>

#include "base/StringConversions.h"

namespace tagfile
{
namespace
{
const size_t kHeaderSize = 10;
const unsigned char kUnsynchronised = 0x80;
const unsigned char kExtendedHeader = 0x40;  // v2.3 (in v2.2 the same bit means compression)
const unsigned char kFooter = 0x10;          // v2.4
// v2.3 frame flags (second flag byte).
const unsigned char kFrameCompressed = 0x80;
const unsigned char kFrameEncrypted = 0x40;
const unsigned char kFrameGrouped = 0x20;

uint32_t BigEndian(const std::string& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

void PutBigEndian(std::string& out, uint32_t v, int bytes)
{
    for (int s = 8 * (bytes - 1); s >= 0; s -= 8)
        out += static_cast<char>((v >> s) & 0xFF);
}

std::string Header(int major, size_t body)
{
    std::string h = "ID3";
    h += static_cast<char>(major);
    h += '\0';
    h += '\0';
    for (int s = 21; s >= 0; s -= 7)
        h += static_cast<char>((body >> s) & 0x7F);
    return h;
}

bool IsFrameId(const std::string& b, size_t at, size_t length)
{
    for (size_t i = 0; i < length; ++i)
    {
        const char c = b[at + i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// The payload inflated, when zlib gives exactly the declared size.
bool Inflate(const std::string& packed, size_t declared, std::string& out)
{
    if (declared == 0 || declared > SafeTagCopy::kMaxInflated)
        return false;
    out.assign(declared, '\0');
    uLongf got = static_cast<uLongf>(declared);
    const int rc = uncompress(reinterpret_cast<Bytef*>(&out[0]), &got,
                              reinterpret_cast<const Bytef*>(packed.data()),
                              static_cast<uLong>(packed.size()));
    return rc == Z_OK && got == declared;
}

// Writes n as the four synchsafe size bytes of the tag header that starts `out`.
void PutTagSize(std::string& out, size_t n)
{
    for (int i = 0; i < 4; ++i)
        out[6 + static_cast<size_t>(i)] = static_cast<char>((n >> (21 - 7 * i)) & 0x7F);
}

// v2.2 and v2.3: the frames that hold, as plain frames of the same version. A frame's data
// is copied once, straight into the result (a tag may hold frames of megabytes).
std::string WalkFrames(const std::string& tag, int major)
{
    const unsigned char flags = static_cast<unsigned char>(tag[5]);
    if (major == 2 && (flags & 0x40))
        return std::string();  // a compressed v2.2 tag: no scheme was ever defined for it
    std::string resynchronised;
    if (flags & kUnsynchronised)
        resynchronised = SafeTagCopy::Resynchronise(tag.substr(kHeaderSize));
    // The frames are read from `body`, from `first` on.
    const std::string& body = (flags & kUnsynchronised) ? resynchronised : tag;
    const size_t first = (flags & kUnsynchronised) ? 0 : kHeaderSize;
    size_t pos = first;
    if (major == 3 && (flags & kExtendedHeader))
    {
        if (body.size() < first + 4)
            return std::string();
        pos = first + 4 + static_cast<size_t>(BigEndian(body, first, 4));
    }
    const size_t idLength = major == 2 ? 3 : 4;
    const size_t frameHeader = major == 2 ? 6 : 10;
    std::string out = Header(major, 0);
    out.reserve(body.size() - std::min(first, body.size()) + kHeaderSize);
    while (pos + frameHeader <= body.size() && body[pos] != 0)
    {
        const size_t size = BigEndian(body, pos + idLength, major == 2 ? 3 : 4);
        if (size > body.size() - pos - frameHeader)
            break;  // a size past the tag: nothing behind it can be trusted
        const size_t at = pos;
        pos += frameHeader + size;
        if (!IsFrameId(body, at, idLength) || size == 0)
            continue;
        size_t dataAt = at + frameHeader;
        size_t dataSize = size;
        std::string inflated;
        if (major == 3)
        {
            const unsigned char frameFlags = static_cast<unsigned char>(body[at + 9]);
            if (frameFlags & kFrameEncrypted)
                continue;
            size_t skip = 0;
            size_t declared = 0;
            if (frameFlags & kFrameCompressed)
            {
                if (size < 4)
                    continue;
                declared = BigEndian(body, dataAt, 4);
                skip = 4;
            }
            if (frameFlags & kFrameGrouped)
                ++skip;
            if (skip >= size)
                continue;
            dataAt += skip;
            dataSize -= skip;
            if (frameFlags & kFrameCompressed)
            {
                if (!Inflate(body.substr(dataAt, dataSize), declared, inflated))
                    continue;
                dataSize = inflated.size();
            }
        }
        out.append(body, at, idLength);
        PutBigEndian(out, static_cast<uint32_t>(dataSize), major == 2 ? 3 : 4);
        if (major == 3)
            out.append(2, '\0');
        if (inflated.empty())
            out.append(body, dataAt, dataSize);
        else
            out += inflated;
    }
    if (out.size() == kHeaderSize)
        return std::string();
    PutTagSize(out, out.size() - kHeaderSize);
    return out;
}

// UTF-16 with a byte-order mark, as ID3v2.3 text encoding 1 stores it.
std::string Utf16(const std::wstring& text)
{
    return std::string("\xFE\xFF", 2) + WSTRToUTF16BE(text);
}

// The largest text encoding of ID3v2.4 (3: UTF-8).
const int kMaxTextEncoding = 3;

// A frame's text encoding byte as a number. TagLib keeps the byte as read in its enum type,
// so a damaged frame can hold a value that is no enumerator; it is never stored in that type.
template <typename Frame>
int EncodingOf(const Frame& frame)
{
    return static_cast<int>(frame.textEncoding());
}

bool IsTextEncoding(int encoding) { return encoding >= 0 && encoding <= kMaxTextEncoding; }

// The text of a frame: 8-bit text (encoding 0) is read as Windows-1251, as it is in the
// older tags, the rest as TagLib decoded it.
std::wstring Text(const TagLib::String& text, int encoding)
{
    if (encoding != 0)
        return text.toWString();
    return CP1251ToWSTR(text.to8Bit(false));
}

std::string Latin1(const TagLib::String& text)
{
    return text.to8Bit(false);
}

void AppendFrame(std::string& out, const std::string& id, const std::string& payload)
{
    out += id;
    PutBigEndian(out, static_cast<uint32_t>(payload.size()), 4);
    out.append(2, '\0');
    out += payload;
}

// The v2.3 ID of a v2.4 text, comment or URL frame; empty for the frames that v2.4 added.
std::string V23Id(const std::string& id)
{
    static const char* const kAddedInV24[] = {"TDEN", "TDOR", "TDRL", "TDTG", "TIPL", "TMCL",
                                              "TMOO", "TPRO", "TSOA", "TSOP", "TSOT", "TSST"};
    if (id == "TDRC")
        return "TYER";
    for (const char* added : kAddedInV24)
        if (id == added)
            return std::string();
    return id;
}

// v2.4: the text, comment and URL frames read by TagLib, as v2.3 frames.
std::string ConvertV24(const std::string& tag)
{
    TagLib::ByteVector bytes(tag.data(), static_cast<unsigned int>(tag.size()));
    TagLib::ByteVectorStream stream(bytes);
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    TagLib::ID3v2::Tag* v24 = file.isValid() ? file.ID3v2Tag(false) : nullptr;
    if (!v24)
        return std::string();
    std::string frames;
    for (TagLib::ID3v2::Frame* frame : v24->frameList())
    {
        const TagLib::ByteVector rawId = frame->frameID();
        const std::string id(rawId.data(), rawId.size());
        if (id == "TXXX")
            continue;
        const std::string target = V23Id(id);
        if (target.empty())
            continue;
        if (auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame))
        {
            std::string language = comment->language().size() == 3
                ? std::string(comment->language().data(), 3) : std::string("eng");
            const int enc = EncodingOf(*comment);
            if (!IsTextEncoding(enc))
                continue;  // a damaged frame
            AppendFrame(frames, target, std::string(1, '\1') + language +
                                            Utf16(Text(comment->description(), enc)) +
                                            std::string(2, '\0') + Utf16(Text(comment->text(), enc)));
        }
        else if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame))
        {
            const int enc = EncodingOf(*text);
            if (!IsTextEncoding(enc))
                continue;
            TagLib::String value = text->fieldList().toString("/");
            if (id == "TDRC")
                value = value.substr(0, 4);
            if (!value.isEmpty())
                AppendFrame(frames, target,
                            std::string(1, '\1') + Utf16(Text(value, enc)));
        }
        else if (auto* userUrl = dynamic_cast<TagLib::ID3v2::UserUrlLinkFrame*>(frame))
        {
            const int enc = EncodingOf(*userUrl);
            if (!IsTextEncoding(enc))
                continue;
            AppendFrame(frames, target,
                        std::string(1, '\1') + Utf16(Text(userUrl->description(), enc)) +
                            std::string(2, '\0') + Latin1(userUrl->url()));
        }
        else if (auto* url = dynamic_cast<TagLib::ID3v2::UrlLinkFrame*>(frame))
        {
            AppendFrame(frames, target, Latin1(url->url()));
        }
    }
    if (frames.empty())
        return std::string();
    return Header(3, frames.size()) + frames;
}
}  // namespace

std::string SafeTagCopy::Resynchronise(const std::string& body)
{
    std::string plain;
    plain.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i)
    {
        plain.push_back(body[i]);
        if (static_cast<unsigned char>(body[i]) == 0xFF && i + 1 < body.size() && body[i + 1] == 0)
            ++i;
    }
    return plain;
}

size_t SafeTagCopy::TagSize(const unsigned char* h)
{
    if (!h || h[0] != 'I' || h[1] != 'D' || h[2] != '3' || h[3] == 0xFF || h[4] == 0xFF)
        return 0;
    for (int i = 6; i < 10; ++i)
        if (h[i] & 0x80)
            return 0;
    const size_t body = (size_t(h[6]) << 21) | (size_t(h[7]) << 14) | (size_t(h[8]) << 7) | size_t(h[9]);
    return kHeaderSize + body + ((h[3] == 4 && (h[5] & kFooter)) ? kHeaderSize : 0);
}

std::string SafeTagCopy::Make(const std::string& tag)
{
    if (tag.size() < kHeaderSize ||
        TagSize(reinterpret_cast<const unsigned char*>(tag.data())) == 0)
        return std::string();
    const int major = static_cast<unsigned char>(tag[3]);
    if (major == 4)
        return ConvertV24(tag);
    if (major == 2 || major == 3)
        return WalkFrames(tag, major);
    return std::string();
}
}  // namespace tagfile
