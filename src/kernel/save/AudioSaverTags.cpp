// Tag writing after the audio: ID3v1 and ID3v2 for MP3 through the tag file layer, MP4
// metadata for AAC.
#include "kernel/save/AudioSaver.h"

#include <id3/tag.h>

#include "base/FilePaths.h"
#include "base/IFormatController.h"
#include "kernel/document/AudioFile.h"
#include "tagfile/ID3Writer.h"
#include "tagfile/ID3_Tag.h"

namespace
{
// The language of the comment in the MP3 file that the document's first MP3 fragment reads;
// empty when there is none.
std::string SourceCommentLanguage(const AudioFile& file)
{
    for (const AudioFragment& f : file.GetAudioFragments())
    {
        const FileInfoStruct* source = f.Ctrlr ? f.Ctrlr->GetFileInfo() : nullptr;
        if (source && source->FileType == FileTypeMP3)
            return tagfile::ID3Writer::CommentLanguage(source->FilePath);
    }
    return std::string();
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
    if (!PathExists(m_sOutputPath))
        return false;

    tagfile::ID3_Tag tag(nullptr);
    tag.Link(m_sOutputPath.c_str(), tagfile::kTagV1);
    FillID3v1Tags(tag, info);
    unsigned short r1 = tag.Update(tagfile::kTagV1);
    tag.Clear();

    tag.Link(m_sOutputPath.c_str(), tagfile::kTagV2);
    tagfile::ID3Writer::FillID3v2(tag, info, SourceCommentLanguage(*file));
    unsigned short r2 = 0;
    if (r1 != 0)
        r2 = tag.Update(tagfile::kTagV2);
    tag.Clear();
    return r1 != 0 && r2 != 0;
}

bool AudioSaver::WriteLeadingID3v2(AudioFile& file)
{
    ID3_Tag tag;
    tagfile::ID3Writer::FillID3v2(tag, *file.GetFileInfo(), SourceCommentLanguage(file));
    const std::string bytes = tagfile::RenderID3v2Tag(tag);
    if (bytes.empty())
        return true;
    m_Stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return m_Stream.good();
}

void AudioSaver::FillID3v1Tags(ID3_Tag& tag, const FileInfoStruct& info)
{
    tagfile::ID3Writer::FillID3v1(tag, info);
}

void AudioSaver::FillID3v2Tags(ID3_Tag& tag, const FileInfoStruct& info)
{
    tagfile::ID3Writer::FillID3v2(tag, info);
}

void AudioSaver::SetStringField(ID3_Tag& tag, ID3_FrameID id, std::wstring text, bool id3v1)
{
    tagfile::ID3Writer::SetText(tag, id, text,
                                id3v1 ? tagfile::ID3Writer::TagVersion::ID3v1
                                      : tagfile::ID3Writer::TagVersion::ID3v2);
}
