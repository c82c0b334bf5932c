// What the ID3 library is given of a file's leading ID3v2 tag: a copy that it parses safely.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace tagfile
{
/// Builds copies of ID3v2 tags that id3lib can parse without risk. Stateless.
class SafeTagCopy
{
public:
    /// From the bytes of an ID3v2 tag as the file holds them (10-byte header first, the tag
    /// possibly cut short by the end of the file): a tag of the same frames that id3lib
    /// reads safely: an ID3v2.3 tag, 10-byte header first, without padding,
    /// unsynchronisation, extended header or frame flags.
    /// - v2.2 and v2.3: the frame headers are walked (IDs, sizes inside the tag, flags as the
    ///   version defines them); a frame that fails is dropped (a size past the tag ends the
    ///   walk), encrypted frames are dropped, compressed ones kept inflated when zlib gives
    ///   exactly their declared size. v2.2 frames get their v2.3 IDs (a frame without one is
    ///   dropped); a PIC frame becomes an APIC frame, its image format ("JPG", "PNG") a MIME
    ///   type.
    /// - v2.4: the frames are read through TagLib and rendered as v2.3 frames (text in UTF-8
    ///   or UTF-16BE as UTF-16, TDRC as TYER and TDAT, TIPL and TMCL as IPLS; the frames that
    ///   v2.3 cannot hold, such as RVA2, TMOO or TDRL, are dropped); a frame whose encoding
    ///   byte is no text encoding is dropped.
    /// Empty when no frame holds or the bytes are not an ID3v2 tag of these versions.
    static std::string Make(const std::string& tag);

    /// Appends the `n` bytes of a tag at offset `at` to `out`; false when fewer could be read
    /// (those read are appended).
    using ReadBytes = std::function<bool(size_t at, size_t n, std::string& out)>;
    /// Whether a frame is kept, by the v2.3 ID it is written with.
    using KeepFrame = std::function<bool(const std::string& id)>;
    /// As Make(tag), for the first `size` bytes of a tag read through `read` (as much of the
    /// tag as the file holds), with only the frames that `keep` accepts (all when it is
    /// empty). The walk reads the frame headers and the kept frames, never the data of the
    /// others, but for an unsynchronised v2.2/v2.3 tag and a v2.4 tag, which are read whole.
    static std::string Make(size_t size, const ReadBytes& read, const KeepFrame& keep);
    /// As Make(size, read, keep) for the ID3v2 tags that stand one behind the other at the
    /// start of a file of `fileSize` bytes read through `read`: the first (possibly cut short
    /// by the end of the file), then each tag whose header starts where the one before ends
    /// and whose whole lies inside the file (at most kMaxStacked). Their frames are merged
    /// into one copy; of the frames of one key (ID3v2Frames::Key: a front cover of the same
    /// description, the play counter, the rating of one e-mail ...) that of the earliest tag
    /// holding one is taken. `tagsEnd` becomes the offset where the last tag taken
    /// ends (0 when the file does not start with one).
    static std::string MakeStacked(size_t fileSize, const ReadBytes& read, const KeepFrame& keep,
                                   size_t& tagsEnd);
    /// The frames of a copy made by Make that id3lib parses, each alone. The library ends its
    /// reading of a tag at the first frame it fails to parse (a text frame whose encoding byte
    /// is none of v2.3's, a UTF-16 text of one byte ...), which would drop every frame behind
    /// it, and so a tag read whole would hold less than the same tag read for chosen frames.
    /// Empty when no frame is left.
    static std::string ParsedByLibrary(const std::string& copy);
    /// Size in bytes of the tag whose 10-byte header is `header` (header, body and a v2.4
    /// footer); 0 when it is no ID3v2 header.
    static size_t TagSize(const unsigned char* header);
    /// The bytes of an unsynchronised tag body as they were before: FF 00 stands for FF.
    static std::string Resynchronise(const std::string& body);

    /// Most tags that MakeStacked takes from the start of a file.
    static const size_t kMaxStacked = 64;
    /// Largest declared size of a compressed frame that is inflated (bytes).
    static const size_t kMaxInflated = 16u << 20;
};
}  // namespace tagfile
