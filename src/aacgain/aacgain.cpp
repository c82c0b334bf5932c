// The AAC lossless gain module: track and sample access through libavformat, decoder set-up
// through libfaad, the analysis pass over the bitstream walk, the patched working copy and
// the replacement of the file.
#include "aacgain/aacgain.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "aacgain/AacWalk.h"
#include "aacgain/GainData.h"
#include "aacgain/GainPatch.h"
#include "base/FileDescriptor.h"
#include "base/FilePaths.h"
#include "base/Multiplicator.h"
#include "base/TempFiles.h"

extern "C" {
#include <libavformat/avformat.h>
}

// Last: neaacdec.h defines short macros (MAIN, LC, ADTS, AudioSpecificConfig, ...).
#include <neaacdec.h>
#undef AudioSpecificConfig

namespace
{
const size_t kCopyChunk = 4096;
const size_t kReadWindow = 1 << 20;

char* DupString(const std::string& s)
{
    char* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p)
        std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

std::wstring WidePath(const char* utf8)
{
    return FromPath(boost::filesystem::path(utf8));
}

bool HasFtyp(const char* path)
{
    // A FIFO or a device is no MP4 file: refused without waiting.
    FileDescriptor in(FileDescriptor::OpenRegularFile(path, O_RDONLY));
    unsigned char head[8];
    return in.Get() >= 0 && ::read(in.Get(), head, sizeof head) == 8 && std::memcmp(head + 4, "ftyp", 4) == 0;
}

void FreeGainData(GainData* gd)
{
    if (!gd)
        return;
    if (gd->decoder)
        NeAACDecClose(static_cast<NeAACDecHandle>(gd->decoder));
    // A staging file goes with its replacement (which keeps it after a failed in-place copy).
    if (gd->temp_name && !gd->replacement)
        RemoveFileQuietly(WidePath(gd->temp_name));
    std::free(gd->temp_name);
    std::free(gd->file_name);
    if (theGainData == gd)
        theGainData = nullptr;
    delete gd;
}

/// Reads the track's sample table and decoder configuration; false to refuse the file.
bool ReadTrack(GainData* gd, std::vector<uint8_t>& config)
{
    AVFormatContext* fmt = nullptr;
    AVDictionary* options = nullptr;
    // The stored samples as they are, without the edit list's reordering.
    av_dict_set(&options, "ignore_editlist", "1", 0);
    const AVInputFormat* mov = av_find_input_format("mov");
    int rc = avformat_open_input(&fmt, gd->file_name, mov, &options);
    av_dict_free(&options);
    if (rc < 0 || !fmt)
        return false;

    bool ok = false;
    int audio = 0;
    AVStream* track = nullptr;
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
    {
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        {
            ++audio;
            track = fmt->streams[i];
        }
    }
    if (audio == 1 && track->codecpar->codec_id == AV_CODEC_ID_AAC && track->codecpar->extradata &&
        track->codecpar->extradata_size > 0)
    {
        gd->track = track->index;
        config.assign(track->codecpar->extradata, track->codecpar->extradata + track->codecpar->extradata_size);
        int n = avformat_index_get_entries_count(track);
        // Every stored sample must be in the index (a fragmented file's later fragments are not).
        ok = n >= 0 && (track->nb_frames <= 0 || track->nb_frames == n);
        gd->samples.reserve(static_cast<size_t>(std::max(n, 0)));
        for (int i = 0; ok && i < n; ++i)
        {
            const AVIndexEntry* e = avformat_index_get_entry(track, i);
            if (!e || e->pos < 0 || e->size < 0)
                ok = false;
            else
                gd->samples.push_back(SampleEntry{e->pos, static_cast<uint32_t>(e->size)});
        }
    }
    avformat_close_input(&fmt);
    return ok;
}

/// Reads the access units of a file through a window of its bytes.
class SampleReader
{
public:
    explicit SampleReader(const char* path) : m_nFd(::open(path, O_RDONLY | O_CLOEXEC))
    {
        if (m_nFd >= 0)
        {
            off_t end = ::lseek(m_nFd, 0, SEEK_END);
            m_nFileSize = end < 0 ? -1 : static_cast<int64_t>(end);
        }
    }
    ~SampleReader()
    {
        if (m_nFd >= 0)
            ::close(m_nFd);
    }
    SampleReader(const SampleReader&) = delete;
    SampleReader& operator=(const SampleReader&) = delete;

    /// The bytes of one sample, or null when they cannot be read.
    const uint8_t* Get(const SampleEntry& s)
    {
        static const uint8_t kNothing = 0;
        if (m_nFd < 0 || m_nFileSize < 0 || s.pos < 0 || s.pos + int64_t(s.size) > m_nFileSize)
            return nullptr;
        if (s.size == 0)
            return &kNothing;  // an empty unit is walked (and fails) like any other
        if (s.pos >= m_nStart && s.pos + int64_t(s.size) <= m_nStart + int64_t(m_Buffer.size()))
            return m_Buffer.data() + (s.pos - m_nStart);
        size_t want = std::max<size_t>(kReadWindow, s.size);
        want = static_cast<size_t>(std::min<int64_t>(int64_t(want), m_nFileSize - s.pos));
        m_Buffer.resize(want);
        size_t got = 0;
        while (got < want)
        {
            ssize_t r = ::pread(m_nFd, m_Buffer.data() + got, want - got, static_cast<off_t>(s.pos + int64_t(got)));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        m_Buffer.resize(got);
        m_nStart = s.pos;
        if (got < s.size)
            return nullptr;
        return m_Buffer.data();
    }

private:
    int m_nFd;
    int64_t m_nFileSize = -1;
    int64_t m_nStart = 0;
    std::vector<uint8_t> m_Buffer;
};

/// Where the envelope's gains fall: the time of each access unit's start, in milliseconds,
/// is (unit index) x msPerUnit; false when the envelope places no gain at all.
bool UnitTiming(const GainData* gd, const Multiplicator* envelope, double* msPerUnit)
{
    const double n = static_cast<double>(gd->samples.size());
    const int duration = envelope->GetFileDuration();
    if (n < 1 || duration < 1)
        return false;
    *msPerUnit = duration / n;
    return true;
}

/// Whether the envelope changes any global_gain of the access unit with index i: a unit whose
/// gain gives every value back is left as it is, so it need not be walked.
class UnitFilter
{
public:
    UnitFilter(const GainData* gd, const Multiplicator* envelope)
        : m_pEnvelope(envelope), m_bTimed(UnitTiming(gd, envelope, &m_dMsPerUnit))
    {
    }
    bool Changes(size_t i)
    {
        if (!m_bTimed)
            return false;
        double gain = 0.0;
        m_pEnvelope->GetGainForPosition(static_cast<int>(static_cast<double>(i) * m_dMsPerUnit), gain);
        if (!m_bKnown || gain != m_dLastGain)
        {
            m_bKnown = true;
            m_dLastGain = gain;
            m_bLastChanges = !GainKeepsEveryValue(gain);
        }
        return m_bLastChanges;
    }

private:
    const Multiplicator* m_pEnvelope;
    double m_dMsPerUnit = 0.0;
    bool m_bTimed;
    bool m_bKnown = false;
    double m_dLastGain = 0.0;
    bool m_bLastChanges = true;
};

/// Walks the access units whose global_gain fields the envelope changes and records their
/// fields; every unit must be readable. The units in between (outside a fade, say) are copied
/// as they are, so their bits are not parsed.
int Analyse(GainData* gd, const Multiplicator* envelope)
{
    theGainData = gd;
    gd->gain_list.clear();
    gd->analysed = 1;
    if (gd->samples.empty())
    {
        gd->abort = 1;
        return 1;
    }
    SampleReader reader(gd->file_name);
    UnitFilter filter(gd, envelope);
    for (size_t i = 0; i < gd->samples.size(); ++i)
    {
        gd->sample_id = static_cast<uint32_t>(i + 1);
        const uint8_t* bytes = reader.Get(gd->samples[i]);
        if (!bytes)
        {
            gd->abort = 1;
            return 1;
        }
        if (!filter.Changes(i))
            continue;
        ++gd->walked;
        AacFrameInfo info;
        aacgainDecode(&gd->walker, &info, bytes, gd->samples[i].size);
        // A scale factor out of range (4) is tolerated; every other error fails the change.
        if (info.error != 0 && info.error != kErrScalefactorRange)
        {
            gd->abort = 1;
            return info.error;
        }
    }
    return 0;
}

/// One byte of a patch: byte = (byte AND keep) OR set.
struct BytePatch
{
    int64_t offset;
    uint8_t keep;
    uint8_t set;
};

std::vector<BytePatch> PlanPatches(GainData* gd, const Multiplicator* envelope)
{
    std::vector<BytePatch> patches;
    double msPerUnit = 0.0;
    if (!UnitTiming(gd, envelope, &msPerUnit))
        return patches;
    patches.reserve(gd->gain_list.size() * 2);
    uint32_t lastId = 0;
    double gain = 0.0;
    for (const GainLocation& loc : gd->gain_list)
    {
        if (loc.sample_id < 1 || loc.sample_id > gd->samples.size())
        {
            ++gd->skipped;
            continue;
        }
        const SampleEntry& s = gd->samples[loc.sample_id - 1];
        // The field's byte (and with lead bits the next one) must lie inside its own sample.
        if (uint64_t(loc.byte_offset) + (loc.lead_bits ? 2 : 1) > s.size || loc.lead_bits > 7)
        {
            ++gd->skipped;
            continue;
        }
        if (loc.sample_id != lastId)
        {
            // Each field takes the gain at the start of its own access unit.
            lastId = loc.sample_id;
            int position = static_cast<int>((loc.sample_id - 1) * msPerUnit);
            envelope->GetGainForPosition(position, gain);
        }
        uint8_t value = GainStepValue(loc.global_gain, gain);
        uint8_t bytes[2];
        uint8_t keep[2];
        GainPatchBytes(loc.lead_bits, value, bytes, keep);
        int64_t at = s.pos + loc.byte_offset;
        patches.push_back(BytePatch{at, keep[0], bytes[0]});
        if (loc.lead_bits)
            patches.push_back(BytePatch{at + 1, keep[1], bytes[1]});
    }
    std::stable_sort(patches.begin(), patches.end(),
                     [](const BytePatch& a, const BytePatch& b) { return a.offset < b.offset; });
    return patches;
}

/// Copies the file into the working copy in 4096-byte blocks, applying the patches to the
/// blocks on their way.
bool CopyPatched(const char* from, const char* to, const std::vector<BytePatch>& patches)
{
    int in = ::open(from, O_RDONLY | O_CLOEXEC);
    // The copy is new and empty: opened without truncation, which on ext4 would start writing
    // it back at its close.
    int out = ::open(to, O_WRONLY | O_CLOEXEC);
    size_t next = 0;
    bool ok = in >= 0 && out >= 0 &&
              CopyFileData(in, out, kCopyChunk, [&](unsigned char* block, size_t size, int64_t offset) {
                  const int64_t end = offset + static_cast<int64_t>(size);
                  while (next < patches.size() && patches[next].offset < end)
                  {
                      const BytePatch& p = patches[next++];
                      if (p.offset >= offset)
                      {
                          uint8_t& b = block[p.offset - offset];
                          b = static_cast<uint8_t>((b & p.keep) | p.set);
                      }
                  }
              });
    if (ok && next != patches.size())
        ok = false;  // a patch beyond the end of the file
    if (in >= 0)
        ::close(in);
    if (out >= 0 && ::close(out) != 0)
        ok = false;
    return ok;
}
}  // namespace

char* temp_file_name()
{
    std::wstring name = CreateTempFile(L"KVC%%%%%%%%.tmp");
    if (name.empty())
        return nullptr;
    return DupString(ToPath(name).string());
}

int aac_open(const char* path, int flags, void** handle)
{
    if (!handle)
        return 1;
    *handle = nullptr;
    if (!path)
        return 1;
    size_t len = std::strlen(path);
    if (len >= 5 && std::strcmp(path + len - 4, ".m4p") == 0)
        return 1;
    if (!HasFtyp(path))
        return 0;

    GainData* gd = new GainData();
    gd->file_name = DupString(path);
    gd->working_file = (flags & kAacWorkingFile) != 0;
    // The change holds the file's lock from its first read to its replacement, so that the
    // fields it records are those of the content it patches (FileReplacement: a file the user
    // may not write, or that another change holds too long, is refused in aac_modify_gain).
    if (gd->file_name)
        gd->replacement.reset(new FileReplacement(WidePath(gd->file_name)));
    std::vector<uint8_t> config;
    bool ok = gd->file_name && ReadTrack(gd, config);
    if (ok)
    {
        NeAACDecHandle dec = NeAACDecOpen();
        gd->decoder = dec;
        ok = dec != nullptr;
        if (ok)
        {
            NeAACDecConfigurationPtr cfg = NeAACDecGetCurrentConfiguration(dec);
            cfg->outputFormat = FAAD_FMT_DOUBLE;
            cfg->downMatrix = 0;
            NeAACDecSetConfiguration(dec, cfg);
            unsigned long rate = 0;
            unsigned char channels = 0;
            ok = NeAACDecInit2(dec, config.data(), static_cast<unsigned long>(config.size()), &rate, &channels) >= 0;
            gd->sample_rate = rate;
            gd->channels = channels;
        }
        if (ok)
        {
            mp4AudioSpecificConfig asc;
            std::memset(&asc, 0, sizeof(asc));
            // Explicitly signalled SBR is refused. The walk needs the parsed configuration, so
            // a configuration that cannot be parsed here is refused too.
            ok = NeAACDecAudioSpecificConfig(config.data(), static_cast<unsigned long>(config.size()), &asc) == 0 &&
                 asc.sbr_present_flag != 1;
            if (ok)
            {
                AacConfig c;
                c.objectType = asc.objectTypeIndex;
                c.samplingFrequencyIndex = asc.samplingFrequencyIndex;
                c.channelConfiguration = asc.channelsConfiguration;
                c.frameLengthFlag = asc.frameLengthFlag;
                c.sectionDataResilience = asc.aacSectionDataResilienceFlag;
                c.scalefactorDataResilience = asc.aacScalefactorDataResilienceFlag;
                c.spectralDataResilience = asc.aacSpectralDataResilienceFlag;
                ok = aacgainInitDecoder(&gd->walker, c);
            }
        }
    }
    if (!ok)
    {
        gd->abort = 1;
        FreeGainData(gd);
        return 1;
    }
    *handle = gd;
    return 0;
}

int aac_modify_gain(void* handle, const Multiplicator* envelope)
{
    if (!envelope)
        return -1;
    GainData* gd = static_cast<GainData*>(handle);
    if (!gd)
        return 1;
    int result = 0;
    if (!gd->analysed)
    {
        result = Analyse(gd, envelope);
        if (result != 0)
            return result;
    }
    if (gd->abort)
        return 1;
    if (!gd->temp_opened)
    {
        std::vector<BytePatch> patches = PlanPatches(gd, envelope);
        gd->gain_list.clear();
        // The changed copy is made beside the file, which it replaces (FileReplacement: a
        // file the user may not write is refused here).
        if (gd->replacement && gd->replacement->Writable())
            gd->temp_name = DupString(ToPath(gd->replacement->WritePath()).string());
        if (!gd->temp_name || !CopyPatched(gd->file_name, gd->temp_name, patches))
        {
            gd->abort = 1;
            return 1;
        }
        gd->temp_opened = 1;
    }
    // The recorded fields are used up: a second call on this handle changes nothing more.
    gd->gain_list.clear();
    return result;
}

int aac_close(void* handle)
{
    GainData* gd = static_cast<GainData*>(handle);
    if (!gd)
        return 0;
    int result = 0;
    if (gd->temp_opened && !gd->abort)
    {
        // A user's file gets the complete copy flushed to disk; a working file, whose owner
        // flushes it later, does not.
        const bool replaced = gd->replacement && gd->replacement->Commit(!gd->working_file);
        if (replaced)
        {
            std::free(gd->temp_name);  // the copy is the file now
            gd->temp_name = nullptr;
        }
        if (!replaced)
            result = 1;  // the file stays as it was; the caller must not take this for success
    }
    FreeGainData(gd);
    return result;
}
