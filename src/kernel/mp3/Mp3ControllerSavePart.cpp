// MP3 controller: copying a range of source time as whole frames, byte for byte.
#include "kernel/mp3/Mp3Controller.h"

#include <algorithm>
#include <vector>

#include "base/IProgress.h"

namespace
{
const int64_t kCopyChunk = 1048576;
}

bool Mp3Controller::PartFrames(int startMs, int lengthMs, int64_t& f0, int64_t& f1)
{
    const double fd = m_FileInfo.FrameDuration;
    const int frames = m_Informer.GetFramesCount();
    if (fd <= 0.0 || frames == 0)
        return false;
    const int64_t endMs = static_cast<int64_t>(startMs) + lengthMs;
    f0 = static_cast<int64_t>(startMs / fd);
    f1 = static_cast<int64_t>(static_cast<double>(endMs) / fd);
    if (f0 >= frames)
        f0 = frames - 1;
    return true;
}

int Mp3Controller::CountPartFrames(int startMs, int lengthMs)
{
    Lock lock(m_Mutex);
    int64_t f0 = 0, f1 = 0;
    if (!PartFrames(startMs, lengthMs, f0, f1))
        return 0;
    const int64_t last = std::min<int64_t>(f1, m_Informer.GetWholeFramesCount());
    return last > f0 ? static_cast<int>(last - std::max<int64_t>(f0, 0)) : 0;
}

bool Mp3Controller::SaveFilePart(int startMs, int lengthMs, std::ostream& out,
                                 const FileInfoStruct& /*target*/, IProgress* progress)
{
    Lock lock(m_Mutex);
    if (!m_Stream.is_open() || !out.good())
        return false;
    const int frames = m_Informer.GetFramesCount();
    int64_t f0 = 0, f1 = 0;
    if (!PartFrames(startMs, lengthMs, f0, f1))
        return false;
    if (f0 >= f1)
        return true;

    const int from = m_Informer.GetFramePointer(static_cast<int>(std::max<int64_t>(f0, 0)));
    // The last frame runs to the end of the file (an ID3v1 tag included), or to an APEv2
    // tag, which is never copied as audio. A last frame cut short stays in the source alone.
    const int64_t tail = !m_Informer.IsLastFrameWhole()
        ? static_cast<int64_t>(m_Informer.GetFramePointer(frames - 1))
        : m_Informer.HasApeTag() ? m_Informer.GetAudioEnd()
                                 : static_cast<int64_t>(m_FileInfo.FileSize);
    const int64_t to = f1 < frames ? m_Informer.GetFramePointer(static_cast<int>(f1)) : tail;
    if (from < 0 || to < 0)
        return false;
    if (to <= from)
        return true;

    m_Stream.clear();
    m_Stream.seekg(from, std::ios::beg);
    if (!m_Stream)
    {
        m_Stream.clear();
        return false;
    }
    const int64_t total = to - from;
    std::vector<char> chunk(static_cast<size_t>(std::min(total, kCopyChunk)));
    int64_t copied = 0;
    while (copied < total)
    {
        const std::streamsize want = static_cast<std::streamsize>(std::min(total - copied, kCopyChunk));
        m_Stream.read(chunk.data(), want);
        const std::streamsize got = m_Stream.gcount();
        if (got != want)
        {
            // The source ended early (it shrank since it was opened) or could not be read:
            // a part that misses bytes is not a successful copy.
            m_Stream.clear();
            return false;
        }
        out.write(chunk.data(), got);
        if (!out)
            return false;
        copied += got;
        if (progress)
        {
            const int p = progress->GetPos();
            progress->SetPos(p - (p % 100) + static_cast<int>(copied * 100 / total), true);
        }
    }
    // Buffered bytes that cannot be written (a full disk) must show here, not later.
    out.flush();
    return static_cast<bool>(out);
}
