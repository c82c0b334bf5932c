// An AAC file opened as an editable time line: ranges are deleted and what remains is
// written, by stream copy over libavformat, as one self-contained MP4 file. AAC is never
// decoded or encoded here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;

/// Opens MP4 family files (.m4a, .m4b, .m4r, .mp4) whose first sound track is AAC, and ADTS
/// streams (.aac). Times on the time line are in units of TimeScale() per second; time 0 is
/// the first audible sample (encoder delay and priming packets lie before it). The source
/// file is only read; a movie is not shared between threads. An MP4 movie may serve several
/// writes in turn (Rewind), so that its sample table is read once.
class AACMovie
{
public:
    AACMovie();
    ~AACMovie();
    AACMovie(const AACMovie&) = delete;
    AACMovie& operator=(const AACMovie&) = delete;

    /// Opens the file; false (and nothing open) when it cannot be read, holds no AAC sound
    /// track, or is no MP4 or ADTS file.
    bool Open(const std::wstring& path);
    bool IsOpen() const { return m_pInput != nullptr; }

    /// Time units per second of the time line (those of the sound track).
    int64_t TimeScale() const { return m_nTimeScale; }

    /// What an MP4 sound track's sample table tells without decoding anything.
    struct TrackTable
    {
        int SampleRate = 0;  ///< Hz, of the sample description
        int Channels = 0;
        /// Presented duration in samples at SampleRate (the edit list's, else the track's).
        int64_t PresentedSamples = 0;
        /// Samples that decoding yields at 1024 per access unit: the access units that are
        /// not priming, less the part of the first one that lies before time 0.
        int64_t DecodedSamples = 0;
    };
    /// Fills `table` for an open MP4 file whose time scale is its sample rate; false for an
    /// ADTS stream (which has no sample table) or any other track.
    bool ReadTrackTable(TrackTable& table) const;

    /// Makes the movie whole again for another edit and write: the time line as opened, not
    /// editable, the demuxer and its sample table kept. False (the movie is then to be opened
    /// anew) for an ADTS stream, which is read from its start for every write, and when the
    /// source file is no longer the one opened (another file, size or modification time). A
    /// movie that has written once writes only time lines that do not keep the source's start
    /// (their first kept range is found by seeking); WriteFlattened refuses others.
    bool Rewind();

    /// Deletion needs an editable movie, as on the platform whose movie editing this follows.
    void SetEditable(bool editable) { m_bEditable = editable; }
    bool IsEditable() const { return m_bEditable; }

    /// Deletes [start, start + duration) of the current time line (time-scale units); what
    /// follows moves up. A range reaching past the end deletes to the end. False when the
    /// movie is not open or not editable, or start or duration is negative.
    bool DeleteSegment(int64_t start, int64_t duration);

    /// Writes the remaining time line into one self-contained MP4 (iTunes M4A) file at
    /// `path`: the packets of the kept ranges, copied byte for byte, timestamps contiguous,
    /// the source's encoder delay (when the start is kept) and metadata carried over. Cuts
    /// fall on packet boundaries: a packet is kept when its middle lies in a kept range. The
    /// file is written under a temporary name next to `path` and renamed over it only when
    /// complete, so a failure leaves `path` as it was. False for the source's own path, an
    /// empty time line, or any read or write failure.
    bool WriteFlattened(const std::wstring& path);

private:
    /// A kept range of source time, [from, to); `to` may stand for "to the end".
    struct Segment
    {
        int64_t from;
        int64_t to;
    };

    class PacketCopy;
    /// Remuxes the kept ranges into `output`, writing the file at `tempPath` (see PacketCopy).
    bool WritePackets(AVFormatContext* output, const std::wstring& tempPath);
    void Close();

    /// What identifies the opened file's contents for Rewind.
    struct Stamp
    {
        uint64_t Device = 0;
        uint64_t Inode = 0;
        int64_t Size = -1;
        int64_t ModifiedSeconds = 0;
        int64_t ModifiedNanoseconds = 0;
        bool operator==(const Stamp& o) const
        {
            return Device == o.Device && Inode == o.Inode && Size == o.Size && ModifiedSeconds == o.ModifiedSeconds &&
                   ModifiedNanoseconds == o.ModifiedNanoseconds;
        }
    };
    static bool StampOf(const std::wstring& path, Stamp& stamp);

    std::wstring m_sPath;
    Stamp m_Stamp;
    bool m_bWritten = false;  ///< a write has read packets: the read position is not the start
    AVFormatContext* m_pInput = nullptr;
    int m_nStream = -1;
    bool m_bADTS = false;
    bool m_bEditable = false;
    int64_t m_nTimeScale = 0;
    std::vector<Segment> m_Segments;
};
