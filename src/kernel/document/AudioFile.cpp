// Document edits over the fragment list: insert, remove, selections, draw data and the
// description of the document and of its saved result.
#include "kernel/document/AudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/IFormatController.h"
#include "kernel/app/FileCtrlrManager.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/UndoCommand.h"
#include "kernel/document/UndoManager.h"
#include "kernel/mp3/Mp3FragmentSize.h"

AudioFile::AudioFile(int id, const std::wstring& path, const std::wstring& name)
    : m_pGraphCtrlr(nullptr), m_nID(id), m_bModified(false), m_pUndoManager(nullptr)
{
    m_FileInfo.FilePath = path;
    m_FileInfo.FileName = name;
    m_pUndoManager = new UndoManager(this);
}

AudioFile::~AudioFile()
{
    UndoManager* undo = m_pUndoManager;
    // Cleared before the delete so that, during the closing below, UsesCtrlr consults only the
    // fragment list, and every controller the list used is closed.
    m_pUndoManager = nullptr;
    delete undo;
    RemoveAllFragments(true);
}

void AudioFile::InsertFragment(int position, IFormatController* ctrlr, int start, int length,
                               bool undo)
{
    // A null controller or a negative range changes nothing and records no undo step; the position
    // itself is never rejected.
    if (!ctrlr || start < 0 || length < 0)
        return;
    // The snapshot is taken before the list changes, so undoing restores the list as it was.
    if (undo)
        AddRemovePasteFragmentUndo(L"Paste");
    const AudioFragment inserted = {ctrlr, start, length};
    // Length() is the cached document length, so a position equal to it appends rather than
    // splitting.
    if (position < 0 || position >= Length())
    {
        m_Fragments.push_back(inserted);
    }
    else
    {
        // Walks the list, subtracting each fragment's length from position until position falls
        // inside fragment i. That fragment is then replaced by its head, the inserted range and
        // its tail. Example: {A,0,1000},{B,500,2000} with position 1300 and length 400 gives
        // {A,0,1000},{B,500,300},inserted,{B,800,1700}.
        for (size_t i = 0; i < m_Fragments.size(); ++i)
        {
            const AudioFragment f = m_Fragments[i];
            if (position >= f.Length)
            {
                position -= f.Length;
                continue;
            }
            std::vector<AudioFragment> pieces;
            // At a fragment boundary the head would be empty, so it is left out.
            if (position > 0)
                pieces.push_back(AudioFragment{f.Ctrlr, f.Start, position});
            if (length > 0)
                pieces.push_back(inserted);
            if (f.Length - position > 0)
                pieces.push_back(AudioFragment{f.Ctrlr, f.Start + position, f.Length - position});
            m_Fragments.erase(m_Fragments.begin() + static_cast<std::ptrdiff_t>(i));
            m_Fragments.insert(m_Fragments.begin() + static_cast<std::ptrdiff_t>(i), pieces.begin(),
                               pieces.end());
            break;
        }
    }

    // Only reached when the list was empty, because inserting into an empty list appends. The
    // modified flag is then left alone, so a freshly opened file reads as unmodified.
    if (m_Fragments.size() == 1)
    {
        // A one-fragment document describes its source, under its own paths and name.
        FileInfoStruct info = *ctrlr->GetFileInfo();
        info.FilePath = m_FileInfo.FilePath;
        info.RealFilePath = m_FileInfo.RealFilePath;
        info.FileName = m_FileInfo.FileName;
        m_FileInfo = info;
    }
    else
    {
        RecalcFileInfo();
        m_bModified = true;
    }
}

void AudioFile::InsertFragment(int position, const AudioFragment& fragment, bool undo)
{
    InsertFragment(position, fragment.Ctrlr, fragment.Start, fragment.Length, undo);
}

void AudioFile::AddFragment(IFormatController* ctrlr, int start, int length, bool undo)
{
    InsertFragment(-1, ctrlr, start, length, undo);
}

void AudioFile::RemoveFragment(int start, int length, bool undo)
{
    if (start < 0 || length <= 0 || start >= Length())
        return;
    if (undo)
        AddRemovePasteFragmentUndo(L"Remove");
    // Controllers referenced before the cut are the candidates for closing afterwards.
    const std::list<IFormatController*> used = GetUsedCtrlrs();

    // `a` is the removal start measured from the current fragment's start; it turns negative once
    // the removal began in an earlier fragment. It is kept in long long so that a + length cannot
    // overflow.
    long long a = start;
    for (size_t i = 0; i < m_Fragments.size(); ++i)
    {
        AudioFragment& f = m_Fragments[i];
        const long long l = f.Length;
        if (a < l)
        {
            const long long d = a + length;
            // The removal ends inside this fragment, so the walk stops here.
            if (d <= l)
            {
                // The removal began in an earlier fragment, so only this fragment's tail [d, l)
                // survives.
                if (a < 0)
                {
                    f.Start += static_cast<int>(d);
                    f.Length = static_cast<int>(l - d);
                }
                else
                {
                    // The removal lies inside one fragment, which is split into head [0, a) and
                    // tail [d, l). Example: {A,0,1000}, start 200, length 300 gives
                    // {A,0,200},{A,500,500}. When a is 0 the empty head is dropped below.
                    const AudioFragment tail = {f.Ctrlr, f.Start + static_cast<int>(d),
                                                static_cast<int>(l - d)};
                    f.Length = static_cast<int>(a);
                    m_Fragments.insert(m_Fragments.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
                }
                break;
            }
            // The removal runs past this fragment: it keeps its head of length a, or becomes empty
            // when the removal began earlier.
            f.Length = a < 0 ? 0 : static_cast<int>(a);
        }
        a -= l;
    }
    // Drops every fragment emptied by the cut, including empty heads or tails made when the range
    // met a fragment boundary.
    m_Fragments.erase(std::remove_if(m_Fragments.begin(), m_Fragments.end(),
                                     [](const AudioFragment& f) { return f.Length == 0; }),
                      m_Fragments.end());

    // With undo, the snapshot still refers to the removed controllers, so they must stay open for
    // it.
    if (!undo)
        CloseCtrlrsNoLongerUsed(used);
    RecalcFileInfo();
    m_bModified = true;
}

void AudioFile::RemoveFragment(int index)
{
    if (index < 0 || index >= GetFragmentsCount())
        return;
    // Unlike the range overload, no snapshot is recorded, so the removed fragment's controller can
    // be closed at once.
    const std::list<IFormatController*> used = GetUsedCtrlrs();
    m_Fragments.erase(m_Fragments.begin() + index);
    CloseCtrlrsNoLongerUsed(used);
    RecalcFileInfo();
    m_bModified = true;
}

void AudioFile::RemoveAllFragments(bool close)
{
    const std::list<IFormatController*> used = GetUsedCtrlrs();
    m_Fragments.clear();
    // Without close, the list's controllers are not given back here.
    if (close)
        CloseCtrlrsNoLongerUsed(used);
    RecalcFileInfo();
}

void AudioFile::CloseCtrlrsNoLongerUsed(const std::list<IFormatController*>& candidates)
{
    FileCtrlrManager* manager = wxGetApp()->GetFileCtrlrManager();
    for (IFormatController* c : candidates)
    {
        // A controller still referenced by the undo history stays open until the history lets go
        // of it.
        if (!UsesCtrlr(c))
            manager->CloseFileCtrlr(c);
    }
}

std::list<IFormatController*> AudioFile::GetUsedCtrlrs() const
{
    std::list<IFormatController*> used;
    for (const AudioFragment& f : m_Fragments)
    {
        // Null controllers are skipped. The linear search keeps the order of first use.
        if (f.Ctrlr && std::find(used.begin(), used.end(), f.Ctrlr) == used.end())
            used.push_back(f.Ctrlr);
    }
    return used;
}

bool AudioFile::UsesCtrlr(const IFormatController* ctrlr) const
{
    for (const AudioFragment& f : m_Fragments)
    {
        if (f.Ctrlr == ctrlr)
            return true;
    }
    return m_pUndoManager && m_pUndoManager->UsesCtrlr(ctrlr);
}

std::vector<AudioFragment> AudioFile::GetFragmentsOfSelection(int start, int length) const
{
    std::vector<AudioFragment> selection;
    // `from` counts down to the selection start, like `a` in RemoveFragment. It is set to -1 once
    // the start is found, so later fragments are taken from their own start. Example:
    // {A,0,1000},{B,0,2000} with start 800 and length 500 gives {A,800,200},{B,0,300}.
    long long from = start;
    long long remaining = length;
    for (AudioFragment f : m_Fragments)
    {
        if (from >= 0 && from < f.Length)
        {
            f.Start += static_cast<int>(from);
            f.Length -= static_cast<int>(from);
            from = -1;
        }
        from -= f.Length;
        if (from < 0)
        {
            // The selection ends in this fragment. A length past the document end returns only
            // what exists.
            if (f.Length >= remaining)
            {
                f.Length = static_cast<int>(remaining);
                selection.push_back(f);
                break;
            }
            selection.push_back(f);
            remaining -= f.Length;
        }
    }
    return selection;
}

bool AudioFile::GetDrawData(int from, int to, std::list<GraphSample>& out, int columns,
                            double msPerColumn)
{
    KernelGuard::Check("AudioFile::GetDrawData");
    if (from < 0 || to <= 0 || to < from)
        return false;
    const long long span = static_cast<long long>(to) - from;
    // f0 and t0 are the requested range in the current fragment's coordinates. After the first
    // piece f0 is negative, so the max below starts each later piece at its fragment's start.
    long long f0 = from;
    long long t0 = to;
    bool asked = false;
    bool result = false;
    for (const AudioFragment& f : m_Fragments)
    {
        if (f0 >= f.Length)
        {
            f0 -= f.Length;
            t0 -= f.Length;
            continue;
        }
        const long long pieceStart = f.Start + std::max<long long>(f0, 0);
        long long pieceEnd;
        long long pieceColumns;
        const bool last = t0 <= f.Length;
        if (!last)
        {
            pieceEnd = static_cast<long long>(f.Start) + f.Length;
            // Columns are shared out by each piece's part of the span. Example: a span of 10000 ms
            // over 500 columns gives a 2000 ms piece 100 columns.
            pieceColumns = span == 0 ? 0 : columns * (pieceEnd - pieceStart) / span;
        }
        else
        {
            pieceEnd = f.Start + t0;
            // The last piece takes all columns not yet filled in out, so losses from integer
            // division do not leave the total short.
            pieceColumns = std::max<long long>(0, columns - static_cast<long long>(out.size()));
        }
        std::list<GraphSample> piece;
        // Only the last controller's answer survives into the result.
        result = f.Ctrlr && f.Ctrlr->GetDrawData(static_cast<int>(pieceStart), static_cast<int>(pieceEnd),
                                                 piece, static_cast<int>(pieceColumns), msPerColumn);
        asked = true;
        out.splice(out.end(), piece);
        if (last)
            break;
        f0 -= f.Length;
        t0 -= f.Length;
    }
    // False when from lies at or past the end and no fragment was asked.
    return asked && result;
}

bool AudioFile::GetResultFileInfo(FileInfoStruct& result)
{
    if (!AllFragmentsHasOneFormat())
        return false;
    switch (m_FileInfo.FileType)
    {
    case FileTypeMP3:
    case FileTypeAAC:
        // MP3 and AAC documents are saved with the document's own description.
        result = m_FileInfo;
        return true;
    case FileTypeWAV:
    {
        bool first = true;
        for (const AudioFragment& f : m_Fragments)
        {
            const FileInfoStruct* source = f.Ctrlr ? f.Ctrlr->GetFileInfo() : nullptr;
            if (!source || source->FileType != FileTypeWAV)
                return false;
            if (first)
            {
                // The WAV result starts from the first source's description, including that
                // source's paths and tags. Channel count, sample rate and bit depth are then
                // widened to the largest of all sources. Example: 44100 Hz 16-bit mono plus 48000
                // Hz 24-bit stereo gives 48000 Hz, 24-bit, 2 channels.
                result = *source;
                first = false;
                continue;
            }
            result.ChannelCount = std::max(result.ChannelCount, source->ChannelCount);
            result.SampleRate = std::max(result.SampleRate, source->SampleRate);
            result.BitsPerSample = std::max(result.BitsPerSample, source->BitsPerSample);
        }
        return true;
    }
    default:
        return false;
    }
}

void AudioFile::SetTags(const FileInfoStruct& source)
{
    m_FileInfo.Title = source.Title;
    m_FileInfo.Artist = source.Artist;
    m_FileInfo.Album = source.Album;
    m_FileInfo.Comment = source.Comment;
    m_FileInfo.GenreString = source.GenreString;
    m_FileInfo.GenreIndxString = source.GenreIndxString;
    m_FileInfo.Track = source.Track;
    m_FileInfo.Year = source.Year;
    m_FileInfo.Disk = source.Disk;
    m_FileInfo.BPM = source.BPM;
    m_FileInfo.Composer = source.Composer;
    m_FileInfo.Publisher = source.Publisher;
    m_FileInfo.Copyright = source.Copyright;
    m_FileInfo.URL = source.URL;
}

void AudioFile::SetTagsFromFragment(const SplitFragment& part)
{
    if (!part.Title.empty())
        m_FileInfo.Title = part.Title;
    if (!part.Performer.empty())
        m_FileInfo.Artist = part.Performer;
    if (!part.Album.empty())
        m_FileInfo.Album = part.Album;
    if (!part.Date.empty())
        m_FileInfo.Year = part.Date;
    // A track number of 0 leaves the current Track unchanged.
    if (part.Track < 0)
        m_FileInfo.Track.clear();  // a part that is no track of its own (a sheet's pregap)
    if (part.Track > 0)
    {
        // "n", or "n/N" when the source's number counts a total.
        std::wstring track = std::to_wstring(part.Track);
        // The slash is looked for in the Track already set, normally the source's. Example: source
        // "3/12", part Track 5, TrackCount 14 gives "5/14"; source "3" gives "5".
        if (part.TrackCount > 0 && m_FileInfo.Track.find(L'/') != std::wstring::npos)
            track += L"/" + std::to_wstring(part.TrackCount);
        m_FileInfo.Track = track;
    }
}

void AudioFile::AddRemovePasteFragmentUndo(const std::wstring& description)
{
    // Null once the destructor has begun, so removals made while tearing down record nothing.
    if (!m_pUndoManager)
        return;
    UndoCommand command;
    command.Type = 0;
    command.Fragments = m_Fragments;
    command.Description = description;
    m_pUndoManager->AddUndo(command);
}

bool AudioFile::AllFragmentsHasOneFormat() const
{
    if (m_Fragments.empty())
        return true;
    int type = -1;
    for (const AudioFragment& f : m_Fragments)
    {
        // A fragment without a controller or a description counts as a mixed format.
        if (!f.Ctrlr || !f.Ctrlr->GetFileInfo())
            return false;
        if (type == -1)
            type = f.Ctrlr->GetFileInfo()->FileType;
        else if (f.Ctrlr->GetFileInfo()->FileType != type)
            return false;
    }
    return true;
}

int AudioFile::CalculateFragmentSize(const AudioFragment& fragment) const
{
    if (!fragment.Ctrlr || !fragment.Ctrlr->GetFileInfo())
        return 0;
    const FileInfoStruct& info = *fragment.Ctrlr->GetFileInfo();
    int bytes = 0;
    // When Mp3FragmentSize succeeds its byte count is used; otherwise only WAV sources are
    // measured.
    if (Mp3FragmentSize(fragment.Ctrlr, fragment.Start, fragment.Length, bytes))
        return bytes;
    if (info.FileType == FileTypeWAV)
    {
        if (info.SampleRate <= 0)
            return 0;
        // Bytes per sample frame. Offset and size count whole sample frames. Example: 8000 Hz mono
        // 8-bit (frame 1, 0.125 ms per sample) with Start 1000 and Length 500 gives offset
        // BeginData + 8000 and 4000 bytes.
        const long long frame = info.ChannelCount * info.BitsPerSample / 8;
        const double msPerSample = 1000.0 / info.SampleRate;
        const long long offset =
            info.BeginData + frame * static_cast<long long>(std::trunc(fragment.Start / msPerSample));
        if (offset > info.FileSize)
            return 0;
        const long long bytes = frame * static_cast<long long>(std::trunc(fragment.Length / msPerSample));
        // A range running past the file end is cut at the end. The result is clamped to int.
        const long long size = offset + bytes > info.FileSize ? info.FileSize - offset : bytes;
        return static_cast<int>(std::max<long long>(0, std::min<long long>(size, INT32_MAX)));
    }
    return 0;
}

bool AudioFile::SaveFilePart(int, int, const std::wstring&, IProgress*)
{
    return false;
}

void AudioFile::RecalcFileInfo()
{
    // Format fields follow the first fragment; an empty list keeps the previous ones. Paths, name
    // and tags are never touched here.
    if (!m_Fragments.empty() && m_Fragments.front().Ctrlr)
    {
        const FileInfoStruct& source = *m_Fragments.front().Ctrlr->GetFileInfo();
        m_FileInfo.ChannelCount = source.ChannelCount;
        m_FileInfo.ChannelMode = source.ChannelMode;
        m_FileInfo.FileType = source.FileType;
        m_FileInfo.MPEGLayer = source.MPEGLayer;
        m_FileInfo.MPEGVersion = source.MPEGVersion;
        m_FileInfo.MPEGVersionNum = source.MPEGVersionNum;
        m_FileInfo.SampleRate = source.SampleRate;
        m_FileInfo.BitRate = source.BitRate;
    }
    long long length = 0;
    long long size = 0;
    m_FileInfo.IsVBR = false;
    for (const AudioFragment& f : m_Fragments)
    {
        length += f.Length;
        size += CalculateFragmentSize(f);
        // The document counts as VBR when any of its sources is.
        if (f.Ctrlr && f.Ctrlr->GetFileInfo()->IsVBR)
            m_FileInfo.IsVBR = true;
    }
    m_FileInfo.Length = static_cast<uint32_t>(length);
    m_FileInfo.FileSize = static_cast<int32_t>(std::min<long long>(size, INT32_MAX));
}
