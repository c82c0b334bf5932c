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
#include "base/TempFiles.h"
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
}

bool AACMovie::Open(const std::wstring& path)
{
    Close();
    if (!AACSource::Open(path, m_pInput, m_nStream, m_bADTS))
        return false;
    m_nTimeScale = m_pInput->streams[m_nStream]->time_base.den;
    m_Segments.push_back(Segment{0, kToEnd});
    m_sPath = path;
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
    const std::wstring temp = CreateOutputFile(folder, target);
    if (temp.empty())
        return false;

    AVFormatContext* output = nullptr;
    const AVOutputFormat* ipod = av_guess_format("ipod", nullptr, nullptr);
    bool ok = ipod && avformat_alloc_output_context2(&output, ipod, nullptr, "part.m4a") >= 0;
    if (ok)
        ok = WritePackets(output, temp);
    if (output)
    {
        if (output->pb)
            avio_closep(&output->pb);
        avformat_free_context(output);
    }
    if (ok)
        ok = SyncFile(ToPath(temp).string());
    if (ok)
    {
        boost::system::error_code ec;
        boost::filesystem::rename(ToPath(temp), target, ec);
        ok = !ec;
    }
    if (!ok)
        RemoveFileQuietly(temp);
    return ok;
}

bool AACMovie::WritePackets(AVFormatContext* output, const std::wstring& tempPath)
{
    AVStream* in = m_pInput->streams[m_nStream];
    AVStream* out = avformat_new_stream(output, nullptr);
    if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0)
        return false;
    out->codecpar->codec_tag = 0;
    out->codecpar->frame_size = static_cast<int>(kFrameSamples);
    out->time_base = in->time_base;
    av_dict_copy(&output->metadata, m_pInput->metadata, 0);
    av_dict_copy(&out->metadata, in->metadata, 0);
    if (avio_open(&output->pb, AACSource::FileUrl(tempPath).c_str(), AVIO_FLAG_WRITE) < 0)
        return false;

    const int64_t frameDuration = av_rescale(kFrameSamples, m_nTimeScale, in->codecpar->sample_rate);
    const int64_t seekGap = kSeekGapSeconds * m_nTimeScale;
    AVPacket* pkt = av_packet_alloc();
    if (!pkt)
        return false;
    bool ok = true, headerWritten = false, pending = false, readAny = false, eof = false;
    int64_t lastPts = 0, outTs = 0;
    AdtsHeader first;

    // Reads the next packet of the sound track into pkt: 1, 0 at the end, -1 on an error.
    auto next = [&]() -> int {
        if (pending)
        {
            pending = false;
            return 1;
        }
        for (;;)
        {
            int r = av_read_frame(m_pInput, pkt);
            if (r == AVERROR_EOF)
                return 0;
            if (r < 0)
                return -1;
            if (pkt->flags & AV_PKT_FLAG_CORRUPT)
                return -1;  // a short read: the file ends inside a packet
            if (pkt->stream_index == m_nStream)
                return 1;
            av_packet_unref(pkt);
        }
    };

    // Writes pkt as the next packet of the output.
    auto write = [&](int64_t duration) -> bool {
        if (m_bADTS)
        {
            AdtsHeader h;
            if (!ParseAdts(pkt->data, pkt->size, h))
                return false;
            if (!headerWritten)
            {
                first = h;
                if (!SetAudioSpecificConfig(out->codecpar, h))
                    return false;
            }
            else if (h.profile != first.profile || h.rateIndex != first.rateIndex ||
                     h.channels != first.channels)
            {
                return false;  // one MP4 sample description cannot hold a changed format
            }
            pkt->data += h.headerSize;
            pkt->size = h.frameLength - h.headerSize;
        }
        if (!headerWritten)
        {
            if (avformat_write_header(output, nullptr) < 0)
                return false;
            headerWritten = true;
        }
        av_packet_free_side_data(pkt);
        pkt->stream_index = 0;
        pkt->pts = pkt->dts = outTs;
        pkt->duration = duration;
        pkt->pos = -1;
        pkt->flags = AV_PKT_FLAG_KEY;
        outTs += duration;
        av_packet_rescale_ts(pkt, in->time_base, out->time_base);
        return av_write_frame(output, pkt) >= 0;
    };

    for (size_t i = 0; ok && !eof && i < m_Segments.size(); ++i)
    {
        const Segment& seg = m_Segments[i];
        // Priming packets before time 0 belong to the start of the source.
        const bool keepsStart = seg.from == 0;
        if (i == 0 && !keepsStart)
            outTs = 0;
        if (!m_bADTS && seg.from > 0 && (!readAny || lastPts < seg.from - seekGap))
        {
            if (av_seek_frame(m_pInput, m_nStream, std::max<int64_t>(0, seg.from - 2 * frameDuration),
                              AVSEEK_FLAG_BACKWARD) >= 0)
            {
                if (pending)
                    av_packet_unref(pkt);
                pending = false;
            }
        }
        for (;;)
        {
            int r = next();
            if (r < 0)
            {
                ok = false;
                break;
            }
            if (r == 0)
            {
                eof = true;
                break;
            }
            int64_t pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (pts == AV_NOPTS_VALUE)
            {
                ok = false;
                break;
            }
            readAny = true;
            lastPts = pts;
            const int64_t duration = pkt->duration > 0 ? pkt->duration : frameDuration;
            const int64_t middle = pts + duration / 2;
            if (middle >= seg.to)
            {
                pending = true;  // it belongs to a later range
                break;
            }
            if (middle >= seg.from || (keepsStart && pts < 0))
            {
                if (!headerWritten && keepsStart)
                    outTs = pts;  // keep the encoder delay: the output starts where the source does
                if (!write(duration))
                {
                    ok = false;
                    break;
                }
            }
            av_packet_unref(pkt);
        }
    }
    av_packet_free(&pkt);
    if (!ok || !headerWritten)
        return false;
    if (av_write_trailer(output) < 0)
        return false;
    return avio_closep(&output->pb) >= 0;
}
