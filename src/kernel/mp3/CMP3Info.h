// MPEG audio frame scanner: builds the frame table of an MP3 file (Layer III only).
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/fstream.hpp>

class IProgress;
class MappedFile;

/// A 4-byte MPEG audio frame header; the file's first byte is the most significant byte.
typedef uint32_t MP3FRAMEHEADER;

/// Bit rates in kbit/s, [0 MPEG-1, 1 MPEG-2/2.5][layer code - 1][bit-rate index] after
/// ISO/IEC 11172-3 and 13818-3; index 0 (free format) is 0 and index 15 (forbidden) is -1.
extern const int32_t g_nMP3BitRate[2][3][16];

/// Scans an MP3 file from its first byte to the end of its audio: the file's end, or the first
/// byte of an APEv2 tag that ends it (before an ID3v1 tag, if any). Frame i of the file is
/// entry i of the frame table (m_FrameOffsets): the byte offset of its header. ID3v2 tags
/// wherever they stand and a leading Xing or Info frame are stepped over and never enter the
/// table. A header found by byte-wise resynchronisation is accepted only when an acceptable
/// header of the same version, layer and sample rate follows at its length, or the audio,
/// the file or an ID3v1 tag ends there; or, for a frame between two damaged stretches, when
/// it has the version, layer, sample rate and channel mode of the stream established before
/// the damage and no followed header of that stream starts inside it.
/// Results stay valid from a successful Open until the next Clear. No lock of its own.
class CMP3Info
{
public:
    /// Clears; with a non-empty path scans it (buffered, no progress).
    explicit CMP3Info(std::wstring path = std::wstring());
    virtual ~CMP3Info();
    CMP3Info(const CMP3Info&) = delete;
    CMP3Info& operator=(const CMP3Info&) = delete;

    /// The full scan. start < 1 clears earlier results first; start >= 1 continues an earlier
    /// scan of a file that has grown, keeping its table. buffered reads through a read-only
    /// map of the whole file where it can be mapped, else through the 10 MiB buffer. False
    /// when the file does not open, is 2 GiB or larger, or more than 101 headers in a row
    /// were unusable, and when a mapped file shrank during the scan (its table would
    /// describe bytes that are gone). A file without frames gives true with m_nFrames 0.
    bool Open(const std::wstring& path, int start, bool buffered, IProgress* progress);
    /// Format probe: version, layer, sample rate and channel mode of the first header with a
    /// usable sample rate (read as the buffered scan reads). Clears the earlier results.
    bool GetGeneralFileInfo(const std::wstring& path);
    /// Finds the next acceptable Layer III header at or after the current position plus
    /// skip bytes, records its offset in the frame table and leaves the position four bytes
    /// after its start. False at the end of the file or of the audio.
    bool GetNextFrameHeader(std::istream& file, MP3FRAMEHEADER* header, int skip, bool buffered);
    /// data holds at least the first 40 bytes of a frame: true when "Xing" stands right after
    /// the side information (offset 36, 21 or 13 by version and channel mode).
    static bool IsXingHeader(const unsigned char* data);
    /// Length in bytes of the Layer III frame that the header starts, after its own version,
    /// bit rate, sample rate and padding; 0 for another layer or an unusable field.
    static int FrameLength(MP3FRAMEHEADER h);
    /// Bytes of a Layer III frame's side information (MPEG-1 or MPEG-2/2.5, mono or not).
    static int SideInfoBytes(bool mpeg1, bool mono) { return mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17); }

    /// Entries of the frame table (rejected headers included).
    int GetFramesCount() const;
    /// Offset of frame n, clamped to the first and last entry; -1 when the table is empty.
    int GetFramePointer(const int& n) const;
    /// Offset of frame 0, 0 when the table is empty.
    int GetDataBegin() const;
    /// Offset of the start of the last frame, 0 when the table is empty.
    int GetDataEnd() const;
    /// Offset where the audio of the last scanned file ends: the first byte of its closing
    /// APEv2 tag, else its size; -1 before a scan.
    int64_t GetAudioEnd() const;
    /// Whether the last scanned file ends in an APEv2 tag.
    bool HasApeTag() const;
    /// Whether the last frame of the table is whole: false when the file (a download cut
    /// off) ends inside it, before an ID3v1 or APEv2 tag or without one.
    bool IsLastFrameWhole() const;
    /// Entries of the frame table without a last frame that is cut short: the frames a
    /// part copy can carry.
    int GetWholeFramesCount() const;

    void Clear();
    void ResetBuffering();

    /// For tests: whether buffered scans may map files (true at start); false makes them
    /// read through the buffer, as they do where a file cannot be mapped.
    static void SetMappingForTesting(bool map);

    /// Buffered reader: refills the buffer, keeping its last 100 bytes in front; false
    /// without a read while the scan reads through a map (it holds the whole file).
    bool ReadNextFileBlock(std::istream& file);
    /// Copies up to count bytes to dst; got tells how many. True when at least one came.
    bool ReadFileBuffered(std::istream& file, void* dst, unsigned long count, unsigned long* got);
    /// Moves the buffered position by delta bytes; the new absolute offset, or -1 when the
    /// file ends first (or the target lies before the buffered window).
    int SetFilePointerBuffered(std::istream& file, long delta);

    /// Reverses length bytes in place.
    static void ChangeEndian(void* data, int length);
    /// Always empty.
    std::wstring GetGenreString(int index) const;
    /// "m:ss" of a number of seconds.
    std::wstring GetLengthString(int seconds) const;

    /// Size of the read buffer of the buffered scan.
    static const int kBufferSize = 10485760;

    std::wstring m_sFileName;       ///< last path component of the scanned file
    uint32_t m_nFlags;              ///< 2 when a scan counted at least one frame
    int32_t m_nFrames;              ///< counted frames (usable bit rate and sample rate)
    int32_t m_nVersion;             ///< first counted frame: 3 MPEG-1, 2 MPEG-2, 1 MPEG-2.5
    int32_t m_nLayer;               ///< first counted frame: 3 for Layer III
    bool m_bProtection;             ///< first counted frame's protection bit (true: no CRC)
    int32_t m_nBitRate;             ///< average bit rate of the counted frames, kbit/s
    int32_t m_nSampleRate;          ///< Hz, last counted frame
    int32_t m_nChannelMode;         ///< last counted frame: 0 stereo .. 3 mono
    int32_t m_nEmphasis;            ///< last counted frame
    bool m_bCopyright;              ///< last counted frame
    bool m_bOriginal;               ///< last counted frame
    /// Variable bit rate: the first header met was a Xing frame, or the counted frames do
    /// not all share one bit rate (a VBR stream written without a Xing frame).
    bool m_bVBR;
    std::vector<int32_t> m_FrameOffsets;  ///< the frame table, ascending file offsets

    /// The read buffer (kBufferSize bytes), allocated on the first buffered read and kept.
    std::unique_ptr<unsigned char[]> m_Buffer;
    /// The bytes the buffered reader reads: the read buffer, or the whole file's map during
    /// a scan through one.
    const unsigned char* m_pData;
    int32_t m_nBufferLength;        ///< valid bytes at m_pData
    int32_t m_nBufferFileOffset;    ///< file offset of the byte at m_pData
    int32_t m_nBufferPos;           ///< read position from m_pData

private:
    // The steps of Open.
    /// Lets the buffered reader read the whole file through a read-only map when it can be
    /// mapped at the size the scan measured; otherwise nothing changes.
    void MapForScan(const std::wstring& path, int64_t size);
    /// Ends a scan through a map: false when the mapped file shrank meanwhile. The buffered
    /// reader is left empty, reading through its buffer again.
    bool ReleaseMap();
    /// Opens the file, takes its size (refused from 2 GiB on) and finds where its audio ends.
    bool OpenForScan(const std::wstring& path, boost::filesystem::ifstream& file, int64_t& size);
    /// A continued scan starts again at the last recorded frame, taken out of the table.
    void ResumeAtLastFrame(std::istream& file, bool buffered);
    /// Reports the read position as a share of the file.
    void ReportScanProgress(std::istream& file, bool buffered, int64_t size, int base,
                            IProgress* progress);
    /// Counts a frame with a usable bit rate and sample rate and takes its format; the frame
    /// length in bytes, 0 for a rejected header.
    int CountFrame(MP3FRAMEHEADER h);
    /// The average bit rate, the result flag and the file's name.
    void FinishScan(const std::wstring& path);

    /// Reads up to n bytes at the current position; the number read.
    unsigned long ReadAt(std::istream& file, void* dst, unsigned long n, bool buffered);
    /// Relative move; false when it cannot be made (end of file, before the start).
    bool Move(std::istream& file, long delta, bool buffered);
    /// Current absolute position.
    int64_t Tell(std::istream& file, bool buffered);
    /// Takes the file's size and finds where its audio ends; the stream returns to offset 0.
    void MeasureAudio(std::istream& file, int64_t size);
    /// Whether the header just read (the position four bytes after its start) starts at
    /// `expected` (where the frame before it ended), or is followed (IsFollowed; `followed`
    /// tells), or stands as a frame between two damaged stretches of the established stream.
    bool IsConfirmed(std::istream& file, MP3FRAMEHEADER h, bool buffered, int64_t expected,
                     bool& followed);
    /// Whether the frame of header h starting at `start` is followed at its frame length by
    /// a header of the same stream, by the end of the audio, or by a closing ID3v1 tag.
    bool IsFollowed(std::istream& file, MP3FRAMEHEADER h, int64_t start, bool buffered);
    /// What a broken chain of frames turned out to be.
    enum class BreakResult
    {
        None,       ///< the frame before stands; search on from where the break was seen
        Successor,  ///< that frame was cut short: its successor starts at the position
        Dropped,    ///< that frame was a false sync and left the table; search on from the position
        Ended,      ///< the file ends: no further header
    };
    /// No header where the last frame of the table ends by its own length (`expected`;
    /// `pastEnd`: the file ends first). Looks inside that frame for a whole frame of its
    /// stream followed by another, and drops the last frame when it is a false sync.
    BreakResult RecoverAtBreak(std::istream& file, bool buffered, int64_t expected, bool pastEnd);
    /// The buffered scan's common case: the header where the frame before ends by its own
    /// length lies inside the buffer and is acceptable; it is recorded as GetNextFrameHeader
    /// would. False (nothing moved) for anything else.
    bool TakeChainedHeader(MP3FRAMEHEADER& h, int skip, bool buffered);
    /// The buffered scan's run of common frames: while the header where the frame before
    /// ends lies inside the buffer and the audio and is the header counted last but for its
    /// padding bit, it is recorded and counted as TakeChainedHeader and CountFrame would, at
    /// most `limit` of them; `skip` follows. The frames taken.
    int TakeCommonFrames(int& skip, int limit);
    /// Takes the last frame out of the table and out of the count.
    void DropLastFrame();
    /// Records the header at the position as a frame.
    bool AcceptAt(std::istream& file, MP3FRAMEHEADER* header, bool buffered);
    /// The end of the ID3v2 tag whose "ID3" stands at `at`, or -1 when it is no tag to step
    /// over: its header must be valid, and a tag after the leading ones must end where a
    /// header of the stream, an ID3v1 tag, the audio or the file begins or ends.
    int64_t Id3v2TagEnd(std::istream& file, int64_t at, bool buffered, bool leading);
    /// Whether the side information of the frame at `start` could come from an encoder.
    bool IsPlausible(std::istream& file, MP3FRAMEHEADER h, int64_t start, bool buffered);
    /// After a lost sync, with the position one byte after the start of the word that
    /// failed: moves it on to the first offset where an ID3v2 tag or an acceptable header
    /// could start, searching the bytes in blocks (the scan's buffer, or blocks read from
    /// the stream) instead of byte by byte. False when the audio ends before one.
    bool SkipToCandidate(std::istream& file, bool buffered);
    /// Puts the scan's position at an absolute offset.
    void SeekTo(std::istream& file, int64_t offset, bool buffered);
    /// Reads n bytes at an absolute offset without moving the scan's position.
    bool PeekAt(std::istream& file, int64_t offset, unsigned char* dst, int n, bool buffered);

    uint64_t m_nBitRateSum;         ///< sum of the counted frames' bit rates
    int64_t m_nFileSize;            ///< size of the scanned file, -1 before a scan
    int64_t m_nApeStart;            ///< first byte of its closing APEv2 tag, -1 when none
    /// Version, layer, sample-rate and channel-mode bits of the last frame that a header of
    /// its stream vouched for; 0 before one.
    MP3FRAMEHEADER m_nEstablished;
    /// Bit rate of the last header that Open counted, 0 when it was rejected.
    int32_t m_nLastCountedRate;
    /// Bit-rate index of that header.
    int m_nLastCountedIndex;
    /// That header without its padding bit, 0 before one.
    MP3FRAMEHEADER m_nLastCountedHeader;
    /// Length in bytes of its frame without padding.
    int m_nLastCountedLength;
    /// Counted frames by bit-rate index: whether the stream's bit rate varies.
    int32_t m_nFramesByRate[16];
    bool m_bXingFrame;              ///< the first header met was a Xing frame
    bool m_bLastFrameWhole;         ///< see IsLastFrameWhole
    /// The map the buffered reader reads during a scan, null otherwise.
    std::unique_ptr<MappedFile> m_pMap;
};
