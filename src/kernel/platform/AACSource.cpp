// AAC source opening over libavformat.
#include "kernel/platform/AACSource.h"

#include <cstdint>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include "base/FilePaths.h"

// The URL form keeps the whole path a plain file path: "file:" plus the native path string, with
// no escaping.
std::string AACSource::FileUrl(const std::wstring& path) { return "file:" + ToPath(path).string(); }

bool AACSource::Open(const std::wstring& path, AVFormatContext*& input, int& stream, bool& adts)
{
    input = nullptr;
    stream = -1;
    adts = false;
    // A size of zero or less is refused before libavformat opens anything; the size also bounds
    // the sample index check below.
    const int64_t fileSize = FileSizeOf(path);
    if (fileSize <= 0)
        return false;
    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, FileUrl(path).c_str(), nullptr, nullptr) < 0)
        return false;
    auto fail = [&ctx]() {
        avformat_close_input(&ctx);
        return false;
    };
    const char* format = ctx->iformat->name;
    // The demuxer's name tells the container: "aac" is the raw ADTS demuxer, and the MP4/QuickTime
    // demuxer's name list begins with "mov,". Any other format is refused.
    const bool isAdts = std::strcmp(format, "aac") == 0;
    if (!isAdts && std::strncmp(format, "mov,", 4) != 0)
        return fail();
    int index = -1;
    // The first audio stream is taken; the loop stops once index is set, so a later sound track is
    // never chosen.
    for (unsigned i = 0; i < ctx->nb_streams && index < 0; ++i)
        if (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            index = static_cast<int>(i);
    // An MP4 sample description states everything; an ADTS stream must be read into.
    AVCodecParameters* par = index >= 0 ? ctx->streams[index]->codecpar : nullptr;
    if (isAdts || (par && (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0)))
        if (avformat_find_stream_info(ctx, nullptr) < 0)
            return fail();
    if (!par || par->codec_id != AV_CODEC_ID_AAC || par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0)
        return fail();
    AVStream* st = ctx->streams[index];
    // A time base of 1/den lets a time stamp count whole units of den per second, which AACMovie
    // takes as its time scale.
    if (st->time_base.num != 1 || st->time_base.den <= 0)
        return fail();
    if (!isAdts)
    {
        const int entries = avformat_index_get_entries_count(st);
        if (entries <= 0)
            return fail();
        for (int i = 0; i < entries; ++i)
        {
            const AVIndexEntry* e = avformat_index_get_entry(st, i);
            // An entry at pos 9000 of size 600 in a 9500-byte file ends at 9600 and fails, so a
            // truncated file is refused.
            if (!e || e->pos < 0 || e->pos + e->size > fileSize)
                return fail();
        }
    }
    // Discarded streams' packets are skipped by the demuxer, so readers see only the chosen track.
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (static_cast<int>(i) != index)
            ctx->streams[i]->discard = AVDISCARD_ALL;
    input = ctx;
    stream = index;
    adts = isAdts;
    return true;
}
