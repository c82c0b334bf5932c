// The AAC road of the save pipeline and the MP4 tags. The movie writer makes a new file; it
// is written under a temporary name beside the document's FilePath, tagged there, and only
// then renamed into its place, so that a failed write never leaves the target half-written.
#include "kernel/save/AudioSaver.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "base/FileReplacement.h"
#include "base/IFormatController.h"
#include "kernel/document/AudioFile.h"
#include "kernel/platform/AACController.h"
#include "kernel/platform/MP4Tags.h"

namespace
{
// The file the document's first fragment reads: the items of its tag go along.
std::wstring SourcePath(AudioFile& file)
{
    const std::vector<AudioFragment> fragments = file.GetAudioFragments();
    const FileInfoStruct* info =
        fragments.empty() || !fragments.front().Ctrlr ? nullptr : fragments.front().Ctrlr->GetFileInfo();
    return info ? info->FilePath : std::wstring();
}
}  // namespace

bool AudioSaver::SaveAAC(AudioFile* file, IProgress* progress)
{
    if (!file || file->GetFileInfo()->FileType != FileTypeAAC)
        return false;
    const std::vector<AudioFragment> fragments = file->GetAudioFragments();
    const std::wstring target = file->GetFileInfo()->FilePath;
    if (fragments.empty() || target.empty())
        return false;
    FileInfoStruct resultInfo;
    if (!fragments.front().Ctrlr || !file->GetResultFileInfo(resultInfo))
        return false;

    FileReplacement replacement(target);
    if (!replacement.Writable())
        return false;
    const std::wstring& written = replacement.StagingPath();
    resultInfo.FilePath = written;
    bool ok = false;
    if (fragments.size() == 1)
    {
        const AudioFragment& f = fragments.front();
        ok = f.Ctrlr->SaveFilePart(f.Start, f.Length, m_Stream, resultInfo, progress);
    }
    else if (AACController* source = dynamic_cast<AACController*>(fragments.front().Ctrlr))
    {
        // Every fragment is a range of one source: the output is that source without the
        // stretches that no fragment keeps, the kept ranges once each, in source order
        // (overlapping fragments keep their union).
        ok = true;
        std::vector<std::pair<int, int>> kept;
        for (const AudioFragment& f : fragments)
        {
            ok = ok && f.Ctrlr == source;
            kept.emplace_back(f.Start, f.Start + f.Length);
        }
        std::sort(kept.begin(), kept.end());
        const int sourceLength = static_cast<int>(source->GetFileInfo()->Length);
        std::map<int, int> removed;
        int covered = 0;  // source time kept or removed so far
        for (const std::pair<int, int>& k : kept)
        {
            if (k.first > covered)
                removed.emplace(covered, k.first - covered);
            covered = std::max(covered, k.second);
        }
        if (covered < sourceLength)
            removed.emplace(covered, sourceLength - covered);
        ok = ok && source->RemoveFragments(removed, written);
    }
    // A part whose tags could not be written is a failed part: the replacement removes its
    // working copy, and the target stays as it was.
    ok = ok && MP4Tags::Write(replacement.WritePath(), *file->GetFileInfo(), SourcePath(*file),
                              IsWholeSource(fragments));
    return ok && replacement.Commit();
}

bool AudioSaver::SaveAACTags(AudioFile* file)
{
    if (!file || file->GetFileInfo()->FileType != FileTypeAAC)
        return false;
    return MP4Tags::Write(file->GetFileInfo()->FilePath, *file->GetFileInfo(), SourcePath(*file),
                          IsWholeSource(file->GetAudioFragments()));
}
