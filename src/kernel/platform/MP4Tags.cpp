// MP4 item list through TagLib; the "gnre" item, which TagLib turns into text on reading and
// cannot render as a number, is read and patched here with a small box walk (ISO/IEC
// 14496-12 box headers, the iTunes "data" atom layout).
#include "kernel/platform/MP4Tags.h"

#include <cstring>
#include <cwchar>
#include <fstream>
#include <string>

#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>
#include <taglib/tstringlist.h>

#include "base/FilePaths.h"
#include "base/StringConversions.h"
#include "tagfile/ID3v2Frames.h"

namespace
{
const char kGenreTypeItem[] = "gnre";
// The placeholder that TagLib renders as a "data" atom of exactly the size of a 16-bit genre
// type (4 bytes type, 4 bytes locale, 2 bytes value); its bytes are then patched.
const char kGenrePlaceholder[] = "00";

struct Box
{
    uint64_t start = 0;    ///< offset of the box header
    uint64_t payload = 0;  ///< offset of the first byte after the header
    uint64_t end = 0;      ///< offset one past the box
    char type[4] = {0, 0, 0, 0};
};

uint32_t BE32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool ReadAt(std::istream& in, uint64_t pos, unsigned char* buf, size_t n)
{
    in.clear();
    in.seekg(static_cast<std::streamoff>(pos));
    in.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(n));
    return static_cast<size_t>(in.gcount()) == n;
}

bool ReadBox(std::istream& in, uint64_t pos, uint64_t limit, Box& box)
{
    if (limit < pos || limit - pos < 8)
        return false;
    unsigned char h[16];
    if (!ReadAt(in, pos, h, 8))
        return false;
    uint64_t size = BE32(h);
    box.start = pos;
    box.payload = pos + 8;
    std::memcpy(box.type, h + 4, 4);
    if (size == 1)
    {
        if (limit - pos < 16 || !ReadAt(in, pos + 8, h + 8, 8))
            return false;
        size = (uint64_t(BE32(h + 8)) << 32) | BE32(h + 12);
        box.payload = pos + 16;
    }
    else if (size == 0)
    {
        size = limit - pos;
    }
    if (size < box.payload - pos || size > limit - pos)
        return false;
    box.end = pos + size;
    return true;
}

bool FindChild(std::istream& in, uint64_t from, uint64_t to, const char* type, Box& found)
{
    Box box;
    for (uint64_t pos = from; ReadBox(in, pos, to, box); pos = box.end)
    {
        if (std::memcmp(box.type, type, 4) == 0)
        {
            found = box;
            return true;
        }
        if (box.end == pos)
            break;
    }
    return false;
}

/// The item list box moov/udta/meta/ilst.
bool FindItemList(std::istream& in, uint64_t fileSize, Box& ilst)
{
    Box moov, udta, meta;
    if (!FindChild(in, 0, fileSize, "moov", moov) ||
        !FindChild(in, moov.payload, moov.end, "udta", udta) ||
        !FindChild(in, udta.payload, udta.end, "meta", meta))
        return false;
    // In MP4 files "meta" is a full box (version and flags first); QuickTime files omit them.
    uint64_t children = meta.payload;
    unsigned char vf[4];
    if (meta.end - meta.payload >= 4 && ReadAt(in, meta.payload, vf, 4) && BE32(vf) == 0)
        children += 4;
    return FindChild(in, children, meta.end, "ilst", ilst);
}

/// The "data" atom of an item; `item` must be a four-character type.
bool FindItemData(std::istream& in, uint64_t fileSize, const char* item, Box& data)
{
    Box ilst, box;
    return FindItemList(in, fileSize, ilst) && FindChild(in, ilst.payload, ilst.end, item, box) &&
           FindChild(in, box.payload, box.end, "data", data);
}

/// Whether the file's top-level boxes follow one another up to its end, none reaching past
/// it: a write cut short (a full disk, which TagLib does not report) leaves a box that does.
bool BoxesTileFile(const std::wstring& path)
{
    std::ifstream in(ToPath(path).string(), std::ios::binary);
    const int64_t size = FileSizeOf(path);
    if (!in || size <= 0)
        return false;
    Box box;
    for (uint64_t pos = 0; pos < static_cast<uint64_t>(size); pos = box.end)
        if (!ReadBox(in, pos, static_cast<uint64_t>(size), box) || box.end == pos)
            return false;
    return true;
}

/// The UTF-8 text (data type 1) of an item as stored; false when there is none.
bool ReadStoredText(const std::wstring& path, const char* item, std::wstring& text)
{
    std::ifstream in(ToPath(path).string(), std::ios::binary);
    int64_t size = FileSizeOf(path);
    Box data;
    if (!in || size <= 0 || !FindItemData(in, static_cast<uint64_t>(size), item, data) ||
        data.end - data.payload < 8 || data.end - data.payload > (1u << 20))
        return false;
    std::string payload(static_cast<size_t>(data.end - data.payload), '\0');
    if (!ReadAt(in, data.payload, reinterpret_cast<unsigned char*>(&payload[0]), payload.size()) ||
        (BE32(reinterpret_cast<const unsigned char*>(payload.data())) & 0xFFFFFF) != 1)
        return false;
    text = UTF82WSTR(payload.substr(8));
    return true;
}

/// Turns the placeholder "data" atom of "gnre" into the 16-bit genre type.
bool PatchGenreType(const std::wstring& path, uint16_t genreType)
{
    int64_t size = FileSizeOf(path);
    std::fstream io(ToPath(path).string(), std::ios::binary | std::ios::in | std::ios::out);
    Box data;
    if (!io || size <= 0 || !FindItemData(io, static_cast<uint64_t>(size), kGenreTypeItem, data) ||
        data.end - data.payload != 10)
        return false;
    unsigned char value[10] = {0, 0, 0, 0, 0, 0, 0, 0, static_cast<unsigned char>(genreType >> 8),
                               static_cast<unsigned char>(genreType & 0xFF)};
    unsigned char old[10];
    if (!ReadAt(io, data.payload, old, 10) || std::memcmp(old + 8, kGenrePlaceholder, 2) != 0)
        return false;
    std::memcpy(value + 4, old + 4, 4);  // keep the locale
    io.clear();
    io.seekp(static_cast<std::streamoff>(data.payload));
    io.write(reinterpret_cast<const char*>(value), 10);
    io.flush();
    return static_cast<bool>(io);
}

// The text items and the description fields they hold, for reading and writing alike. The
// genre ("\251gen" text, "gnre" number) is handled on its own.
struct TextItem
{
    const char* Item;
    std::wstring FileInfoStruct::*Field;
};
const TextItem kTextItems[] = {
    {"\251nam", &FileInfoStruct::Title},    {"\251ART", &FileInfoStruct::Artist},
    {"\251alb", &FileInfoStruct::Album},    {"\251wrt", &FileInfoStruct::Composer},
    {"\251cmt", &FileInfoStruct::Comment},  {"\251day", &FileInfoStruct::Year},
    {"cprt", &FileInfoStruct::Copyright},
};

TagLib::String ToTagString(const std::wstring& text)
{
    return TagLib::String(WSTR2UTF8(text), TagLib::String::UTF8);
}

// The values of a text item joined by "/" (as ID3v2.3 joins several values); empty when it
// holds none.
std::wstring JoinedText(TagLib::MP4::Tag* tag, const char* item)
{
    if (!tag->contains(item))
        return std::wstring();
    std::wstring joined;
    const TagLib::StringList values = tag->item(item).toStringList();
    for (TagLib::StringList::ConstIterator it = values.begin(); it != values.end(); ++it)
        joined += (it == values.begin() ? L"" : L"/") + UTF82WSTR(it->to8Bit(true));
    return joined;
}

void ReadText(TagLib::MP4::Tag* tag, const char* item, std::wstring& field)
{
    const std::wstring text = JoinedText(tag, item);
    if (!text.empty())
        field = text;
}

const char kTrackItem[] = "trkn";

// "n" or "n/N" of a track item; empty when it holds no number.
std::wstring TrackText(const TagLib::MP4::Item& item)
{
    const TagLib::MP4::Item::IntPair pair = item.toIntPair();
    if (pair.first <= 0)
        return std::wstring();
    std::wstring text = std::to_wstring(pair.first);
    if (pair.second > 0)
        text += L"/" + std::to_wstring(pair.second);
    return text;
}

void WriteTrack(TagLib::MP4::Tag* tag, const std::wstring& text)
{
    const int number = static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
    const size_t slash = text.find(L'/');
    const int total =
        slash == std::wstring::npos ? 0 : static_cast<int>(std::wcstol(text.c_str() + slash + 1, nullptr, 10));
    if (number <= 0 || number > 0xFFFF)
        tag->removeItem(kTrackItem);
    else
        tag->setItem(kTrackItem, TagLib::MP4::Item(number, total > 0 && total <= 0xFFFF ? total : 0));
}

// Items whose values belong to the whole source (its loudness and gapless playback data),
// false for a part of it.
bool IsWholeSourceItem(const TagLib::String& key)
{
    const std::string name = key.upper().to8Bit(true);
    const std::string freeform = "----:COM.APPLE.ITUNES:";
    if (name.compare(0, freeform.size(), freeform) != 0)
        return false;
    return tagfile::ID3v2Frames::IsWholeSourceValue(UTF82WSTR(name.substr(freeform.size())));
}

// The source's items into the tag, but those of the whole source unless it is written whole.
void CarryItems(TagLib::MP4::Tag* tag, const std::wstring& source, bool wholeSource)
{
    if (FileSizeOf(source) <= 0)
        return;
    TagLib::MP4::File file(ToPath(source).c_str(), false);
    if (!file.isValid() || !file.tag())
        return;
    const TagLib::MP4::ItemMap& items = file.tag()->itemMap();
    for (TagLib::MP4::ItemMap::ConstIterator it = items.begin(); it != items.end(); ++it)
        if (it->second.isValid() && (wholeSource || !IsWholeSourceItem(it->first)))
            tag->setItem(it->first, it->second);
}

void WriteText(TagLib::MP4::Tag* tag, const char* item, const std::wstring& text)
{
    TagLib::String value = ToTagString(text);
    if (value.isEmpty())
        tag->removeItem(item);
    else
        tag->setItem(item, TagLib::MP4::Item(TagLib::StringList(value)));
}
}  // namespace

bool MP4Tags::ReadGenreType(const std::wstring& path, uint16_t& genreType)
{
    try
    {
        std::ifstream in(ToPath(path).string(), std::ios::binary);
        int64_t size = FileSizeOf(path);
        Box data;
        unsigned char payload[10];
        if (!in || size <= 0 || !FindItemData(in, static_cast<uint64_t>(size), kGenreTypeItem, data) ||
            data.end - data.payload < 10 || !ReadAt(in, data.payload, payload, 10))
            return false;
        genreType = static_cast<uint16_t>((payload[8] << 8) | payload[9]);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool MP4Tags::Read(const std::wstring& path, FileInfoStruct& info)
{
    try
    {
        if (FileSizeOf(path) <= 0)
            return false;
        TagLib::MP4::File file(ToPath(path).c_str(), false);
        if (!file.isValid() || !file.tag())
            return false;
        TagLib::MP4::Tag* tag = file.tag();
        for (const TextItem& t : kTextItems)
            ReadText(tag, t.Item, info.*t.Field);
        // TagLib turns a numeric "gnre" into "\251gen" text and then drops a stored
        // "\251gen" as a duplicate: take the stored text itself.
        ReadStoredText(path, "\251gen", info.GenreString);
        uint16_t genreType = 0;
        if (ReadGenreType(path, genreType))
            info.GenreIndex = genreType;
        if (tag->contains(kTrackItem) && !TrackText(tag->item(kTrackItem)).empty())
            info.Track = TrackText(tag->item(kTrackItem));
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool MP4Tags::Write(const std::wstring& path, const FileInfoStruct& info, const std::wstring& source,
                    bool wholeSource)
{
    try
    {
        if (FileSizeOf(path) <= 0)
            return false;
        const uint16_t genreType = static_cast<uint16_t>(info.GenreIndex);
        {
            TagLib::MP4::File file(ToPath(path).c_str(), false);
            if (!file.isValid() || !file.tag() || file.readOnly())
                return false;
            TagLib::MP4::Tag* tag = file.tag();
            if (!source.empty())
                CarryItems(tag, source, wholeSource);
            // An item that already holds the field's value (all its values, as the description
            // joins them) stays as it is.
            for (const TextItem& t : kTextItems)
                if ((info.*t.Field).empty() || JoinedText(tag, t.Item) != info.*t.Field)
                    WriteText(tag, t.Item, info.*t.Field);
            if (genreType == 0)
                tag->removeItem(kGenreTypeItem);
            else
                tag->setItem(kGenreTypeItem,
                             TagLib::MP4::Item(TagLib::StringList(TagLib::String(kGenrePlaceholder))));
            WriteText(tag, "\251gen", info.GenreString);
            WriteTrack(tag, info.Track);
            if (!file.save())
                return false;
        }
        if (genreType != 0 && !PatchGenreType(path, genreType))
            return false;
        // TagLib reports no failed write: the file must hold its boxes whole and the items
        // read back as written.
        FileInfoStruct back;
        if (!BoxesTileFile(path) || !Read(path, back))
            return false;
        for (const TextItem& t : kTextItems)
            if (back.*t.Field != UTF82WSTR(WSTR2UTF8(info.*t.Field)))
                return false;
        return true;
    }
    catch (...)
    {
        return false;
    }
}
