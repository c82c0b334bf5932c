// Movie editing by stream copy: a list of kept source ranges, and a writer that remuxes the
// packets of those ranges into an MP4 file with libavformat's "ipod" (M4A) muxer.
#include "kernel/platform/AACMovie.h"

#include <algorithm>


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include <boost/filesystem/operations.hpp>

#include "base/FilePaths.h"
#include "base/FileReplacement.h"
#include "base/TempFiles.h"
#include "base/WorkingCopy.h"
#include "kernel/platform/AACSource.h"

namespace
{
/// The "to the end" bound of a range; far beyond every real time stamp.
constexpr int64_t kToEnd = INT64_C(1) << 62;
/// Samples per AAC access unit (ISO/IEC 14496-3, frameLengthFlag 0).
constexpr int64_t kFrameSamples = 1024;
/// A kept range this far (seconds) past the read position is reached by seeking.
constexpr int64_t kSeekGapSeconds = 10;

int64_t AddSaturated(int64_t a, int64_t b)
{
    return a >= kToEnd - b ? kToEnd : a + b;
}

/// The fixed part of an ADTS header (ISO/IEC 13818-7 6.2, ISO/IEC 14496-3 1.A.2.2).
struct AdtsHeader
{
    int headerSize = 0;  ///< 7, or 9 with the CRC
    int profile = 0;     ///< audio object type - 1
    int rateIndex = 0;
    int channels = 0;    ///< channel configuration
    int frameLength = 0; ///< header included
};

bool ParseAdts(const uint8_t* p, int size, AdtsHeader& h)
{
    if (size < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0)
        return false;
    h.headerSize = (p[1] & 1) ? 7 : 9;
    h.profile = p[2] >> 6;
    h.rateIndex = (p[2] >> 2) & 0xF;
    h.channels = ((p[2] & 1) << 2) | (p[3] >> 6);
    h.frameLength = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
    const int rawBlocks = p[6] & 3;
    // A program config element (channel configuration 0) or several raw data blocks per
    // frame would need more than the header to be carried into MP4.
    return h.rateIndex < 13 && h.channels != 0 && rawBlocks == 0 && h.frameLength > h.headerSize &&
           h.frameLength <= size;
}

/// The AudioSpecificConfig of an ADTS stream (ISO/IEC 14496-3 1.6.2.1, GASpecificConfig all 0).
bool SetAudioSpecificConfig(AVCodecParameters* par, const AdtsHeader& h)
{
    uint8_t* data = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!data)
        return false;
    const int objectType = h.profile + 1;
    data[0] = static_cast<uint8_t>((objectType << 3) | (h.rateIndex >> 1));
    data[1] = static_cast<uint8_t>(((h.rateIndex & 1) << 7) | (h.channels << 3));
    av_freep(&par->extradata);
    par->extradata = data;
    par->extradata_size = 2;
    return true;
}

/// A new empty file next to `target` under a temporary name, with the permissions the
/// target has (or, for a new target, those of any new file: 0666 less the umask).
std::wstring CreateOutputFile(const boost::filesystem::path& folder, const boost::filesystem::path& target)
{
    struct stat existing;
    const bool replaces = ::stat(target.c_str(), &existing) == 0;
    const std::wstring name = CreateTempFileIn(FromPath(folder), L".KV%%%%%%%%.tmp", 0666);
    if (!name.empty() && replaces)
        (void)::chmod(ToPath(name).c_str(), existing.st_mode & 07777);
    return name;
}

bool SyncFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}
}  // namespace

AACMovie::AACMovie() {}

AACMovie::~AACMovie() { Close(); }

void AACMovie::Close()
{
    if (m_pInput)
        avformat_close_input(&m_pInput);
    m_pInput = nullptr;
    m_nStream = -1;
    m_bADTS = false;
    m_bEditable = false;
    m_nTimeScale = 0;
    m_Segments.clear();
    m_sPath.clear();
    m_Stamp = Stamp();
    m_bWritten = false;
}

bool AACMovie::StampOf(const std::wstring& path, Stamp& stamp)
{
    struct stat st;
    if (::stat(ToPath(path).c_str(), &st) != 0)
        return false;
    stamp.Device = static_cast<uint64_t>(st.st_dev);
    stamp.Inode = static_cast<uint64_t>(st.st_ino);
    stamp.Size = static_cast<int64_t>(st.st_size);
    stamp.ModifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    stamp.ModifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
    return true;
}

bool AACMovie::Rewind()
{
    Stamp now;
    if (!IsOpen() || m_bADTS || !StampOf(m_sPath, now) || !(now == m_Stamp))
        return false;
    m_Segments.assign(1, Segment{0, kToEnd});
    m_bEditable = false;
    return true;
}

bool AACMovie::Open(const std::wstring& path)
{
    Close();
    // The stamp is taken first: a file changed while it is read is not taken for the one read.
    if (!StampOf(path, m_Stamp) || !AACSource::Open(path, m_pInput, m_nStream, m_bADTS))
    {
        Close();
        return false;
    }
    m_nTimeScale = m_pInput->streams[m_nStream]->time_base.den;
    m_Segments.push_back(Segment{0, kToEnd});
    m_sPath = path;
    return true;
}

bool AACMovie::ReadTrackTable(TrackTable& table) const
{
    if (!IsOpen() || m_bADTS)
        return false;
    const AVStream* st = m_pInput->streams[m_nStream];
    const AVCodecParameters* par = st->codecpar;
    if (st->duration <= 0 || par->sample_rate <= 0 || st->time_base.num != 1 ||
        st->time_base.den != par->sample_rate)
        return false;
    const int entries = avformat_index_get_entries_count(st);
    int64_t kept = 0;
    int64_t firstTs = 0;
    for (int i = 0; i < entries; ++i)
    {
        const AVIndexEntry* e = avformat_index_get_entry(const_cast<AVStream*>(st), i);
        if (!e)
            return false;
        if (e->flags & AVINDEX_DISCARD_FRAME)
            continue;  // priming that the demuxer drops
        if (kept++ == 0)
            firstTs = e->timestamp;
    }
    table.SampleRate = par->sample_rate;
    table.Channels = par->ch_layout.nb_channels;
    table.PresentedSamples = st->duration;
    table.DecodedSamples = kept * kFrameSamples - std::max<int64_t>(0, -firstTs);
    return true;
}

bool AACMovie::DeleteSegment(int64_t start, int64_t duration)
{
    if (!IsOpen() || !m_bEditable || start < 0 || duration < 0)
        return false;
    const int64_t end = AddSaturated(start, duration);
    std::vector<Segment> kept;
    int64_t pos = 0;  // time-line position of the current segment's start
    for (const Segment& s : m_Segments)
    {
        const int64_t length = s.to >= kToEnd ? kToEnd : s.to - s.from;
        const int64_t segEnd = AddSaturated(pos, length);
        // The part before the deleted range.
        const int64_t headEnd = std::min(start, segEnd);
        if (headEnd > pos)
            kept.push_back(Segment{s.from, headEnd >= kToEnd ? s.to : s.from + (headEnd - pos)});
        // The part after it.
        const int64_t tailStart = std::max(end, pos);
        if (tailStart < segEnd)
            kept.push_back(Segment{s.from + (tailStart - pos), s.to});
        pos = segEnd;
        if (pos >= kToEnd)
            break;
    }
    m_Segments.swap(kept);
    return true;
}

bool AACMovie::WriteFlattened(const std::wstring& path)
{
    if (!IsOpen() || path.empty() || m_Segments.empty() || SameFile(path, m_sPath))
        return false;
    boost::filesystem::path target = ToPath(path);
    boost::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    // The staging file of a live replacement is written directly: it takes the file's place
    // only once complete, through the replacement's own descriptor. Any other path gets a
    // complete new file under a temporary name first.
    const bool direct = FileReplacement::IsLiveStaging(path);
    WorkingCopy temp(direct ? std::wstring() : CreateOutputFile(folder, target));
    if (!direct && temp.Empty())
        return false;
    const std::wstring written = direct ? FileReplacement::WritePathOf(path) : temp.Path();

    AVFormatContext* output = nullptr;
    const AVOutputFormat* ipod = av_guess_format("ipod", nullptr, nullptr);
    bool ok = ipod && avformat_alloc_output_context2(&output, ipod, nullptr, "part.m4a") >= 0;
    if (ok)
        ok = WritePackets(output, written);
    if (output)
    {
        if (output->pb)
            avio_closep(&output->pb);
        avformat_free_context(output);
    }
    // The staging file of a replacement is flushed by the replacement, as its rule says (a
    // file that replaces another is, a new one is not); a file renamed here is flushed here.
    if (!ok)
        return false;
    if (direct)
        return true;
    if (!SyncFile(ToPath(written).string()))
        return false;
    boost::system::error_code ec;
    boost::filesystem::rename(ToPath(temp.Path()), target, ec);
    if (ec)
        return false;
    temp.Release();  // it is the target now
    return true;
}

/// The remux of the kept ranges into an open output context, in named steps: set up the
/// output stream, then per range seek (when it pays), read, and write the packets whose middle
/// lies in the range, then finish the file. Holds the read position between ranges.
class AACMovie::PacketCopy
{
public:
    PacketCopy(AACMovie& movie, AVFormatContext* output)
        : m_Movie(movie), m_pOutput(output), m_pIn(movie.m_pInput->streams[movie.m_nStream]),
          m_pPacket(av_packet_alloc()), m_bAtStart(!movie.m_bWritten)
    {
        movie.m_bWritten = true;
    }
    ~PacketCopy() { av_packet_free(&m_pPacket); }
    PacketCopy(const PacketCopy&) = delete;
    PacketCopy& operator=(const PacketCopy&) = delete;

    /// The output's one stream with the source's parameters and metadata, and its file.
    bool SetUpOutput(const std::wstring& tempPath)
    {
        if (!m_pPacket)
            return false;
        m_pOut = avformat_new_stream(m_pOutput, nullptr);
        if (!m_pOut || avcodec_parameters_copy(m_pOut->codecpar, m_pIn->codecpar) < 0)
            return false;
        m_pOut->codecpar->codec_tag = 0;
        m_pOut->codecpar->frame_size = static_cast<int>(kFrameSamples);
        m_pOut->time_base = m_pIn->time_base;
        av_dict_copy(&m_pOutput->metadata, m_Movie.m_pInput->metadata, 0);
        av_dict_copy(&m_pOut->metadata, m_pIn->metadata, 0);
        if (avio_open(&m_pOutput->pb, AACSource::FileUrl(tempPath).c_str(), AVIO_FLAG_WRITE) < 0)
            return false;
        m_nFrameDuration = av_rescale(kFrameSamples, m_Movie.m_nTimeScale, m_pIn->codecpar->sample_rate);
        m_nSeekGap = kSeekGapSeconds * m_Movie.m_nTimeScale;
        return true;
    }

    /// Copies every kept range in turn; false on a read or write failure.
    bool CopySegments()
    {
        const std::vector<Segment>& segments = m_Movie.m_Segments;
        for (size_t i = 0; !m_bEof && i < segments.size(); ++i)
        {
            const Segment& seg = segments[i];
            if (i == 0 && seg.from != 0)
                m_nOutTs = 0;
            if (!SeekTo(seg, i == 0) || !CopySegment(seg))
                return false;
        }
        return true;
    }

    /// The trailer and the closed file; false when nothing was written.
    bool Finish()
    {
        if (!m_bHeaderWritten || av_write_trailer(m_pOutput) < 0)
            return false;
        return avio_closep(&m_pOutput->pb) >= 0;
    }

private:
    /// Seeks (MP4 only) to a range that starts well past the read position. The first range
    /// of a movie that has written before must be reached by a seek: false when it is not.
    bool SeekTo(const Segment& seg, bool first)
    {
        const bool mustSeek = first && !m_bAtStart;
        if (m_Movie.m_bADTS || seg.from <= 0 || (m_bReadAny && m_nLastPts >= seg.from - m_nSeekGap))
            return !mustSeek;
        if (av_seek_frame(m_Movie.m_pInput, m_Movie.m_nStream,
                          std::max<int64_t>(0, seg.from - 2 * m_nFrameDuration), AVSEEK_FLAG_BACKWARD) >= 0)
        {
            if (m_bPending)
                av_packet_unref(m_pPacket);
            m_bPending = false;
            return true;
        }
        return !mustSeek;
    }

    /// Reads and writes the packets of one range; a packet of a later range stays pending.
    bool CopySegment(const Segment& seg)
    {
        // Priming packets before time 0 belong to the start of the source.
        const bool keepsStart = seg.from == 0;
        for (;;)
        {
            const int r = ReadNext();
            if (r < 0)
                return false;
            if (r == 0)
            {
                m_bEof = true;
                return true;
            }
            const int64_t pts = m_pPacket->pts != AV_NOPTS_VALUE ? m_pPacket->pts : m_pPacket->dts;
            if (pts == AV_NOPTS_VALUE)
                return false;
            m_bReadAny = true;
            m_nLastPts = pts;
            const int64_t duration = m_pPacket->duration > 0 ? m_pPacket->duration : m_nFrameDuration;
            const int64_t middle = pts + duration / 2;
            if (middle >= seg.to)
            {
                m_bPending = true;  // it belongs to a later range
                return true;
            }
            if (middle >= seg.from || (keepsStart && pts < 0))
            {
                if (!m_bHeaderWritten && keepsStart)
                    m_nOutTs = pts;  // keep the encoder delay: the output starts where the source does
                if (!WritePacket(duration))
                    return false;
            }
            av_packet_unref(m_pPacket);
        }
    }

    /// Reads the next packet of the sound track: 1, 0 at the end, -1 on an error.
    int ReadNext()
    {
        if (m_bPending)
        {
            m_bPending = false;
            return 1;
        }
        for (;;)
        {
            int r = av_read_frame(m_Movie.m_pInput, m_pPacket);
            if (r == AVERROR_EOF)
                return 0;
            if (r < 0)
                return -1;
            if (m_pPacket->flags & AV_PKT_FLAG_CORRUPT)
                return -1;  // a short read: the file ends inside a packet
            if (m_pPacket->stream_index == m_Movie.m_nStream)
                return 1;
            av_packet_unref(m_pPacket);
        }
    }

    /// An ADTS packet without its header; the first one sets the output's configuration,
    /// a later one of another format fails.
    bool StripAdts()
    {
        AdtsHeader h;
        if (!ParseAdts(m_pPacket->data, m_pPacket->size, h))
            return false;
        if (!m_bHeaderWritten)
        {
            m_First = h;
            if (!SetAudioSpecificConfig(m_pOut->codecpar, h))
                return false;
        }
        else if (h.profile != m_First.profile || h.rateIndex != m_First.rateIndex ||
                 h.channels != m_First.channels)
        {
            return false;  // one MP4 sample description cannot hold a changed format
        }
        m_pPacket->data += h.headerSize;
        m_pPacket->size = h.frameLength - h.headerSize;
        return true;
    }

    /// Writes the current packet as the next packet of the output.
    bool WritePacket(int64_t duration)
    {
        if (m_Movie.m_bADTS && !StripAdts())
            return false;
        if (!m_bHeaderWritten)
        {
            if (avformat_write_header(m_pOutput, nullptr) < 0)
                return false;
            m_bHeaderWritten = true;
        }
        av_packet_free_side_data(m_pPacket);
        m_pPacket->stream_index = 0;
        m_pPacket->pts = m_pPacket->dts = m_nOutTs;
        m_pPacket->duration = duration;
        m_pPacket->pos = -1;
        m_pPacket->flags = AV_PKT_FLAG_KEY;
        m_nOutTs += duration;
        av_packet_rescale_ts(m_pPacket, m_pIn->time_base, m_pOut->time_base);
        return av_write_frame(m_pOutput, m_pPacket) >= 0;
    }

    AACMovie& m_Movie;
    AVFormatContext* m_pOutput;
    AVStream* m_pIn;
    AVStream* m_pOut = nullptr;
    AVPacket* m_pPacket;
    int64_t m_nFrameDuration = 0;
    int64_t m_nSeekGap = 0;
    bool m_bAtStart;  ///< the read position is the file's start (a fresh movie)
    bool m_bHeaderWritten = false;
    bool m_bPending = false;
    bool m_bReadAny = false;
    bool m_bEof = false;
    int64_t m_nLastPts = 0;
    int64_t m_nOutTs = 0;
    AdtsHeader m_First;
};

bool AACMovie::WritePackets(AVFormatContext* output, const std::wstring& tempPath)
{
    PacketCopy copy(*this, output);
    return copy.SetUpOutput(tempPath) && copy.CopySegments() && copy.Finish();
}
