// MP3 controller: reading the ID3 tags into the description and writing them back.
#include "kernel/mp3/Mp3Controller.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

#include <id3/field.h>

#include "base/StringConversions.h"
#include "tagfile/ID3Writer.h"
#include "tagfile/ID3_Tag.h"
#include "tagfile/ID3v2Frames.h"

namespace
{

const size_t kMaxUnicodeUnits = 1024;
const size_t kMaxTextBytes = 1023;

// id3lib keeps UTF-16 text as big-endian bytes and hands them out as unicode_t arrays copied
// byte for byte: the array's bytes are UTF-16BE, whatever the host's byte order.
std::string UnitsToBytes(const unicode_t* units, size_t count)
{
    size_t n = 0;
    while (n < count && units[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(units), n * sizeof(unicode_t));
}

// The text of a frame's raw data (encoding byte first) in UTF-8 (3) or UTF-16BE (2), which
// id3lib parses but does not hand out. Comments carry a language and a description first.
std::wstring DecodeRawText(const char* frameId, const std::string& data)
{
    if (data.empty())
        return std::wstring();
    const unsigned char enc = static_cast<unsigned char>(data[0]);
    const size_t unit = enc == ID3TE_UTF16BE ? 2 : 1;
    size_t pos = 1;
    if (std::strcmp(frameId, "COMM") == 0)
    {
        pos += 3;
        while (pos + unit <= data.size() && !(data[pos] == 0 && (unit == 1 || data[pos + 1] == 0)))
            pos += unit;
        pos += unit;
    }
    if (pos >= data.size())
        return std::wstring();
    size_t end = pos;
    while (end + unit <= data.size() && !(data[end] == 0 && (unit == 1 || data[end + 1] == 0)))
        end += unit;
    if (enc == ID3TE_UTF8)
        return UTF82WSTR(data.substr(pos, std::min(end - pos, kMaxTextBytes)));
    if (enc == ID3TE_UTF16BE)
        return UTF16BEToWSTR(data.substr(pos, std::min(end - pos, 2 * kMaxUnicodeUnits)));
    return std::wstring();
}

// The description's fields read from the tags' frames: those of both ID3 versions, and those
// of ID3v2 only.
struct TagField
{
    std::wstring FileInfoStruct::*Field;
    ID3_FrameID Frame;
};
const TagField kCommonFields[] = {
    {&FileInfoStruct::Title, ID3FID_TITLE},      {&FileInfoStruct::Artist, ID3FID_LEADARTIST},
    {&FileInfoStruct::Album, ID3FID_ALBUM},      {&FileInfoStruct::Comment, ID3FID_COMMENT},
    {&FileInfoStruct::GenreString, ID3FID_CONTENTTYPE},
    {&FileInfoStruct::Track, ID3FID_TRACKNUM},   {&FileInfoStruct::Year, ID3FID_YEAR},
};
const TagField kID3v2Fields[] = {
    {&FileInfoStruct::Disk, ID3FID_PARTINSET},     {&FileInfoStruct::BPM, ID3FID_BPM},
    {&FileInfoStruct::Composer, ID3FID_COMPOSER},  {&FileInfoStruct::Publisher, ID3FID_PUBLISHER},
    {&FileInfoStruct::Copyright, ID3FID_COPYRIGHT}, {&FileInfoStruct::URL, ID3FID_WWWUSER},
};

// The text frames of the description's fields by their ID3v2.3 IDs.
struct TextFrameField
{
    std::wstring FileInfoStruct::*Field;
    const char* Id;
};
const TextFrameField kTextFrameFields[] = {
    {&FileInfoStruct::Title, "TIT2"},     {&FileInfoStruct::Artist, "TPE1"},
    {&FileInfoStruct::Album, "TALB"},     {&FileInfoStruct::GenreString, "TCON"},
    {&FileInfoStruct::Track, "TRCK"},     {&FileInfoStruct::Year, "TYER"},
    {&FileInfoStruct::Disk, "TPOS"},      {&FileInfoStruct::BPM, "TBPM"},
    {&FileInfoStruct::Composer, "TCOM"},  {&FileInfoStruct::Publisher, "TPUB"},
    {&FileInfoStruct::Copyright, "TCOP"},
};

// The frames that the description is read from.
std::vector<ID3_FrameID> DescriptionFrames()
{
    std::vector<ID3_FrameID> ids;
    for (const TagField& e : kCommonFields)
        ids.push_back(e.Frame);
    for (const TagField& e : kID3v2Fields)
        ids.push_back(e.Frame);
    return ids;
}
}  // namespace

void Mp3Controller::ReadTags(const std::wstring& path)
{
    Lock lock(m_Mutex);
    tagfile::ID3_Tag tag;
    // Only the frames the description shows are parsed: a cover or a large text is not read.
    tag.Link(path.c_str(), static_cast<unsigned short>(ID3TT_ID3V2), DescriptionFrames());
    FillID3v1Info(tag);
    FillID3v2Info(tag);
    tag.Clear();
    // Of several comments the user's is the one without description: a music player puts
    // its own ("iTunNORM" and the like) in front of it. A text frame of several values
    // (ID3v2.4) gives them all, joined by "/".
    const std::vector<tagfile::ID3v2Frames::Frame> frames =
        tagfile::ID3v2Frames::Read(path, [](const std::string& id) {
            return id == "COMM" || (id[0] == 'T' && id != "TXXX");
        });
    // Comments that all hold whole-source values give none (the ID3v1 tag's may fill it).
    const int comment = tagfile::ID3v2Frames::Chosen(frames, "COMM");
    if (comment >= 0)
        m_FileInfo.Comment = tagfile::ID3v2Frames::Text(frames[static_cast<size_t>(comment)])
                                 .substr(0, kMaxUnicodeUnits);
    else
        m_FileInfo.Comment.clear();
    for (const TextFrameField& e : kTextFrameFields)
        for (const tagfile::ID3v2Frames::Frame& f : frames)
            if (f.Id == e.Id)
            {
                if (tagfile::ID3v2Frames::Values(f).size() > 1)
                    m_FileInfo.*e.Field = tagfile::ID3v2Frames::Text(f).substr(0, kMaxUnicodeUnits);
                break;
            }
    tag.Link(path.c_str(), static_cast<unsigned short>(ID3TT_ID3V1));
    FillID3v1Info(tag);
    tag.Clear();
    m_bTagsRead = true;
}

std::wstring Mp3Controller::GetStringField(tagfile::ID3_Tag& tag, ID3_FrameID frame)
{
    ID3_Frame* f = tag.Find(frame);
    if (!f)
        return std::wstring();
    ID3_Field* field = f->GetField(ID3FN_TEXT);
    if (!field)
        field = f->GetField(ID3FN_URL);
    if (!field)
        return std::wstring();
    const ID3_TextEnc enc = field->GetEncoding();
    // id3lib keeps UTF-8 and UTF-16BE text but hands out neither: read it from the frame.
    if ((enc == ID3TE_UTF8 || enc == ID3TE_UTF16BE) && field->GetID() == ID3FN_TEXT)
        return DecodeRawText(f->GetTextID(), tag.GetRawFrameData(f->GetTextID()));
    if (enc == ID3TE_UTF16 || enc == ID3TE_UTF16BE)
    {
        // The field's size is in bytes; id3lib would copy that many units, past its text.
        const size_t count = std::min(kMaxUnicodeUnits, field->Size() / sizeof(unicode_t));
        std::vector<unicode_t> units(kMaxUnicodeUnits + 1, 0);
        if (count > 0)
            field->Get(units.data(), count);
        return UTF16BEToWSTR(UnitsToBytes(units.data(), count));
    }
    std::vector<char> text(kMaxTextBytes + 2, 0);
    field->Get(text.data(), kMaxTextBytes);
    const std::string bytes(text.data(), strnlen(text.data(), kMaxTextBytes));
    // 8-bit text is in the tagger's code page: Western, or Windows-1251 for Cyrillic words.
    return Text8ToWSTR(bytes);
}

int Mp3Controller::GetIntField(tagfile::ID3_Tag& tag, ID3_FrameID frame)
{
    const std::wstring text = GetStringField(tag, frame);
    if (text.empty())
        return 0;
    return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
}

void Mp3Controller::FillID3v1Info(tagfile::ID3_Tag& tag)
{
    for (const TagField& e : kCommonFields)
        if ((m_FileInfo.*e.Field).empty())
            m_FileInfo.*e.Field = GetStringField(tag, e.Frame);
}

void Mp3Controller::FillID3v2Info(tagfile::ID3_Tag& tag)
{
    for (const TagField& e : kID3v2Fields)
        m_FileInfo.*e.Field = GetStringField(tag, e.Frame);
}

void Mp3Controller::SetTags(FileInfoStruct& tags)
{
    Lock lock(m_Mutex);
    m_FileInfo.Title = tags.Title;
    m_FileInfo.Artist = tags.Artist;
    m_FileInfo.Album = tags.Album;
    m_FileInfo.Comment = tags.Comment;
    m_FileInfo.GenreString = tags.GenreString;
    m_FileInfo.GenreIndxString = tags.GenreIndxString;
    m_FileInfo.Track = tags.Track;
    m_FileInfo.Year = tags.Year;
    m_FileInfo.Disk = tags.Disk;
    m_FileInfo.BPM = tags.BPM;
    m_FileInfo.Composer = tags.Composer;
    m_FileInfo.Publisher = tags.Publisher;
    m_FileInfo.Copyright = tags.Copyright;
    m_FileInfo.URL = tags.URL;
}

bool Mp3Controller::SaveTags(FileInfoStruct& tags)
{
    Lock lock(m_Mutex);
    // The values are copied first: tags may be this controller's own description, which
    // reopening the file refills.
    FileInfoStruct values = tags;
    const std::wstring path = m_FileInfo.FilePath;
    CloseFile();

    tagfile::ID3_Tag tag;
    tag.Link(path.c_str(), tagfile::kTagV1);
    FillID3v1Tags(tag, values);
    const bool r1 = tag.Update(tagfile::kTagV1) != 0;
    tag.Clear();
    // The file's own ID3v2 tag is rewritten from its frames as they stand (converted to v2.3
    // where it was another version), the description's fields in place of theirs.
    const std::string frames = tagfile::ID3Writer::RenderID3v2Frames(
        values, tagfile::ID3v2Frames::Read(path), tagfile::ID3Writer::Carry::All);
    tag.Link(path.c_str(), tagfile::kTagV2, std::vector<ID3_FrameID>{ID3FID_TITLE});
    tag.SetID3v2Frames(frames);
    const bool r2 = tag.Update(tagfile::kTagV2) != 0;
    tag.Clear();

    OpenFile(path, true, nullptr);
    return r1 || r2;
}

void Mp3Controller::FillID3v1Tags(tagfile::ID3_Tag& tag, FileInfoStruct& tags)
{
    Lock lock(m_Mutex);
    tagfile::ID3Writer::FillID3v1(tag, tags);
}

void Mp3Controller::FillID3v2Tags(tagfile::ID3_Tag& tag, FileInfoStruct& tags)
{
    Lock lock(m_Mutex);
    tagfile::ID3Writer::FillID3v2(tag, tags);
}

void Mp3Controller::SetStringField(tagfile::ID3_Tag& tag, ID3_FrameID frame, std::wstring value,
                                   bool forID3v1)
{
    tagfile::ID3Writer::SetText(tag, frame, value,
                                forID3v1 ? tagfile::ID3Writer::TagVersion::ID3v1
                                         : tagfile::ID3Writer::TagVersion::ID3v2);
}
