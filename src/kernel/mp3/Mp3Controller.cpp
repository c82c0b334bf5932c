// MP3 controller: construction, opening, description, re-scan and raw reads.
#include "kernel/mp3/Mp3Controller.h"

#include <cmath>

#include "base/FilePaths.h"
#include "base/TempFiles.h"
#include "tagfile/TagFileIO.h"

Mpg123Decoder* Mp3Controller::m_pMpg123Decoder = nullptr;
// Counts the live controllers. The constructor raises it and the destructor lowers it, and the
// controller that brings it to zero releases the shared decoder instance that m_pMpg123Decoder
// points to.
int Mp3Controller::m_nObjectCount = 0;
const int Mp3Controller::m_nSamplesPerFrames[2][3] = {{384, 1152, 1152}, {384, 1152, 576}};

namespace
{

// Size of the stream's file, or -1; the stream returns to offset 0.
int64_t StreamSize(std::istream& in)
{
    // Clears eof or fail flags left by an earlier read; otherwise every seek below would fail and
    // the size would come out as -1.
    in.clear();
    in.seekg(0, std::ios::end);
    const int64_t size = static_cast<int64_t>(in.tellg());
    in.seekg(0, std::ios::beg);
    // The seek back to the start happens before the check, so a failed tellg or a failed seek both
    // give -1.
    return in ? size : -1;
}
}  // namespace

Mp3Controller::Mp3Controller() : m_pPreDecoder(nullptr), m_bPredecode(true), m_bTagsRead(false)
{
    m_FileInfo.FileType = FileTypeMP3;
    AcquireDecoderInstance();
    ++m_nObjectCount;
    // Sets the temporary folder only when none is set yet, so a path chosen elsewhere is kept.
    if (GetTempDirPath().empty())
        SetTempDirPath(TempFolder());
    CreatePreDecoder();
}

Mp3Controller::~Mp3Controller()
{
    if (m_Stream.is_open())
        m_Stream.close();
    --m_nObjectCount;
    if (m_nObjectCount == 0)
        ReleaseDecoderInstance();
    DeletePreDecoder();
}

bool Mp3Controller::OpenFile(const std::wstring& path, bool predecode, IProgress* progress)
{
    Lock lock(m_Mutex);
    if (m_Stream.is_open())
        m_Stream.close();
    m_Stream.clear();
    m_Stream.open(ToPath(path), std::ios::in | std::ios::binary);
    if (!m_Stream.is_open())
        return false;
    const int64_t size = StreamSize(m_Stream);
    // Offsets and sizes are 32-bit: a file of 2 GiB or more is refused.
    if (size < 0 || static_cast<uint64_t>(size) >= kMaxFileSize)
    {
        m_Stream.close();
        return false;
    }
    m_FileInfo.FileSize = static_cast<int32_t>(size);

    // Runs before the scan. Its count of samples already present decides below whether the
    // four-thread predecode runs: only when predecode is asked for, nothing is present and
    // m_bPredecode holds.
    const size_t present = PreparePredecode();
    if (!FillFileInfo(path, progress))
    {
        m_Stream.close();
        return false;
    }
    // Tags are read again on a later open once they have been read, so the description never mixes
    // old tags with a new scan.
    if (predecode || m_bTagsRead)
        ReadTags(path);
    if (predecode && present == 0 && m_bPredecode)
        RunPredecodeThread(progress);
    return true;
}

void Mp3Controller::CloseFile()
{
    Lock lock(m_Mutex);
    if (m_Stream.is_open())
        m_Stream.close();
}

bool Mp3Controller::FillFileInfo(const std::wstring& path, IProgress* progress)
{
    m_FileInfo.FileType = FileTypeMP3;
    m_FileInfo.IsOpen = m_Stream.is_open();
    m_FileInfo.FilePath = path;

    if (!m_Informer.GetGeneralFileInfo(path))
        return false;
    m_FileInfo.SampleRate = m_Informer.m_nSampleRate;
    m_FileInfo.MPEGLayer = m_Informer.m_nLayer;
    // The scanner's version codes 3, 2 and 1 stand for MPEG-1, 2 and 2.5. Any other code fails the
    // open.
    switch (m_Informer.m_nVersion)
    {
    case 3:
        m_FileInfo.MPEGVersion = L"1";
        m_FileInfo.MPEGVersionNum = 1;
        m_FileInfo.IsLSF = false;
        break;
    case 2:
        m_FileInfo.MPEGVersion = L"2";
        m_FileInfo.MPEGVersionNum = 2;
        m_FileInfo.IsLSF = true;
        break;
    case 1:
        m_FileInfo.MPEGVersion = L"2.5";
        m_FileInfo.MPEGVersionNum = 25;
        m_FileInfo.IsLSF = true;
        break;
    default:
        m_FileInfo.MPEGVersion = L"Unknown";
        m_FileInfo.MPEGVersionNum = 0;
        return false;
    }
    switch (m_Informer.m_nChannelMode)
    {
    case 0:
        m_FileInfo.ChannelMode = L"Stereo";
        m_FileInfo.ChannelCount = 2;
        break;
    case 1:
        m_FileInfo.ChannelMode = L"Join Stereo";
        m_FileInfo.ChannelCount = 2;
        break;
    case 2:
        m_FileInfo.ChannelMode = L"Dual Channel";
        m_FileInfo.ChannelCount = 2;
        break;
    case 3:
        m_FileInfo.ChannelMode = L"Mono";
        m_FileInfo.ChannelCount = 1;
        break;
    default:
        m_FileInfo.ChannelMode = L"Unknown";
        return false;
    }
    // Guards the row index into m_nSamplesPerFrames and the division below.
    if (m_FileInfo.MPEGLayer < 1 || m_FileInfo.MPEGLayer > 3 || m_FileInfo.SampleRate <= 0)
        return false;
    // For example, MPEG-1 Layer III at 44100 Hz gives 1152 * 1000 / 44100 ≈ 26.122 ms.
    m_FileInfo.FrameDuration =
        m_nSamplesPerFrames[m_FileInfo.IsLSF ? 1 : 0][m_FileInfo.MPEGLayer - 1] * 1000.0 /
        m_FileInfo.SampleRate;

    // A file whose headers all lack a usable bit rate (a free-format stream) holds no frame
    // that can be measured, copied or decoded: it is not opened.
    if (!m_Informer.Open(path, 0, true, progress) || m_Informer.m_nFrames == 0)
        return false;

    m_FileInfo.BeginData = static_cast<uint32_t>(m_Informer.GetDataBegin());
    m_FileInfo.EndData = static_cast<uint32_t>(m_Informer.GetDataEnd());
    m_FileInfo.IsVBR = m_Informer.m_bVBR;
    m_FileInfo.FileName = m_Informer.m_sFileName;
    // Rounds up: 1000 frames of 26.122 ms give 26122.4, stored as 26123 ms. Update truncates the
    // same product instead.
    m_FileInfo.Length = static_cast<uint32_t>(
        std::ceil(m_Informer.GetFramesCount() * m_FileInfo.FrameDuration));
    m_FileInfo.NumFrames = static_cast<uint32_t>(m_Informer.m_nFrames);
    m_FileInfo.Validity = m_Informer.m_nFlags;
    m_FileInfo.HasCRC = m_Informer.m_bProtection;
    m_FileInfo.IsCopyrighted = m_Informer.m_bCopyright;
    m_FileInfo.IsOriginal = m_Informer.m_bOriginal;
    m_FileInfo.BitRate = m_Informer.m_nBitRate;
    // Emphasis code 2 and any other unlisted value are shown as Unknown.
    switch (m_Informer.m_nEmphasis)
    {
    case 0: m_FileInfo.Emphasis = L"None"; break;
    case 1: m_FileInfo.Emphasis = L"50/15 Microseconds"; break;
    case 3: m_FileInfo.Emphasis = L"CCIT j.17"; break;
    default: m_FileInfo.Emphasis = L"Unknown"; break;
    }
    return true;
}

bool Mp3Controller::Update()
{
    Lock lock(m_Mutex);
    if (m_FileInfo.FilePath.empty())
        return false;
    if (!PathExists(m_FileInfo.FilePath))
        return false;
    // With no frames known or the stream closed, Update falls back to a full open without tags or
    // predecode. The recursive mutex lets OpenFile take the lock again.
    if (m_Informer.GetFramesCount() == 0 || !m_Stream.is_open())
        return OpenFile(m_FileInfo.FilePath, false, nullptr);

    // Passes at least 1 as the previous size, never the 0 that the first open's scan is given.
    const int previousSize = m_FileInfo.FileSize > 0 ? m_FileInfo.FileSize : 1;
    const bool ok = m_Informer.Open(m_FileInfo.FilePath, previousSize, false, nullptr);
    if (ok)
    {
        m_FileInfo.BeginData = static_cast<uint32_t>(m_Informer.GetDataBegin());
        m_FileInfo.EndData = static_cast<uint32_t>(m_Informer.GetDataEnd());
        m_FileInfo.IsVBR = m_Informer.m_bVBR;
        m_FileInfo.Length =
            static_cast<uint32_t>(m_Informer.GetFramesCount() * m_FileInfo.FrameDuration);
        m_FileInfo.NumFrames = static_cast<uint32_t>(m_Informer.m_nFrames);
        const int64_t size = StreamSize(m_Stream);
        if (size >= 0)
            m_FileInfo.FileSize = static_cast<int32_t>(size);
    }
    return ok;
}

void Mp3Controller::SetTemp(bool temp)
{
    Lock lock(m_Mutex);
    m_FileInfo.IsTemp = temp;
}

bool Mp3Controller::Save()
{
    Lock lock(m_Mutex);
    // Tags never read would be written back empty.
    if (!m_bTagsRead)
        return false;
    const bool ok = SaveTags(m_FileInfo);
    // The modified mark is cleared only when the tags were written.
    if (ok)
        SetModified(false);
    return ok;
}

FileInfoStruct* Mp3Controller::GetFileInfo() { return &m_FileInfo; }

CMP3Info* Mp3Controller::GetInformer() { return &m_Informer; }

int Mp3Controller::CalculateDecodedDataSize(int frames) { return frames * 5000; }

int Mp3Controller::ReadFileData(char* buffer, int count, int offset)
{
    Lock lock(m_Mutex);
    if (!m_Stream.is_open())
        return -1;
    // A count of 0 gives 0 even with a null buffer or a negative offset. A negative count gives
    // -1.
    if (!buffer || count <= 0 || offset < 0)
        return count == 0 ? 0 : -1;
    // Flags from an earlier short read would make the seek fail, so they are cleared first.
    m_Stream.clear();
    m_Stream.seekg(offset, std::ios::beg);
    if (!m_Stream)
    {
        m_Stream.clear();
        return -1;
    }
    m_Stream.read(buffer, count);
    const std::streamsize got = m_Stream.gcount();
    // The eof flag is taken before clear() erases it; it tells an end of file apart from a failed
    // read.
    const bool atEnd = m_Stream.eof();
    m_Stream.clear();
    // A read that runs past the end returns the part it got. For example, on a 1000-byte file,
    // offset 990 with count 20 returns 10, and a read at offset 1000 returns 0.
    if (got > 0)
        return static_cast<int>(got);
    return atEnd ? 0 : -1;
}
