// AAC controller: extraction on open, draw data from the predecoded data, and ranges
// written through the movie layer.
#include "kernel/platform/AACController.h"

#include <algorithm>

#include <boost/filesystem/operations.hpp>

#include "base/FilePaths.h"
#include "kernel/platform/AACMovie.h"
#include "kernel/platform/AudioExtractor.h"
#include "kernel/platform/MP4Tags.h"

namespace
{
/// Seconds that the trailing deletion reaches past the end of the movie.
constexpr double kTrailingMargin = 100.0;

// Truncates toward zero into the movie's time units; for example, 1.5 s at a time scale of 44100
// gives 66150.
int64_t ToMovieTime(double seconds, int64_t scale)
{
    return static_cast<int64_t>(seconds * static_cast<double>(scale));
}
}  // namespace

// The controller starts with an empty extractor, so GetSamples and GetDrawData have an object to
// query even before any file is opened.
AACController::AACController() : m_pExtractor(new AudioExtractor) {}

AACController::~AACController() { delete m_pExtractor; }

bool AACController::OpenFile(const std::wstring& path, bool predecode, IProgress*)
{
    const int64_t size = FileSizeOf(path);
    // Empty files and files of kMaxFileSize bytes or more are refused before anything is parsed.
    if (size <= 0 || static_cast<uint64_t>(size) >= kMaxFileSize)
        return false;
    // Without predecode, the sample table is tried first; when it cannot tell the length, the code
    // falls through to a full extraction.
    if (!predecode && DescribeFromTable(path, size))
        return true;
    // The new extractor is kept apart until it succeeds, so a failed extraction leaves the
    // previous extractor and its data in place.
    AudioExtractor* extractor = new AudioExtractor;
    if (!extractor->EtractAudioFromFile(path))
    {
        delete extractor;
        return false;
    }
    delete m_pExtractor;
    m_pExtractor = extractor;
    SetDescription(path, size, m_pExtractor->GetFileDuration(), m_pExtractor->GetFileSampleRate(),
                   m_pExtractor->GetFileChannelCount());
    return true;
}

bool AACController::DescribeFromTable(const std::wstring& path, int64_t size)
{
    AACMovie movie;
    AACMovie::TrackTable table;
    if (!movie.Open(path) || !movie.ReadTrackTable(table))
        return false;
    // The extraction keeps the decoded samples up to the presented duration: the shorter of
    // the two counts, and where they differ both must give the same number of samples.
    size_t count = 0;
    // The presented count fixes the length; a table that decodes fewer samples is trusted only
    // when both counts predict the same number, and otherwise OpenFile extracts instead.
    if (!AudioExtractor::PredictSampleCount(table.PresentedSamples, table.SampleRate, count))
        return false;
    if (table.DecodedSamples < table.PresentedSamples)
    {
        size_t decoded = 0;
        if (!AudioExtractor::PredictSampleCount(table.DecodedSamples, table.SampleRate, decoded) ||
            decoded != count)
            return false;
    }
    delete m_pExtractor;
    // Replacing the extractor drops the data of any earlier open, so GetDrawData then yields
    // filler samples.
    m_pExtractor = new AudioExtractor;  // no predecoded data
    SetDescription(path, size, AudioExtractor::DurationOfSamples(count), table.SampleRate, table.Channels);
    return true;
}

void AACController::SetDescription(const std::wstring& path, int64_t size, int lengthMs, int rate,
                                   int channels)
{
    FileInfoStruct info;
    info.FileType = FileTypeAAC;
    info.IsOpen = true;
    info.FilePath = path;
    info.FileName = FromPath(ToPath(path).filename());
    info.FileSize = static_cast<int32_t>(size);
    info.Length = static_cast<uint32_t>(lengthMs);
    info.SampleRate = rate;
    info.ChannelCount = static_cast<uint16_t>(channels);
    // Each element of the predecoded data covers kSampleLength milliseconds of source time.
    info.FrameDuration = kSampleLength;
    m_FileInfo = info;
    ReadTagsFromFile(path);
}

const GraphSampleVector* AACController::GetSamples() const { return m_pExtractor->GetSamples(); }

void AACController::ReadTagsFromFile(const std::wstring& path) { MP4Tags::Read(path, m_FileInfo); }

bool AACController::GetDrawData(int fromMs, int toMs, GraphSampleList& out, int points, double)
{
    if (points == 0)
        return true;
    if (points < 0)
        return false;
    // dx is milliseconds per output point.
    const double dx = static_cast<double>(toMs - fromMs) / points;
    const double length = GetSampleLength();
    const int count = m_pExtractor->GetSampleCount();
    // Indexes past the data repeat the last sample, and empty data (a table-only open) yields the
    // filler sample.
    auto sampleAt = [&](int64_t k) -> const GraphSample& {
        if (count == 0)
            return kFillerSample;
        return *m_pExtractor->GetSampleByIndex(static_cast<int>(k >= count ? count - 1 : k));
    };
    for (int i = 0; i < points; ++i)
    {
        // Point i covers samples [g, h); for example, fromMs 0, toMs 1000 and 10 points give dx
        // 100, so point 0 covers samples 0 to 3 (100 / 23.22 ≈ 4.3 truncates to 4).
        const int64_t g = static_cast<int64_t>((dx * i + fromMs) / length);
        const int64_t h = static_cast<int64_t>((dx * (i + 1) + fromMs) / length);
        // A point narrower than one sample repeats the sample it falls in.
        if (g == h)
        {
            out.push_back(sampleAt(g));
            continue;
        }
        GraphSample point = {0, 0, 0, 0, 0};
        for (int64_t k = g; k < h; ++k)
        {
            const GraphSample& s = sampleAt(k);
            // Until a sample with a nonzero Min or Max is met, the point is replaced whole, so
            // leading silent samples do not pin the range at zero; after that only Min and Max
            // widen.
            if (point.Min == 0 && point.Max == 0)
                point = s;
            point.Min = std::min(point.Min, s.Min);
            point.Max = std::max(point.Max, s.Max);
        }
        out.push_back(point);
    }
    return true;
}

bool AACController::SourceExists() const
{
    return PathExists(m_FileInfo.FilePath);
}

// Only the kept movie is released; the description and the predecoded data stay.
void AACController::CloseFile() { m_pMovie.reset(); }

template <class Edit>
bool AACController::WriteEdited(bool fromStart, const Edit& edit, const std::wstring& path)
{
    // A kept movie is reused only when the edit does not keep the start and the movie rewinds; if
    // its edit or write fails, the code falls through to a freshly opened one.
    const bool kept = !fromStart && m_pMovie && m_pMovie->Rewind();
    if (kept && edit(*m_pMovie) && m_pMovie->WriteFlattened(path))
        return true;
    // The fresh movie becomes the kept one for the next write, or is cleared when the source does
    // not open.
    m_pMovie.reset(new AACMovie);
    if (!m_pMovie->Open(m_FileInfo.FilePath))
    {
        m_pMovie.reset();
        return false;
    }
    return edit(*m_pMovie) && m_pMovie->WriteFlattened(path);
}

double AACController::GetFrameLength()
{
    if (m_FileInfo.SampleRate <= 0)
        return 0.0;
    // For example, 1024 samples at 44100 Hz give about 23.22 ms; an unknown rate gives 0.
    return kFrameSamples * 1000.0 / m_FileInfo.SampleRate;
}

bool AACController::SaveFilePart(int startMs, int lengthMs, std::ostream&, const FileInfoStruct& target,
                                 IProgress*)
{
    if (!SourceExists())
        return false;
    auto edit = [&](AACMovie& movie) {
        const int64_t scale = movie.TimeScale();
        if (startMs > 0)
        {
            movie.SetEditable(true);
            if (!movie.DeleteSegment(0, ToMovieTime(startMs / 1000.0, scale)))
                return false;
        }
        // After the leading cut, the part ends at lengthMs on the new time line, so the trailing
        // cut starts there and reaches past the movie's end by kTrailingMargin. For example,
        // Length 60000 with a part at 10000 for 20000 deletes 0–10 s, then 30 s plus the margin
        // from 20 s.
        const uint32_t end = static_cast<uint32_t>(startMs) + static_cast<uint32_t>(lengthMs);
        if (end < m_FileInfo.Length)
        {
            movie.SetEditable(true);
            const uint32_t rest =
                m_FileInfo.Length - static_cast<uint32_t>(startMs) - static_cast<uint32_t>(lengthMs);
            if (!movie.DeleteSegment(ToMovieTime(lengthMs / 1000.0, scale),
                                     ToMovieTime(rest / 1000.0 + kTrailingMargin, scale)))
                return false;
        }
        return true;
    };
    return WriteEdited(startMs <= 0, edit, target.FilePath);
}

bool AACController::RemoveFragments(const std::map<int, int>& ranges, const std::wstring& path)
{
    if (!SourceExists() || path.empty())
        return false;
    auto edit = [&](AACMovie& movie) {
        const int64_t scale = movie.TimeScale();
        // Each deletion moves later ranges earlier by its length, and the map visits starts in
        // ascending order; for example, {5000: 1000, 10000: 2000} deletes 1 s at 5 s, then 2 s at
        // 9 s.
        double removed = 0.0;
        for (const auto& range : ranges)
        {
            movie.SetEditable(true);
            if (!movie.DeleteSegment(ToMovieTime(range.first / 1000.0 - removed, scale),
                                     ToMovieTime(range.second / 1000.0, scale)))
                return false;
            removed += range.second / 1000.0;
        }
        return true;
    };
    // The start is kept unless the first range removed begins there.
    const bool fromStart = ranges.empty() || ranges.begin()->first > 0 || ranges.begin()->second <= 0;
    return WriteEdited(fromStart, edit, path);
}
