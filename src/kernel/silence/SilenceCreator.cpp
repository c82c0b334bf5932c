// Silent MP3 and WAV files from the templates.
#include "kernel/silence/SilenceCreator.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "base/FilePaths.h"
#include "base/IFormatController.h"
#include "base/TempFiles.h"
#include "base/WorkingCopy.h"
#include "kernel/app/FileCtrlrManager.h"
#include "kernel/app/PlatformFunctions.h"
#include "kernel/app/SplitApp.h"
#include "kernel/silence/SilenceTemplates.h"

namespace
{
// Name pattern passed to WorkingCopy::Create for every silent file, MP3 or WAV alike.
const wchar_t* const kSilenceTemplate = L"KVI%%%%%%%%.tmp";
// One unit of WAV silence is 8000 bytes, which at 8000 Hz mono with one byte per sample is one
// second.
const uint32_t kWavUnit = 8000;
// Size of the canonical header read from "hdr.wav"; the sample bytes start right after it.
const size_t kWavHeader = 44;

// Writes v low byte first into p[0..3]; for example 24036 becomes E4 5D 00 00.
void PutLE32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

// Opens the finished silent file and marks its controller temporary (the controller then
// owns the file); removes the file when it cannot be opened.
IFormatController* OpenTemporary(WorkingCopy file)
{
    IFormatController* ctrlr = wxGetApp()->GetFileCtrlrManager()->CreateFileCtrlr(file.Path(), nullptr);
    if (!ctrlr)
        return nullptr;
    ctrlr->SetTemp(true);
    // Released only after the controller has opened the file and been marked temporary; on the
    // early return above the WorkingCopy still holds it.
    file.Release();
    return ctrlr;
}
}  // namespace

std::wstring SilenceCreator::TemplateFolder()
{
    return FromPath(ToPath(GetAppFolder()) / "Silence");
}

// The sample rate and channel flag only choose the MP3 template; WAV silence is always 8000 Hz
// mono.
IFormatController* SilenceCreator::CreateSilense(KVFileType type, int sampleRate, bool mono, int count)
{
    // Checked here and again in each creator, since those can be called on their own.
    if (count <= 0)
        return nullptr;
    switch (type)
    {
    case FileTypeMP3:
        return CreateMp3Silence(sampleRate, mono, count);
    case FileTypeWAV:
        return CreateWaveSilence(count);
    default:
        return nullptr;
    }
}

IFormatController* SilenceCreator::CreateMp3Silence(int sampleRate, bool mono, int count)
{
    if (count <= 0)
        return nullptr;
    std::wstring name = SilenceTemplates::Mp3TemplateName(sampleRate, mono);
    // A rate outside the nine template rates gives an empty name, and nothing is created.
    if (name.empty())
        return nullptr;
    std::wstring source = FromPath(ToPath(TemplateFolder()) / ToPath(name));
    WorkingCopy target = WorkingCopy::Create(kSilenceTemplate);
    // A failed temporary file or a failed copy returns before any controller exists.
    if (target.Empty() || !FileByMultiplying(source, target.Path(), count))
        return nullptr;
    return OpenTemporary(std::move(target));
}

IFormatController* SilenceCreator::CreateWaveSilence(int count)
{
    if (count < 1)
        return nullptr;
    // Payload bytes; count 3 gives 24000. The product is taken in 64 bits, so it cannot wrap for
    // any int count.
    uint64_t n = static_cast<uint64_t>(count) * kWavUnit;
    // The header is counted too, so the whole file stays under the size bound.
    if (n + kWavHeader >= kMaxFileSize)
        return nullptr;
    // The header comes from the template on disk; a missing or short file gives null before any
    // temporary file exists.
    std::wstring source = FromPath(ToPath(TemplateFolder()) / "hdr.wav");
    unsigned char header[kWavHeader];
    {
        std::ifstream in(ToPath(source).string(), std::ios::binary);
        if (!in)
            return nullptr;
        in.read(reinterpret_cast<char*>(header), kWavHeader);
        if (static_cast<size_t>(in.gcount()) != kWavHeader)
            return nullptr;
    }
    WorkingCopy target = WorkingCopy::Create(kSilenceTemplate);
    if (target.Empty())
        return nullptr;
    // Offset 4 holds the RIFF size, which is the file length less 8, that is n + 36; offset 40
    // holds the data size n. For count 3 these are 24036 and 24000.
    PutLE32(header + 4, static_cast<uint32_t>(n + 36));
    PutLE32(header + 40, static_cast<uint32_t>(n));
    std::ofstream out(ToPath(target.Path()).string(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header), kWavHeader);
    // A 1 MiB block of 0x80, the zero level of unsigned 8-bit PCM, is written as often as needed;
    // the last write takes the remainder.
    std::vector<char> zeros(1 << 20, static_cast<char>(0x80));
    for (uint64_t left = n; left > 0 && out;)
    {
        size_t k = static_cast<size_t>(std::min<uint64_t>(left, zeros.size()));
        out.write(zeros.data(), static_cast<std::streamsize>(k));
        left -= k;
    }
    // Closing flushes, so a failure while flushing also shows in the check below.
    out.close();
    if (!out)
        return nullptr;
    return OpenTemporary(std::move(target));
}

bool SilenceCreator::FileByMultiplying(const std::wstring& source, const std::wstring& target, int count)
{
    int64_t size = FileSizeOf(source);
    if (size <= 0 || count < 1)
        return false;
    // The product is taken in 64 bits; a 4000-byte template with count 10 gives 40000 bytes.
    if (static_cast<uint64_t>(size) * static_cast<uint64_t>(count) >= kMaxFileSize)
        return false;
    // The whole source is read once into memory and written count times from there.
    std::vector<char> buffer(static_cast<size_t>(size));
    {
        std::ifstream in(ToPath(source).string(), std::ios::binary);
        if (!in)
            return false;
        in.read(buffer.data(), size);
        // A source shorter than its reported size fails here.
        if (in.gcount() != size)
            return false;
    }
    std::ofstream out(ToPath(target).string(), std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    // The loop stops at the first failed write.
    for (int i = 0; i < count && out; ++i)
        out.write(buffer.data(), size);
    out.close();
    // Taken after close, so that a failed flush also counts.
    return static_cast<bool>(out);
}
