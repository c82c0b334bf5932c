// id3lib's tag object linked to files by wide path: reading through Boost Filesystem
// streams, writing to the linked file or another target, and resized ID3v2 tags written
// through a complete working copy in TEMP_DIR_PATH.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <boost/filesystem/fstream.hpp>

#include <id3/tag.h>

namespace tagfile
{
/// Tag type flags (16 bits): 1 ID3v1, 2 ID3v2, 4 Lyrics3.
const unsigned short kTagV1 = 1;
const unsigned short kTagV2 = 2;
const unsigned short kTagLyrics3 = 4;
const unsigned short kTagAppended = 0xFFFD;  ///< every type but ID3v2
const unsigned short kTagAll = 0xFFFF;

/// The library's tag model (frames, fields, parsers, renderers) with this layer's file
/// handling in place of the library's own. Never throws. One thread at a time.
class ID3_Tag : public ::ID3_Tag
{
public:
    /// An empty tag; with a name, linked to it for all tag types.
    explicit ID3_Tag(const wchar_t* name = nullptr);
    ~ID3_Tag() override;
    ID3_Tag(const ID3_Tag&) = delete;
    ID3_Tag& operator=(const ID3_Tag&) = delete;

    /// Links the tag to a file and parses the given tag types from it. A null name changes
    /// nothing and gives 0. Returns the prepended bytes (size of the leading ID3v2 tag).
    size_t Link(const wchar_t* name, unsigned short tagTypes = kTagAll);
    /// Links for ID3v1 (parseID3v1) and Lyrics3 (parseLyrics3); ID3v2 is not parsed.
    size_t Link(const wchar_t* name, bool parseID3v1, bool parseLyrics3);
    /// As Link(name, tagTypes), the leading ID3v2 tag's frames limited to those of the given
    /// IDs: the data of the other frames is not read from the file (a reader of a few text
    /// fields need not read a cover or a large text). An empty list chooses all frames. A
    /// tag linked so lacks the frames left out: Update does not write its ID3v2 tag, unless
    /// it was given the frames to write (SetID3v2Frames).
    size_t Link(const wchar_t* name, unsigned short tagTypes, const std::vector<ID3_FrameID>& frames);
    /// Parses from a reader; the tag then belongs to no file.
    size_t Link(ID3_Reader& reader, unsigned short tagTypes = kTagAll);

    /// Writes the tag types into target, or into the linked file when target is null. A
    /// missing file is created. Returns the tag types written; 0 for a read-only file.
    unsigned short Update(unsigned short tagTypes = kTagAll, const wchar_t* target = nullptr);
    /// Removes the tag types from the linked file; the tag types removed.
    unsigned short Strip(unsigned short tagTypes = kTagAll);

    /// Makes Update write these rendered ID3v2.3 frames (see ID3v2Frames::Render) as the
    /// ID3v2 tag in place of the library's frames, also when the tag was linked to some frames
    /// only. Empty frames: Update writes no ID3v2 tag.
    void SetID3v2Frames(std::string frames);

    /// Empties the tag and unlinks it.
    void Clear();

    /// The linked file's name (valid until the next call or the tag's end), null when none.
    const wchar_t* GetFileName() const;
    bool HasChanged() const;
    size_t GetFileSize() const { return m_nFileSize; }
    size_t GetPrependedBytes() const { return m_nPrependedBytes; }
    size_t GetAppendedBytes() const { return m_nAppendedBytes; }
    /// Whether the linked file held (or was given) a tag of that type.
    bool HasTagType(unsigned short tagType) const { return (m_nFileTags & tagType) != 0; }
    /// Bytes of audio between the tags.
    size_t GetDataSize() const;

    /// The data (encoding byte first) of the first frame with the four-character ID in the
    /// linked file's leading ID3v2.3 tag; empty when there is none. It serves text in the
    /// encodings that the library parses but does not hand out (UTF-8, UTF-16BE).
    std::string GetRawFrameData(const char* frameId) const;

    /// Opens the linked file and parses the tag types to parse; a file that does not open
    /// leaves the tag as it was.
    void ParseFile();

    /// Writes the ID3v2 tag at the start of file: in place when its size is unchanged, else
    /// through a working copy that replaces the file whole. Bytes written, 0 on failure.
    friend size_t RenderV2ToFile(ID3_Tag& tag, boost::filesystem::fstream& file);
    /// Writes the 128-byte ID3v1 tag over a "TAG" block at the end, else appends it.
    friend size_t RenderV1ToFile(ID3_Tag& tag, boost::filesystem::fstream& file);

    /// Longest working-copy name accepted (in characters, suffix included).
    static const size_t kMaxWorkingName = 1025;

private:
    void TakeParsedState();

    std::wstring m_sFileName;        ///< linked file, empty when none
    std::wstring m_sUpdateFile;      ///< file that the running Update writes
    unsigned short m_nTagsToParse;
    bool m_bSomeFrames;                   ///< only the ID3v2 frames of m_FrameIds are parsed
    std::vector<std::string> m_FrameIds;  ///< their text IDs (v2.3 and v2.2)
    unsigned short m_nFileTags;      ///< tag types found in (or written to) the file
    bool m_bChanged;
    bool m_bOwnV2Frames;             ///< Update writes m_sV2Frames
    std::string m_sV2Frames;
    size_t m_nFileSize;
    size_t m_nPrependedBytes;
    size_t m_nAppendedBytes;
    mutable wchar_t m_NameBuffer[1025];
};

size_t RenderV2ToFile(ID3_Tag& tag, boost::filesystem::fstream& file);
size_t RenderV1ToFile(ID3_Tag& tag, boost::filesystem::fstream& file);

/// The ID3v2.3 tag of the library tag's frames, rendered frame by frame (never by the
/// library's whole-tag Render) and padded as a new tag is; empty when it has no frames.
std::string RenderID3v2Tag(const ::ID3_Tag& tag);
/// The ID3v2.3 tag of rendered frames (ID3v2Frames::Render), padded as a new tag is; empty
/// when there are none.
std::string RenderID3v2Tag(const std::string& frames);
}  // namespace tagfile
