// The text frames that Quorvel writes into ID3 tags: one writer for the MP3 controller's own
// tags and for the save pipeline's.
#pragma once

#include <string>

#include <id3/globals.h>

#include "base/FileInfoStruct.h"
#include "tagfile/ID3v2Frames.h"

class ID3_Tag;

namespace tagfile
{
/// Fills id3lib tags with a description's text. Stateless; the tag is the caller's.
class ID3Writer
{
public:
    /// Which tag a frame is written for: its text encoding and the form of the text.
    enum class TagVersion
    {
        ID3v1,  ///< encoding 0, the text's 8-bit bytes (WSTRToText8: Western, else Windows-1251)
        ID3v2   ///< encoding 1, the text's UTF-16 (big-endian units)
    };

    /// Sets the frame's text, making the frame when the tag has none; an empty text removes
    /// the frame. A text that no 8-bit code page holds is not set in an ID3v1 frame (the
    /// frame keeps its text). A frame without a text field (WXXX) gets the text as UTF-8 in
    /// its URL field.
    static void SetText(::ID3_Tag& tag, ID3_FrameID id, const std::wstring& text, TagVersion version);
    /// Title, artist, album, comment, genre number, track and year, for ID3v1. The genre is
    /// GenreIndxString, or GenreString when that is empty.
    static void FillID3v1(::ID3_Tag& tag, const FileInfoStruct& info);
    /// The ID3v1 fields (the genre as text) and disk, BPM, composer, publisher, copyright
    /// and URL, for ID3v2. The comment frame's language becomes commentLanguage when that is
    /// a language code (three letters); else the frame keeps its own, or gets
    /// kDefaultCommentLanguage when it has none.
    static void FillID3v2(::ID3_Tag& tag, const FileInfoStruct& info,
                          const std::string& commentLanguage = std::string());
    /// The language code of the comment frame (the one without description, else the first)
    /// in the file's leading ID3v2 tag; empty when the file has no such frame or its language
    /// is no code.
    static std::string CommentLanguage(const std::wstring& path);

    /// What a written ID3v2 tag keeps of the other frames of the tag it is made from.
    enum class Carry
    {
        All,  ///< every frame (the file's own tag rewritten)
        Part  ///< all but those that describe the whole source and would be false for a part
    };
    /// The frames of the ID3v2.3 tag for `info`, rendered: the frames of the description's
    /// fields (an empty field writes no frame), then the other frames of `source` as it holds
    /// them. A field whose value the source's frame holds as one value (as the description
    /// reads it) gets that frame as the source holds it, its encoding and bytes unchanged;
    /// another value is written anew in UTF-16 with byte-order mark (several values of the
    /// source's frame thus become one, joined by "/"). The comment is written into the
    /// source's COMM frame without description (else its first that holds no whole-source
    /// value), with that frame's language and description (kDefaultCommentLanguage when it
    /// has no language code); the URL likewise into its WXXX frame. The source's other COMM
    /// and WXXX frames are kept. A part leaves out the frames whose values belong to the
    /// whole source: its length and size (TLEN, TSIZ), its loudness (RVAD, RVA2), the COMM and
    /// TXXX values of ID3v2Frames::IsWholeSourceValue (iTunes' "iTun..." loudness, gapless and
    /// disc data, "REPLAYGAIN_..."), and what points into its time line or bytes (chapters
    /// CHAP and CTOC, MLLT, ETCO, SYTC, SYLT, POSS, SEEK, ASPI); and TDAT and TIME when its
    /// year is not the source's.
    static std::string RenderID3v2Frames(const FileInfoStruct& info,
                                         const std::vector<ID3v2Frames::Frame>& source,
                                         Carry carry);

    /// Language of a comment whose source names none, as taggers write it (ISO 639-2).
    static constexpr const char* kDefaultCommentLanguage = "eng";
};
}  // namespace tagfile
