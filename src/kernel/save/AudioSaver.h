// Writes a document (or a range of it) into a file of the document's own format: the MP3
// frames or WAV samples of every fragment, the Xing frame or WAV header around them, and
// the tags.
#pragma once

#include <string>
#include <vector>

#include <boost/filesystem/fstream.hpp>
#include <id3/globals.h>

#include "base/AudioFragment.h"
#include "base/FileInfoStruct.h"
#include "base/SaveSettings.h"

class AudioFile;
class ID3_Tag;
class IProgress;

/// The application's one saver (a member of SplitApp). Saves never overlap: one stream, one
/// output path. Main thread only; not re-entrant. No exception leaves it.
class AudioSaver
{
public:
    AudioSaver();
    ~AudioSaver();
    AudioSaver(const AudioSaver&) = delete;
    AudioSaver& operator=(const AudioSaver&) = delete;

    /// The entry point. Start >= 0 and Length > 0 write that range of document time into
    /// settings.FilePath (refused when a document is open on that path); otherwise the whole
    /// document goes to its own FilePath. False for a null document, an empty one (no
    /// fragments or Length 0), a source that changed on disk since its controller read it
    /// (FileCtrlrManager::AreCurrent: nothing is opened or written then), and every failed
    /// step; a failed save leaves no output file and, with UseTempFile, the target as it
    /// was. The target is replaced through FileReplacement (links, owner, group, mode and
    /// extended attributes kept; a file the user may not write refused).
    bool Save(AudioFile* file, const SaveSettings& settings, IProgress* progress);
    /// The whole document to its FilePath, with the flags of SaveSettings.
    bool Save(AudioFile* file, bool useTempFile, bool writeTags, bool reOpen, bool closeCtrlrs,
              IProgress* progress);

    /// The AAC road: the kept ranges of the AAC source written to the document's FilePath.
    bool SaveAAC(AudioFile* file, IProgress* progress);
    /// Writes what precedes the audio at the start of the open stream: 44 placeholder bytes
    /// for WAV, the Xing frame for MP3 of a variable-bit-rate source or of frames that differ
    /// in bit rate (RatesDiffer), nothing otherwise.
    bool ReservHeaderSize(AudioFile* file);
    /// Fills in the 44-byte RIFF header of a WAV output from the result description.
    bool CreateHeader(AudioFile* file, const FileInfoStruct& resultInfo);
    /// True when a fragment's source has a variable bit rate.
    bool HasVBRFile(AudioFile* file);
    /// Rebuilds the document from its FilePath: one fragment over the whole written file,
    /// undo and redo history dropped.
    bool ReOpenFile(AudioFile* file, bool closeCtrlrs, IProgress* progress);
    /// Ends a failed save: closes the stream and deletes the output file. The text is dropped:
    /// callers show a sentence of their own.
    void ClearWithMessage(const std::wstring& text);
    /// Whether the MP3 fragments copy audio that players decode: two whole frames at least
    /// between them, as a lone frame decodes nowhere (fragments of other controllers count
    /// as holding audio).
    static bool HoldsAFrame(const std::vector<AudioFragment>& fragments);
    /// Whether the fragments are their one source whole (one fragment from its start to its
    /// end): the source's tag values of the whole (length, loudness, chapters ...) then hold
    /// for the written file too.
    static bool IsWholeSource(const std::vector<AudioFragment>& fragments);
    /// The smallest Start among the fragments with from <= Start < limit, else limit.
    int FindNearestFragment(int from, const std::vector<AudioFragment>& fragments, int limit);

    /// Writes the document's tags into the written file: ID3v1 and ID3v2 for MP3 (into the
    /// output path), MP4 metadata for AAC (into FilePath), nothing for WAV (true).
    bool SaveTags(AudioFile* file);
    bool SaveAACTags(AudioFile* file);
    void FillID3v1Tags(ID3_Tag& tag, const FileInfoStruct& info);
    void FillID3v2Tags(ID3_Tag& tag, const FileInfoStruct& info);
    /// Sets the frame's text (ID3v1: the 8-bit code page it fits; ID3v2: UTF-16), or removes the
    /// frame for an empty text. A text that no 8-bit code page holds is not set in an ID3v1 tag.
    void SetStringField(ID3_Tag& tag, ID3_FrameID id, std::wstring text, bool id3v1);

    /// Path of the file being (or last) written; empty after a temporary file replaced the
    /// target and after a failed save.
    const std::wstring& GetOutputPath() const { return m_sOutputPath; }

private:
    bool Fail(const std::wstring& text);
    /// Writes the ID3v2 tag of the document's description at the stream's position.
    bool WriteLeadingID3v2(AudioFile& file);
    bool SaveSelection(AudioFile* file, const SaveSettings& settings, IProgress* progress);

    std::wstring m_sOutputPath;
    boost::filesystem::fstream m_Stream;
};

/// Swaps the two bytes of every 16-bit unit in place (length even); returns length.
int BigEndianToLittle(char* buffer, int length);
