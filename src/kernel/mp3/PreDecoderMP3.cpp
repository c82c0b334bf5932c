// Predecoding of one range of an MP3 source's frames on a worker thread.
#include "kernel/mp3/PreDecoderMP3.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

#include <boost/chrono/duration.hpp>
#include <boost/thread/lock_guard.hpp>

#include "base/FilePaths.h"
#include "decoderstate/Mpg123Decoder.h"
#include "kernel/mp3/CMP3Info.h"
#include "kernel/mp3/Mp3Controller.h"
#include "kernel/mp3/wxException.h"

namespace
{
constexpr int kBlockFrames = 100;
constexpr int kWarmUpFrames = 10;
constexpr int kLeadInFrames = 10;
// The farthest a Layer III frame's main data begins before its own frame (main_data_begin),
// in bytes of main data, and the most bytes of a frame that are not main data (the header,
// its CRC and the side information of two channels).
constexpr int kReservoirBytes = 511;
constexpr int kFrameOverheadBytes = 4 + 2 + 32;
// The longest Layer III frame (320 kbit/s at 32 kHz, padded).
constexpr int kLongestFrameBytes = 1441;

std::atomic<int> s_failRunCountdown{0};
std::atomic<int> s_failOpenCountdown{0};

// The frames fed before a block that starts at frame `first` (above 0), at most
// kLeadInFrames: the output of the block's first frame rests on the frame before it (the
// overlap of its last granule and the synthesis history) and on the main data of both, which
// lies within the reservoir before that frame, and the library decodes a frame right only
// when the frame before it was fed as well. So the frame before, the frames that hold its
// reservoir, and two more; with more frames than that the block's frames decode to the same
// samples, at more work (a tenth of the open at 128 kbit/s). Where the table's offsets do not
// tell a frame's length (bytes between frames), all kLeadInFrames.
int LeadInFrames(const CMP3Info& info, int first)
{
    int lead = 1;
    int reservoir = 0;
    while (lead < first && lead < kLeadInFrames && reservoir < kReservoirBytes)
    {
        const int length = info.GetFramePointer(first - lead) - info.GetFramePointer(first - lead - 1);
        if (length <= kFrameOverheadBytes || length > kLongestFrameBytes)
            return std::min(first, kLeadInFrames);
        reservoir += length - kFrameOverheadBytes;
        ++lead;
    }
    return std::min({lead + 2, first, kLeadInFrames});
}

// True when this call is the one a test asked to fail.
bool CountdownEnds(std::atomic<int>& countdown)
{
    int n = countdown.load();
    while (n > 0 && !countdown.compare_exchange_weak(n, n - 1))
    {
    }
    return n == 1;
}
}  // namespace

PreDecoderMP3::PreDecoderMP3(Mp3Controller* controller, CMP3Info* informer, Mpg123Decoder* decoder)
    : m_pThread(nullptr),
      m_pController(controller),
      m_pInformer(informer),
      m_pDecoder(decoder),
      m_pProgress(nullptr),
      m_nDecodeStep(1),
      m_nMin(-1),
      m_nMax(-1),
      m_nFirstFrame(-1),
      m_nLastFrame(-1)
{
}

PreDecoderMP3::~PreDecoderMP3()
{
    // A worker still running would use this object after it is gone: wait for it.
    if (m_pThread != nullptr && m_pThread->joinable())
        m_pThread->join();
    delete m_pThread;
}

void PreDecoderMP3::SetFramesRange(int first, int last)
{
    m_nFirstFrame = first;
    m_nLastFrame = last;
}

void PreDecoderMP3::ReserveSamples(int count) { m_nReserve = std::max(count, 0); }

void PreDecoderMP3::SetProgress(IProgress* progress)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_StateMutex);
    m_pProgress = progress;
}

int PreDecoderMP3::GetDecodeStep()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_StateMutex);
    return m_nDecodeStep;
}

void PreDecoderMP3::SetDecodeStep(int step)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_StateMutex);
    m_nDecodeStep = step;
}

bool PreDecoderMP3::Run()
{
    if (m_pThread != nullptr)
        return false;
    if (CountdownEnds(s_failRunCountdown))
        return false;
    try
    {
        m_pThread = new boost::thread(&PreDecoderMP3::Entry, this);
    }
    catch (...)
    {
        m_pThread = nullptr;
        return false;
    }
    return true;
}

void PreDecoderMP3::Entry()
{
    try
    {
        if (m_pDecoder == nullptr || m_pDecoder->Handle == nullptr)
            return;
        m_pDecoder->SetOptimizationState(m_pDecoder->Handle, 1);
        CreatePreDecodedData(m_nFirstFrame, m_nLastFrame, m_pDecoder);
    }
    catch (const wxException&)
    {
        // Cancelled: the blocks finished so far stay.
    }
    catch (...)
    {
        // Out of memory and the like end the worker; its data is what it had finished.
    }
}

bool PreDecoderMP3::TimedJoin(int ms)
{
    if (m_pThread == nullptr || !m_pThread->joinable())
        return true;
    return m_pThread->try_join_for(boost::chrono::milliseconds(ms));
}

void PreDecoderMP3::Wait()
{
    if (m_pThread != nullptr && m_pThread->joinable())
        m_pThread->join();
}

void PreDecoderMP3::CheckForTerminate()
{
    if (!m_TerminateMutex.try_lock())
        throw wxException();
    m_TerminateMutex.unlock();
}

bool PreDecoderMP3::CreatePreDecodeFramesList(std::list<int>& frames, int block, int first, int last)
{
    if (first < 0 || last < 0 || first >= last)
        return false;
    const int64_t step = m_nDecodeStep > 0 ? m_nDecodeStep : 1;
    const int64_t count = m_pInformer->GetFramesCount();
    const int64_t start = first + int64_t(block) * kBlockFrames * step;
    int64_t end = first + (int64_t(block) * kBlockFrames + kBlockFrames) * step;
    bool more = true;
    if (end >= count)
    {
        end = count - 1;
        more = false;
    }
    if (end >= last)
        more = false;
    end = std::min<int64_t>(end, last);
    for (int64_t n = start; n < end; n += step)
        frames.push_back(static_cast<int>(n));
    return more;
}

bool PreDecoderMP3::CreatePreDecodedData(int first, int last, Mpg123Decoder* decoder)
{
    if (first < 0 || decoder == nullptr || first >= last || last < 0)
        return false;
    // Held for the whole run and released on every way out, a cancellation included.
    boost::lock_guard<boost::recursive_mutex> lock(m_StateMutex);
    m_PredecodedData.clear();
    m_PredecodedData.reserve(static_cast<size_t>(std::max(m_nReserve, last - first)));
    m_nFramesDone.store(0, std::memory_order_relaxed);
    const FileInfoStruct* fileInfo = m_pController->GetFileInfo();
    const int64_t fileSize = fileInfo->FileSize;
    int base = 0;
    if (m_pProgress != nullptr)
    {
        const int pos = m_pProgress->GetPos();
        base = pos - pos % 100;
    }
    boost::filesystem::ifstream stream;
    if (!OpenFileStream(fileInfo->FilePath, stream))
        return false;

    const bool contiguous = m_nDecodeStep == 1;
    std::list<int> frames;
    std::unique_ptr<unsigned char[]> buffer;
    size_t bufferSize = 0;
    for (int block = 0;; ++block)
    {
        const bool more = CreatePreDecodeFramesList(frames, block, first, last);
        if (!more && frames.empty())
            break;
        CheckForTerminate();
        if (m_pProgress != nullptr && block >= 10 && block % 10 == 0 && fileSize > 0)
        {
            const int64_t offset = m_pInformer->GetFramePointer(frames.back());
            m_pProgress->SetPos(base + static_cast<int>(offset * 400 / fileSize), true);
        }
        const int n = static_cast<int>(frames.size());
        // The decoder's feed stays open from block to block of neighbouring frames, so that
        // each block goes on from the one before it. The first block, when it does not start
        // the file, is fed with the frames before it that its first frame rests on
        // (LeadInFrames), whose output is cut off again: a new feed has no bit reservoir, so
        // the first frames of a bare block would decode to silence (main_data_begin reaches
        // back as far as 511 bytes, several frames at low bit rates).
        const bool goesOn = contiguous && block > 0;
        const int lead = contiguous && !goesOn && frames.front() > 0 ? LeadInFrames(*m_pInformer, frames.front()) : 0;
        for (int i = 1; i <= lead; ++i)
            frames.push_front(frames.front() - 1);
        const int outSize = m_pController->CalculateDecodedDataSize(n + lead);
        // Sized for the block with the most frames before it, so that the lead-ins that vary
        // from block to block do not make it again; a buffer large enough is used again.
        if (bufferSize < static_cast<size_t>(outSize))
        {
            const int room = std::max(outSize, m_pController->CalculateDecodedDataSize(n + kLeadInFrames));
            buffer.reset(new unsigned char[static_cast<size_t>(room)]);
            bufferSize = static_cast<size_t>(room);
        }
        if (block == 0 && n > kWarmUpFrames)
        {
            const auto begin = std::next(frames.begin(), lead);
            const std::list<int> warmUp(begin, std::next(begin, kWarmUpFrames));
            Mp3Controller::DecodeFrames(buffer.get(), outSize, warmUp, contiguous, *m_pInformer,
                                        stream, decoder);
        }
        int bytes = goesOn
            ? Mp3Controller::FeedFrames(buffer.get(), outSize, frames, *m_pInformer, stream, decoder)
            : Mp3Controller::DecodeFrames(buffer.get(), outSize, frames, contiguous, *m_pInformer,
                                          stream, decoder);
        unsigned char* pcm = buffer.get();
        if (lead > 0 && bytes > 0)
        {
            // Whole sample frames, so that the channels keep their places.
            const int channels = decoderstate::kLevelChannels;
            const int decoded = bytes / channels;
            const int cut = channels * std::min(decoded, static_cast<int>(std::floor(double(decoded) * lead / (n + lead) + 0.5)));
            pcm += cut;
            bytes -= cut;
        }
        std::list<GraphSample> samples;
        Mp3Controller::CreateSamples(pcm, bytes, samples, n, decoderstate::kLevelChannels);
        while (samples.size() < static_cast<size_t>(n))
            samples.push_back(kFillerSample);
        m_PredecodedData.insert(m_PredecodedData.end(), samples.begin(), samples.end());
        m_nFramesDone.fetch_add(n, std::memory_order_relaxed);
        frames.clear();
    }
    CloseFileStream(stream);
    if (m_pProgress != nullptr)
        m_pProgress->SetPos(base + 100, true);
    return true;
}

bool PreDecoderMP3::OpenFileStream(const std::wstring& path, boost::filesystem::ifstream& stream)
{
    if (stream.is_open())
        stream.close();
    stream.clear();
    if (CountdownEnds(s_failOpenCountdown))
        return false;
    stream.open(ToPath(path), std::ios::in | std::ios::binary);
    return stream.is_open();
}

void PreDecoderMP3::CloseFileStream(boost::filesystem::ifstream& stream)
{
    if (stream.is_open())
        stream.close();
}

void PreDecoderMP3::AddSamples(const GraphSampleVector& samples)
{
    boost::lock_guard<boost::recursive_mutex> lock(m_StateMutex);
    m_PredecodedData.insert(m_PredecodedData.end(), samples.begin(), samples.end());
}

void PreDecoderMP3::ClearSamples()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_StateMutex);
    m_PredecodedData.clear();
}

const GraphSampleVector& PreDecoderMP3::GetPredecodedData() { return m_PredecodedData; }

int PreDecoderMP3::GetSampleCount()
{
    boost::lock_guard<boost::recursive_mutex> lock(m_StateMutex);
    return static_cast<int>(m_PredecodedData.size());
}

GraphSample* PreDecoderMP3::GetSampleByIndex(int i) { return &m_PredecodedData[static_cast<size_t>(i)]; }

void PreDecoderMP3::CalculateMinMax(int index, int count)
{
    const size_t n = m_PredecodedData.size();
    if (static_cast<size_t>(static_cast<unsigned>(index)) >= n)
        return;
    const size_t from = static_cast<unsigned>(index);
    const size_t sum = static_cast<unsigned>(index) + static_cast<unsigned>(count);
    const size_t to = sum < n ? sum : n;
    m_nMin = m_PredecodedData[from].Min;
    m_nMax = m_PredecodedData[from].Max;
    for (size_t i = from; i < to; ++i)
    {
        m_nMin = std::min<int>(m_nMin, m_PredecodedData[i].Min);
        m_nMax = std::max<int>(m_nMax, m_PredecodedData[i].Max);
    }
}

std::pair<int, int> PreDecoderMP3::GetMinMax(int index, int count)
{
    CalculateMinMax(index, count);
    return std::make_pair(m_nMin, m_nMax);
}

void PreDecoderMP3::FailThreadStartForTesting(int nth) { s_failRunCountdown.store(nth); }

void PreDecoderMP3::FailFileOpenForTesting(int nth) { s_failOpenCountdown.store(nth); }
