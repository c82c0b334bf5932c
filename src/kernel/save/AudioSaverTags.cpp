// Tag writing after the audio: ID3v1 and ID3v2 for MP3 through the tag file layer, MP4
// metadata for AAC.
#include "kernel/save/AudioSaver.h"

#include <cstring>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <id3/field.h>
#include <id3/tag.h>

#include "base/FilePaths.h"
#include "base/StringConversions.h"
#include "kernel/document/AudioFile.h"
#include "tagfile/ID3_Tag.h"

namespace
{
bool Exists(const std::wstring& path)
{
    if (path.empty())
        return false;
    boost::system::error_code ec;
    boost::filesystem::file_status st = boost::filesystem::status(ToPath(path), ec);
    return !ec && st.type() != boost::filesystem::file_not_found &&
           st.type() != boost::filesystem::status_error;
}
}  // namespace

bool AudioSaver::SaveTags(AudioFile* file)
{
    if (!file)
        return false;
    const FileInfoStruct& info = *file->GetFileInfo();
    if (info.FileType == FileTypeAAC)
        return SaveAACTags(file);
    if (info.FileType != FileTypeMP3)
        return true;
    if (!Exists(m_sOutputPath))
        return false;

    tagfile::ID3_Tag tag(nullptr);
    tag.Link(m_sOutputPath.c_str(), tagfile::kTagV1);
    FillID3v1Tags(tag, info);
    unsigned short r1 = tag.Update(tagfile::kTagV1);
    tag.Clear();

    tag.Link(m_sOutputPath.c_str(), tagfile::kTagV2);
    FillID3v2Tags(tag, info);
    unsigned short r2 = 0;
    if (r1 != 0)
        r2 = tag.Update(tagfile::kTagV2);
    tag.Clear();
    return r1 != 0 && r2 != 0;
}

bool AudioSaver::WriteLeadingID3v2(const FileInfoStruct& info)
{
    ID3_Tag tag;
    FillID3v2Tags(tag, info);
    const std::string bytes = tagfile::RenderID3v2Tag(tag);
    if (bytes.empty())
        return true;
    m_Stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return m_Stream.good();
}

void AudioSaver::FillID3v1Tags(ID3_Tag& tag, const FileInfoStruct& info)
{
    SetStringField(tag, ID3FID_TITLE, info.Title, true);
    SetStringField(tag, ID3FID_LEADARTIST, info.Artist, true);
    SetStringField(tag, ID3FID_ALBUM, info.Album, true);
    SetStringField(tag, ID3FID_COMMENT, info.Comment, true);
    SetStringField(tag, ID3FID_CONTENTTYPE, info.GenreIndxString, true);
    SetStringField(tag, ID3FID_TRACKNUM, info.Track, true);
    SetStringField(tag, ID3FID_YEAR, info.Year, true);
}

void AudioSaver::FillID3v2Tags(ID3_Tag& tag, const FileInfoStruct& info)
{
    SetStringField(tag, ID3FID_TITLE, info.Title, false);
    SetStringField(tag, ID3FID_LEADARTIST, info.Artist, false);
    SetStringField(tag, ID3FID_ALBUM, info.Album, false);
    SetStringField(tag, ID3FID_COMMENT, info.Comment, false);
    SetStringField(tag, ID3FID_CONTENTTYPE, info.GenreString, false);
    SetStringField(tag, ID3FID_TRACKNUM, info.Track, false);
    SetStringField(tag, ID3FID_YEAR, info.Year, false);
    SetStringField(tag, ID3FID_PARTINSET, info.Disk, false);
    SetStringField(tag, ID3FID_BPM, info.BPM, false);
    SetStringField(tag, ID3FID_COMPOSER, info.Composer, false);
    SetStringField(tag, ID3FID_PUBLISHER, info.Publisher, false);
    SetStringField(tag, ID3FID_COPYRIGHT, info.Copyright, false);
    SetStringField(tag, ID3FID_WWWUSER, info.URL, false);
}

void AudioSaver::SetStringField(ID3_Tag& tag, ID3_FrameID id, std::wstring text, bool id3v1)
{
    ID3_Frame* frame = tag.Find(id);
    if (text.empty())
    {
        if (frame)
            delete tag.RemoveFrame(frame);
        return;
    }
    if (!frame)
    {
        tag.AttachFrame(new ID3_Frame(id));
        frame = tag.Find(id);
        if (!frame)
            return;
    }
    if (ID3_Field* encoding = frame->GetField(ID3FN_TEXTENC))
        encoding->Set(id3v1 ? 0u : 1u);
    if (ID3_Field* field = frame->GetField(ID3FN_TEXT))
    {
        if (id3v1)
        {
            std::string bytes = WSTRToCP1251(text);
            if (CP1251ToWSTR(bytes) != text)
                return;  // not representable in Windows-1251: the frame keeps its text
            field->SetEncoding(ID3TE_ISO8859_1);
            field->Set(bytes.c_str());
        }
        else
        {
            // The library takes the UTF-16 big-endian bytes as its units.
            std::string bytes = WSTRToUTF16BE(text);
            std::vector<unicode_t> units(bytes.size() / 2 + 1, 0);
            std::memcpy(units.data(), bytes.data(), bytes.size() & ~size_t(1));
            field->SetEncoding(ID3TE_UNICODE);
            field->Set(units.data());
        }
    }
    else if (ID3_Field* url = frame->GetField(ID3FN_URL))
    {
        url->Set(WSTR2UTF8(text).c_str());
    }
}
