// The frames of an ID3v2.3 tag as bytes: read from a file's leading tag (of any version,
// through its safe copy), looked into, made, and rendered again.
#pragma once

#include <string>
#include <vector>

#include "tagfile/SafeTagCopy.h"

namespace tagfile
{
/// Stateless helpers over lists of frames. Frames are kept as their file holds them; text is
/// decoded only when asked for (8-bit text by Text8ToWSTR's code-page rule).
class ID3v2Frames
{
public:
    struct Frame
    {
        std::string Id;    ///< four characters, the ID3v2.3 ID
        std::string Data;  ///< what follows the frame header
    };

    /// The frames of the file's leading ID3v2 tags (those stacked at its start merged, see
    /// SafeTagCopy::MakeStacked) as ID3v2.3 frames, only those that `keep` accepts when it is
    /// set; empty when the file has no such tag.
    static std::vector<Frame> Read(const std::wstring& path,
                                   const SafeTagCopy::KeepFrame& keep = SafeTagCopy::KeepFrame());
    /// The frames of an ID3v2.3 tag made by SafeTagCopy (10-byte header first, no flags).
    static std::vector<Frame> Parse(const std::string& tag);
    /// The frames one after the other, each behind its 10-byte header (flags 0).
    static std::string Render(const std::vector<Frame>& frames);

    /// The index of the frame of that ID whose description is empty, else of the first frame
    /// of that ID whose description names no whole-source value (IsWholeSourceValue); -1 when
    /// there is none. For COMM, USLT, TXXX and WXXX frames.
    static int Chosen(const std::vector<Frame>& frames, const std::string& id);
    /// Whether a COMM or TXXX description (an MP4 free-form item's name alike) names a value
    /// of the whole source that a player or tagger keeps there: iTunes' loudness, gapless and
    /// disc data ("iTunNORM", "iTunSMPB", "iTunPGAP", "iTunes_CDDB_IDs", any "iTun...") and
    /// ReplayGain ("REPLAYGAIN_..."), in any case.
    static bool IsWholeSourceValue(const std::wstring& description);
    /// The description of a COMM, USLT, TXXX, WXXX, APIC, GEOB or SYLT frame; empty for other
    /// frames.
    static std::wstring Description(const Frame& frame);
    /// The key ID3v2 gives a frame of its kind: a tag holds one frame of a key. Text and URL
    /// frames and the frames a tag holds once (IPLS, MCDI, PCNT, RVRB ...) by their ID; COMM,
    /// USLT, TXXX, WXXX and GEOB by their description; SYLT by language and description; APIC
    /// by picture type and description (the two file icons by type alone); UFID, AENC, ENCR
    /// and GRID by owner, POPM by e-mail; PRIV (owner and bytes), WCOM, WOAR and the frames of
    /// other IDs by their whole data.
    static std::string Key(const Frame& frame);
    /// The text of a text frame (the value of a TXXX frame, the text of a COMM or USLT
    /// frame), up to its first terminator; of a frame of several values (T... but TXXX) those
    /// values joined by "/", as taggers write them in ID3v2.3. Empty for other frames.
    static std::wstring Text(const Frame& frame);
    /// The values of a text frame (T... but TXXX), which ID3v2.4 separates by terminators;
    /// an empty last value (a closing terminator) is no value. Empty for other frames.
    static std::vector<std::wstring> Values(const Frame& frame);
    /// The three bytes of a COMM or USLT frame's language; empty for other frames.
    static std::string Language(const Frame& frame);

    /// A text frame whose text is UTF-16 with a byte-order mark.
    static Frame TextFrame(const std::string& id, const std::wstring& text);
    /// A COMM frame: language (three letters), description and text in UTF-16 with BOM.
    static Frame CommentFrame(const std::string& language, const std::wstring& description,
                              const std::wstring& text);
    /// A WXXX frame: the description in UTF-16 with BOM, the URL's bytes as given.
    static Frame UserUrlFrame(const std::wstring& description, const std::string& url);
};
}  // namespace tagfile
