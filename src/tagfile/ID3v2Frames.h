// The frames of an ID3v2.3 tag as bytes: read from a file's leading tag (of any version,
// through its safe copy), looked into, made, and rendered again.
#pragma once

#include <string>
#include <vector>

#include "tagfile/SafeTagCopy.h"

namespace tagfile
{
/// Stateless helpers over lists of frames. Frames are kept as their file holds them; text is
/// decoded only when asked for (8-bit text as Windows-1251, as this system reads ID3 text).
class ID3v2Frames
{
public:
    struct Frame
    {
        std::string Id;    ///< four characters, the ID3v2.3 ID
        std::string Data;  ///< what follows the frame header
    };

    /// The frames of the file's leading ID3v2 tag as ID3v2.3 frames (see SafeTagCopy), only
    /// those that `keep` accepts when it is set; empty when the file has no such tag.
    static std::vector<Frame> Read(const std::wstring& path,
                                   const SafeTagCopy::KeepFrame& keep = SafeTagCopy::KeepFrame());
    /// The frames of an ID3v2.3 tag made by SafeTagCopy (10-byte header first, no flags).
    static std::vector<Frame> Parse(const std::string& tag);
    /// The frames one after the other, each behind its 10-byte header (flags 0).
    static std::string Render(const std::vector<Frame>& frames);

    /// The index of the frame of that ID whose description is empty, else of the first frame
    /// of that ID; -1 when there is none. For COMM, USLT, TXXX and WXXX frames.
    static int Chosen(const std::vector<Frame>& frames, const std::string& id);
    /// The description of a COMM, USLT, TXXX or WXXX frame; empty for other frames.
    static std::wstring Description(const Frame& frame);
    /// The text of a text frame (the value of a TXXX frame, the text of a COMM or USLT
    /// frame), up to its first terminator; empty for other frames.
    static std::wstring Text(const Frame& frame);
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
