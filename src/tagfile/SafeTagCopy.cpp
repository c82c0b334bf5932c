// Safe copies of ID3v2 tags: our own walk of v2.2/v2.3 frames, TagLib's reading of v2.4.
#include "tagfile/SafeTagCopy.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <zlib.h>

#include <id3/readers.h>
#include <id3/tag.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/ownershipframe.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>

#include "base/StringConversions.h"
#include "tagfile/ID3v2Frames.h"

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

// The v2.3 IDs of the v2.2 frames (the standard's table, and the sort-order frames that
// iTunes writes in v2.2 tags). A v2.2 frame not listed has no v2.3 form and is dropped.
const char* const kV22Ids[][2] = {
    {"BUF", "RBUF"}, {"CNT", "PCNT"}, {"COM", "COMM"}, {"CRA", "AENC"}, {"ETC", "ETCO"},
    {"EQU", "EQUA"}, {"GEO", "GEOB"}, {"IPL", "IPLS"}, {"MCI", "MCDI"}, {"MLL", "MLLT"},
    {"PIC", "APIC"}, {"POP", "POPM"}, {"REV", "RVRB"}, {"RVA", "RVAD"}, {"SLT", "SYLT"},
    {"STC", "SYTC"}, {"TAL", "TALB"}, {"TBP", "TBPM"}, {"TCM", "TCOM"}, {"TCO", "TCON"},
    {"TCR", "TCOP"}, {"TDA", "TDAT"}, {"TDY", "TDLY"}, {"TEN", "TENC"}, {"TFT", "TFLT"},
    {"TIM", "TIME"}, {"TKE", "TKEY"}, {"TLA", "TLAN"}, {"TLE", "TLEN"}, {"TMT", "TMED"},
    {"TOA", "TOPE"}, {"TOF", "TOFN"}, {"TOL", "TOLY"}, {"TOR", "TORY"}, {"TOT", "TOAL"},
    {"TP1", "TPE1"}, {"TP2", "TPE2"}, {"TP3", "TPE3"}, {"TP4", "TPE4"}, {"TPA", "TPOS"},
    {"TPB", "TPUB"}, {"TRC", "TSRC"}, {"TRD", "TRDA"}, {"TRK", "TRCK"}, {"TSI", "TSIZ"},
    {"TSS", "TSSE"}, {"TT1", "TIT1"}, {"TT2", "TIT2"}, {"TT3", "TIT3"}, {"TXT", "TEXT"},
    {"TXX", "TXXX"}, {"TYE", "TYER"}, {"UFI", "UFID"}, {"ULT", "USLT"}, {"WAF", "WOAF"},
    {"WAR", "WOAR"}, {"WAS", "WOAS"}, {"WCM", "WCOM"}, {"WCP", "WCOP"}, {"WPB", "WPUB"},
    {"WXX", "WXXX"}, {"TCP", "TCMP"}, {"TS2", "TSO2"}, {"TSA", "TSOA"}, {"TSC", "TSOC"},
    {"TSP", "TSOP"}, {"TST", "TSOT"},
};

std::string V23IdOfV22(const std::string& id)
{
    for (const auto& pair : kV22Ids)
        if (id == pair[0])
            return pair[1];
    return std::string();
}

// A v2.2 PIC frame's data as that of an APIC frame: the three-letter image format becomes a
// MIME type; encoding, picture type, description and picture stay as they are.
std::string PicToApic(const std::string& pic)
{
    if (pic.size() < 5)
        return std::string();
    std::string format = pic.substr(1, 3);
    std::string mime;
    if (format == "-->")
    {
        mime = format;  // the picture is a link in both versions
    }
    else
    {
        while (!format.empty() && (format.back() == ' ' || format.back() == '\0'))
            format.pop_back();
        for (char& c : format)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        mime = "image/" + (format == "jpg" ? std::string("jpeg") : format);
    }
    return pic.substr(0, 1) + mime + std::string(1, '\0') + pic.substr(4);
}

// v2.2 and v2.3: the frames that hold (and that `keep` accepts), as plain v2.3 frames, from
// the `size` bytes that `read` gives, the first frame (or the extended header) at `first`. A frame's data is read once, straight into the result (a tag may hold frames of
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
    std::string out = Header(3, 0);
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
        const std::string id = major == 2 ? V23IdOfV22(header.substr(0, 3)) : header.substr(0, 4);
        if (id.empty() || (keep && !keep(id)))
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
        // The data that is not copied straight from the tag: inflated, or converted.
        std::string held;
        const bool converted = compressed || (id == "APIC" && major == 2);
        if (compressed)
        {
            std::string packed;
            if (!read(dataAt, dataSize, packed) || !Inflate(packed, declared, held))
                continue;
        }
        else if (converted)
        {
            std::string pic;
            if (!read(dataAt, dataSize, pic))
                break;  // the tag's bytes end here
            held = PicToApic(pic);
            if (held.empty())
                continue;
        }
        if (converted)
            dataSize = held.size();
        const size_t mark = out.size();
        out += id;
        PutBigEndian(out, static_cast<uint32_t>(dataSize), 4);
        out.append(2, '\0');
        if (converted)
        {
            out += held;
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

// The largest text encoding of ID3v2.4 (3: UTF-8).
const int kMaxTextEncoding = 3;

// A frame's text encoding byte as a number, -1 for a frame without one. TagLib keeps the
// byte as read in its enum type, so a damaged frame can hold a value that is no enumerator;
// it is never stored in that type.
int EncodingOf(TagLib::ID3v2::Frame* frame)
{
    using namespace TagLib::ID3v2;
    if (auto* f = dynamic_cast<TextIdentificationFrame*>(frame))
        return static_cast<int>(f->textEncoding());
    if (auto* f = dynamic_cast<CommentsFrame*>(frame))
        return static_cast<int>(f->textEncoding());
    if (auto* f = dynamic_cast<UserUrlLinkFrame*>(frame))
        return static_cast<int>(f->textEncoding());
    if (auto* f = dynamic_cast<AttachedPictureFrame*>(frame))
        return static_cast<int>(f->textEncoding());
    if (auto* f = dynamic_cast<UnsynchronizedLyricsFrame*>(frame))
        return static_cast<int>(f->textEncoding());
    if (auto* f = dynamic_cast<GeneralEncapsulatedObjectFrame*>(frame))
        return static_cast<int>(f->textEncoding());
    if (auto* f = dynamic_cast<SynchronizedLyricsFrame*>(frame))
        return static_cast<int>(f->textEncoding());
    if (auto* f = dynamic_cast<OwnershipFrame*>(frame))
        return static_cast<int>(f->textEncoding());
    return -1;
}

// v2.4: the frames as TagLib reads them, rendered as v2.3 (text in UTF-8 or UTF-16BE becomes
// UTF-16, TDRC becomes TYER and TDAT, TIPL and TMCL become IPLS, the frames that v2.3 cannot
// hold are left out), then walked as a v2.3 tag. A frame with a damaged encoding is dropped.
std::string ConvertV24(const std::string& tag, const SafeTagCopy::KeepFrame& keep)
{
    TagLib::ByteVector bytes(tag.data(), static_cast<unsigned int>(tag.size()));
    TagLib::ByteVectorStream stream(bytes);
    TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    TagLib::ID3v2::Tag* v24 = file.isValid() ? file.ID3v2Tag(false) : nullptr;
    if (!v24)
        return std::string();
    // The damaged frames are found first: a copy of TagLib's frame list would share (and
    // at its end delete) the frames that removeFrame takes out.
    std::vector<TagLib::ID3v2::Frame*> damaged;
    for (TagLib::ID3v2::Frame* frame : v24->frameList())
    {
        const int encoding = EncodingOf(frame);
        if (encoding != -1 && (encoding < 0 || encoding > kMaxTextEncoding))
            damaged.push_back(frame);
    }
    for (TagLib::ID3v2::Frame* frame : damaged)
        v24->removeFrame(frame);
    const TagLib::ByteVector v23 = v24->render(TagLib::ID3v2::v3);
    const std::string rendered(v23.data(), v23.size());
    if (rendered.size() < kHeaderSize)
        return std::string();
    return WalkFrames(rendered.size(), FromMemory(rendered), 3, 0, kHeaderSize, keep);
}

// The frames of `later` whose key (ID3v2Frames::Key) no frame of `merged` has, appended to
// it (both copies made by Make, or empty).
void MergeCopy(std::string& merged, const std::string& later)
{
    if (later.empty())
        return;
    if (merged.empty())
    {
        merged = later;
        return;
    }
    std::vector<ID3v2Frames::Frame> frames = ID3v2Frames::Parse(merged);
    std::set<std::string> held;
    for (const ID3v2Frames::Frame& f : frames)
        held.insert(ID3v2Frames::Key(f));
    for (ID3v2Frames::Frame& f : ID3v2Frames::Parse(later))
        if (held.count(ID3v2Frames::Key(f)) == 0)
            frames.push_back(std::move(f));
    merged = Header(3, 0) + ID3v2Frames::Render(frames);
    PutTagSize(merged, merged.size() - kHeaderSize);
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

std::string SafeTagCopy::ParsedByLibrary(const std::string& copy)
{
    std::string out = Header(3, 0);
    size_t pos = kHeaderSize;
    while (pos + kHeaderSize <= copy.size())
    {
        const size_t end = pos + kHeaderSize + BigEndian(copy, pos + 4, 4);
        if (end > copy.size())
            break;
        // The frame, then one the library always reads: both must come out.
        static const std::string kWitness("TIT2\0\0\0\x02\0\0\0w", 12);
        const std::string pair =
            Header(3, end - pos + kWitness.size()) + copy.substr(pos, end - pos) + kWitness;
        ::ID3_Tag tag;
        ID3_MemoryReader reader(pair.data(), pair.size());
        if (tag.Parse(reader) && tag.NumFrames() == 2)
            out.append(copy, pos, end - pos);
        pos = end;
    }
    if (out.size() == kHeaderSize)
        return std::string();
    PutTagSize(out, out.size() - kHeaderSize);
    return out;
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
std::string SafeTagCopy::MakeStacked(size_t fileSize, const ReadBytes& read,
                                     const KeepFrame& keep, size_t& tagsEnd)
{
    tagsEnd = 0;
    std::string merged;
    for (size_t count = 0; count < kMaxStacked && fileSize - tagsEnd >= kHeaderSize; ++count)
    {
        const size_t at = tagsEnd;
        std::string head;
        if (!read(at, kHeaderSize, head))
            break;
        const size_t size = TagSize(reinterpret_cast<const unsigned char*>(head.data()));
        // The first tag may be cut short by the end of the file; a later one must lie inside
        // it (else it is a stray header over the audio, which is no tag).
        if (size == 0 || (count > 0 && size > fileSize - at))
            break;
        const size_t held = std::min(size, fileSize - at);
        MergeCopy(merged, Make(
                              held,
                              [&read, at](size_t from, size_t n, std::string& out) {
                                  return read(at + from, n, out);
                              },
                              keep));
        tagsEnd = at + held;
    }
    return merged;
}
}  // namespace tagfile
