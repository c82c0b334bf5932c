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

// v2.2 and v2.3: the frames that hold (and that `keep` accepts), as plain frames of the same
// version, from the `size` bytes that `read` gives, the first frame (or the extended header)
// at `first`. A frame's data is read once, straight into the result (a tag may hold frames of
// megabytes); the data of a frame not kept is not read.
std::string WalkFrames(size_t size, const SafeTagCopy::ReadBytes& read, int major,
                       unsigned char flags, size_t first, const SafeTagCopy::KeepFrame& keep)
{
    size_t pos = first;
    std::string header;
    if (major == 3 && (flags & kExtendedHeader))
    {
        if (size < first + 4 || !read(first, 4, header))
            return std::string();
        pos = first + 4 + static_cast<size_t>(BigEndian(header, 0, 4));
    }
    const size_t idLength = major == 2 ? 3 : 4;
    const size_t frameHeader = major == 2 ? 6 : 10;
    std::string out = Header(major, 0);
    if (!keep)
        out.reserve(size - std::min(first, size) + kHeaderSize);
    while (pos + frameHeader <= size)
    {
        header.clear();
        if (!read(pos, frameHeader, header) || header[0] == 0)
            break;
        const size_t frameSize = BigEndian(header, idLength, major == 2 ? 3 : 4);
        if (frameSize > size - pos - frameHeader)
            break;  // a size past the tag: nothing behind it can be trusted
        const size_t at = pos;
        pos += frameHeader + frameSize;
        if (!IsFrameId(header, 0, idLength) || frameSize == 0)
            continue;
        if (keep && !keep(header.substr(0, idLength)))
            continue;
        size_t dataAt = at + frameHeader;
        size_t dataSize = frameSize;
        bool compressed = false;
        size_t declared = 0;
        if (major == 3)
        {
            const unsigned char frameFlags = static_cast<unsigned char>(header[9]);
            if (frameFlags & kFrameEncrypted)
                continue;
            size_t skip = 0;
            compressed = (frameFlags & kFrameCompressed) != 0;
            if (compressed)
            {
                std::string declaredBytes;
                if (frameSize < 4 || !read(dataAt, 4, declaredBytes))
                    continue;
                declared = BigEndian(declaredBytes, 0, 4);
                skip = 4;
            }
            if (frameFlags & kFrameGrouped)
                ++skip;
            if (skip >= frameSize)
                continue;
            dataAt += skip;
            dataSize -= skip;
        }
        std::string inflated;
        if (compressed)
        {
            std::string packed;
            if (!read(dataAt, dataSize, packed) || !Inflate(packed, declared, inflated))
                continue;
            dataSize = inflated.size();
        }
        const size_t mark = out.size();
        out.append(header, 0, idLength);
        PutBigEndian(out, static_cast<uint32_t>(dataSize), major == 2 ? 3 : 4);
        if (major == 3)
            out.append(2, '\0');
        if (compressed)
        {
            out += inflated;
        }
        else if (!read(dataAt, dataSize, out))
        {
            out.resize(mark);  // the tag's bytes end here
            break;
        }
    }
    if (out.size() == kHeaderSize)
        return std::string();
    PutTagSize(out, out.size() - kHeaderSize);
    return out;
}

// Reads from a tag held in memory.
SafeTagCopy::ReadBytes FromMemory(const std::string& bytes)
{
    return [&bytes](size_t at, size_t n, std::string& out) {
        if (at < bytes.size())
            out.append(bytes, at, n);
        return at <= bytes.size() && n <= bytes.size() - at;
    };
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

// v2.4: the text, comment and URL frames read by TagLib (those that `keep` accepts), as
// v2.3 frames.
std::string ConvertV24(const std::string& tag, const SafeTagCopy::KeepFrame& keep)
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
        if (target.empty() || (keep && !keep(target)))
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
    return Make(tag.size(), FromMemory(tag), KeepFrame());
}

std::string SafeTagCopy::Make(size_t size, const ReadBytes& read, const KeepFrame& keep)
{
    std::string head;
    if (size < kHeaderSize || !read(0, kHeaderSize, head) ||
        TagSize(reinterpret_cast<const unsigned char*>(head.data())) == 0)
        return std::string();
    const int major = static_cast<unsigned char>(head[3]);
    const unsigned char flags = static_cast<unsigned char>(head[5]);
    if (major != 2 && major != 3 && major != 4)
        return std::string();
    if (major == 2 && (flags & 0x40))
        return std::string();  // a compressed v2.2 tag: no scheme was ever defined for it
    if (major == 4 || (flags & kUnsynchronised))
    {
        // Read whole: TagLib parses v2.4, and the frame sizes of an unsynchronised tag count
        // the bytes as they were before.
        std::string tag = head;
        read(kHeaderSize, size - kHeaderSize, tag);
        if (major == 4)
            return ConvertV24(tag, keep);
        const std::string body = Resynchronise(tag.substr(kHeaderSize));
        return WalkFrames(body.size(), FromMemory(body), major, flags, 0, keep);
    }
    return WalkFrames(size, read, major, flags, kHeaderSize, keep);
}
}  // namespace tagfile
