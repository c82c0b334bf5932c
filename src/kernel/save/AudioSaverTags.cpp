// Tag writing after the audio: ID3v1 and ID3v2 for MP3 through the tag file layer, MP4
// metadata for AAC.
#include "kernel/save/AudioSaver.h"

#include <id3/tag.h>

#include "base/FilePaths.h"
#include "base/IFormatController.h"
#include "kernel/document/AudioFile.h"
#include "tagfile/ID3Writer.h"
#include "tagfile/ID3_Tag.h"
#include "tagfile/ID3v2Frames.h"

namespace
{
// The frames of the ID3v2 tag of the document's written file: its description's fields and
// what a part keeps of the tag of the MP3 file that its first MP3 fragment reads (all of it
// for the whole source).
std::string PartFrames(AudioFile& file)
{
    const std::vector<AudioFragment> fragments = file.GetAudioFragments();
    std::vector<tagfile::ID3v2Frames::Frame> source;
    for (const AudioFragment& f : fragments)
    {
        const FileInfoStruct* info = f.Ctrlr ? f.Ctrlr->GetFileInfo() : nullptr;
        if (info && info->FileType == FileTypeMP3)
        {
            source = tagfile::ID3v2Frames::Read(info->FilePath);
            break;
        }
    }
    return tagfile::ID3Writer::RenderID3v2Frames(
        *file.GetFileInfo(), source,
        AudioSaver::IsWholeSource(fragments) ? tagfile::ID3Writer::Carry::All
                                             : tagfile::ID3Writer::Carry::Part);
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

    // The frames already in the file are not parsed: the tag is written from the description
    // and the source's tag.
    tag.Link(m_sOutputPath.c_str(), tagfile::kTagV2, std::vector<ID3_FrameID>{ID3FID_TITLE});
    const std::string frames = PartFrames(*file);
    bool v2 = false;
    if (r1 != 0)
    {
        if (frames.empty() && !tag.HasTagType(tagfile::kTagV2))
        {
            v2 = true;  // nothing to write, nothing to remove
        }
        else
        {
            tag.SetID3v2Frames(frames);
            v2 = tag.Update(tagfile::kTagV2) != 0 || frames.empty();
        }
    }
    tag.Clear();
    return r1 != 0 && v2;
}

bool AudioSaver::IsWholeSource(const std::vector<AudioFragment>& fragments)
{
    if (fragments.size() != 1 || !fragments.front().Ctrlr)
        return false;
    const AudioFragment& f = fragments.front();
    const FileInfoStruct* info = f.Ctrlr->GetFileInfo();
    return info && f.Start == 0 && f.Length > 0 && static_cast<uint32_t>(f.Length) >= info->Length;
}

bool AudioSaver::WriteLeadingID3v2(AudioFile& file)
{
    const std::string bytes = tagfile::RenderID3v2Tag(PartFrames(file));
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
