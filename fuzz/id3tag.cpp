// Fuzzes the tag file layer's reading: arbitrary bytes behind an ID3v2 header of version 2.3
// or 2.4 (the first input byte chooses the version and the header flags), what follows that
// tag (chosen by the same byte: a second or third tag, a header whose flags or size the input
// gives, junk, a truncated header), then a few MPEG frames and an ID3v1 tag, read as the MP3
// controller reads a file's tags. A tag linked for
// chosen frames must hold exactly the whole tag's frames of those IDs. The frames a part's tag
// is made of are read and looked into as a part's tag writer does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include <id3/field.h>

#include "base/StringConversions.h"
#include "tagfile/ID3Writer.h"
#include "tagfile/ID3_Tag.h"
#include "tagfile/ID3v2Frames.h"

namespace
{
int MemoryFile()
{
    static const int fd = ::memfd_create("id3tag-fuzz", 0);
    return fd;
}

bool WriteAll(int fd, const std::string& bytes)
{
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    size_t done = 0;
    while (done < bytes.size())
    {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads every text field of every frame, in the forms the kernel uses.
void ReadFrames(tagfile::ID3_Tag& tag)
{
    ::ID3_Tag::Iterator* it = tag.CreateIterator();
    while (ID3_Frame* frame = it->GetNext())
    {
        for (ID3_FieldID id : {ID3FN_TEXT, ID3FN_URL, ID3FN_DESCRIPTION})
        {
            ID3_Field* field = frame->GetField(id);
            if (!field)
                continue;
            std::vector<unicode_t> units(1025, 0);
            if (field->GetEncoding() == ID3TE_UTF16 || field->GetEncoding() == ID3TE_UTF16BE)
                field->Get(units.data(), std::min<size_t>(1024, field->Size() / sizeof(unicode_t)));
            else
                field->Get(reinterpret_cast<char*>(units.data()), 1023);
        }
        if (frame->GetTextID())
            tag.GetRawFrameData(frame->GetTextID());
    }
    // id3lib allocates its iterators as a derived type without a virtual destructor.
    ::operator delete(static_cast<void*>(it));
}
// The frames of the tag whose IDs are not among `ids` are removed.
void KeepOnly(::ID3_Tag& tag, const std::vector<ID3_FrameID>& ids)
{
    std::vector<ID3_Frame*> others;
    ::ID3_Tag::Iterator* it = tag.CreateIterator();
    while (ID3_Frame* frame = it->GetNext())
        if (std::find(ids.begin(), ids.end(), frame->GetID()) == ids.end())
            others.push_back(frame);
    ::operator delete(static_cast<void*>(it));
    for (ID3_Frame* frame : others)
        delete tag.RemoveFrame(frame);
}

// An ID3v2 header of that version and flags for a body of n bytes.
std::string TagHeader(int major, uint8_t flags, size_t n)
{
    std::string h = "ID3";
    h += static_cast<char>(major);
    h += '\0';
    h += static_cast<char>(flags);
    for (int s = 21; s >= 0; s -= 7)
        h += static_cast<char>((n >> s) & 0x7F);
    return h;
}

// What follows the first tag: the rest of the input shaped as the mode says.
std::string Behind(int mode, const std::string& rest)
{
    const uint8_t lead = rest.empty() ? 0 : static_cast<uint8_t>(rest[0]);
    const std::string tail = rest.empty() ? std::string() : rest.substr(1);
    switch (mode)
    {
    case 1:  // a second tag, v2.3 or v2.4, without flags
    case 2:
        return TagHeader(mode == 1 ? 3 : 4, 0, rest.size()) + rest;
    case 3:  // a second tag whose flags the input gives
        return TagHeader(3 + (lead & 1), lead & 0xF0, tail.size()) + tail;
    case 4:  // a header over the audio: "ID3" and the input's bytes as the rest of it
        return "ID3" + rest;
    case 5:  // junk
        return rest;
    case 6:  // a header cut short
        return std::string("ID3\x03\0", 5).substr(0, 3 + lead % 3) + tail;
    case 7:  // two more tags, the input split between them
    {
        const size_t half = tail.size() * lead / 256;
        return TagHeader(3, 0, half) + tail.substr(0, half) +
               TagHeader(4, 0, tail.size() - half) + tail.substr(half);
    }
    default:
        return std::string();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int fd = MemoryFile();
    const uint8_t choice = data[0];
    const int mode = (choice >> 1) & 7;
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string rest;
    if (mode != 0 && !body.empty())
    {
        // The second input byte says where the first tag's body ends.
        const size_t split = std::min(body.size() - 1, (body.size() - 1) * static_cast<uint8_t>(body[0]) / 255);
        rest = body.substr(1 + split);
        body = body.substr(1, split);
    }
    // unsynchronisation, extended header, ...
    std::string file = TagHeader((choice & 1) ? 4 : 3, choice & 0xF0, body.size()) + body;
    file += Behind(mode, rest);
    const unsigned char frame[4] = {0xFF, 0xFB, 0x90, 0x64};
    for (int i = 0; i < 3; ++i)
        file += std::string(reinterpret_cast<const char*>(frame), 4) + std::string(413, '\0');
    file += "TAG" + std::string(125, 'x');
    if (fd < 0 || !WriteAll(fd, file))
        return 0;
    const std::wstring path = UTF82WSTR("/proc/self/fd/" + std::to_string(fd));

    tagfile::ID3_Tag tag;
    tag.Link(path.c_str(), tagfile::kTagV2);
    ReadFrames(tag);
    const std::vector<ID3_FrameID> chosenIds = {ID3FID_TITLE, ID3FID_LEADARTIST, ID3FID_COMMENT,
                                                ID3FID_YEAR, ID3FID_WWWUSER};
    tagfile::ID3_Tag chosen;
    chosen.Link(path.c_str(), tagfile::kTagV2, chosenIds);
    ReadFrames(chosen);
    KeepOnly(tag, chosenIds);
    if (tagfile::RenderID3v2Tag(tag) != tagfile::RenderID3v2Tag(chosen) ||
        tag.GetPrependedBytes() != chosen.GetPrependedBytes())
        std::abort();  // the chosen frames read differently from the whole tag's
    tag.Clear();
    tag.Link(path.c_str(), tagfile::kTagAll);
    ReadFrames(tag);

    FileInfoStruct info;
    info.Comment = L"c";
    info.URL = L"u";
    const std::vector<tagfile::ID3v2Frames::Frame> frames = tagfile::ID3v2Frames::Read(path);
    for (const tagfile::ID3v2Frames::Frame& f : frames)
        tagfile::ID3v2Frames::Text(f);
    tagfile::ID3Writer::RenderID3v2Frames(info, frames, tagfile::ID3Writer::Carry::Part);
    return 0;
}
