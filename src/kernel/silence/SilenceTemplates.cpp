// Silent MPEG audio Layer III frames (ISO/IEC 11172-3, 13818-3) and the WAV header template.
#include "kernel/silence/SilenceTemplates.h"

#include <fstream>

#include <boost/filesystem/operations.hpp>

#include "base/FilePaths.h"

namespace
{
// One MPEG sample rate: the version whose header carries it, its index in that version's
// sampling_frequency field, and the stem of its template file.
struct RateRow
{
    int Rate;
    int Version;          // 1, 2, or 25 for MPEG-2.5
    int RateIndex;        // sampling_frequency field
    const wchar_t* Stem;  // file name without the channel letter and extension
};

// Three rates per version, in the order of SampleRates; RateIndex is 0, 1 and 2 for the 44.1, 48
// and 32 kHz family and for its halves and quarters.
const RateRow kRows[] = {
    {48000, 1, 1, L"mpg1_48"},  {44100, 1, 0, L"mpg1_44"},  {32000, 1, 2, L"mpg1_32"},
    {24000, 2, 1, L"mpg2_24"},  {22050, 2, 0, L"mpg2_22"},  {16000, 2, 2, L"mpg2_16"},
    {12000, 25, 1, L"mpg25_12"}, {11025, 25, 0, L"mpg25_11"}, {8000, 25, 2, L"mpg25_8"},
};

// Linear search; null for a rate that no row has, which Mp3TemplateName and SilentMp3 both turn
// into an empty result.
const RateRow* FindRow(int rate)
{
    for (const RateRow& r : kRows)
        if (r.Rate == rate)
            return &r;
    return nullptr;
}

// Appends value low byte first, using 2 or 4 bytes here.
void PutLE(std::vector<uint8_t>& v, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        v.push_back(static_cast<uint8_t>((value >> (8 * i)) & 0xFF));
}
}  // namespace

// Built field by field into the 44-byte canonical layout: a 12-byte RIFF header, a 24-byte fmt
// chunk and an 8-byte data chunk header.
std::vector<uint8_t> SilenceTemplates::WavHeader()
{
    std::vector<uint8_t> h;
    for (char c : std::string("RIFF"))
        h.push_back(static_cast<uint8_t>(c));
    // RIFF size of a file with empty data: 44 less the 8 bytes of "RIFF" and this field.
    PutLE(h, 36, 4);
    for (char c : std::string("WAVEfmt "))
        h.push_back(static_cast<uint8_t>(c));
    PutLE(h, 16, 4);
    PutLE(h, 1, 2);     // integer PCM
    PutLE(h, 1, 2);     // mono
    PutLE(h, 8000, 4);  // sample rate
    PutLE(h, 8000, 4);  // byte rate
    PutLE(h, 1, 2);     // block align
    PutLE(h, 8, 2);     // bits per sample
    for (char c : std::string("data"))
        h.push_back(static_cast<uint8_t>(c));
    // Data size 0; CreateWaveSilence overwrites this field and the RIFF size in its copy.
    PutLE(h, 0, 4);
    return h;
}

const std::vector<int>& SilenceTemplates::SampleRates()
{
    static const std::vector<int> rates = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
    return rates;
}

std::wstring SilenceTemplates::Mp3TemplateName(int sampleRate, bool mono)
{
    const RateRow* row = FindRow(sampleRate);
    if (!row)
        return std::wstring();
    // For example, 8000 Hz mono gives "mpg25_8m.mp3".
    return std::wstring(row->Stem) + (mono ? L"m" : L"s") + L".mp3";
}

std::vector<uint8_t> SilenceTemplates::SilentMp3(int sampleRate, bool mono)
{
    const RateRow* row = FindRow(sampleRate);
    if (!row)
        return {};
    const bool mpeg1 = row->Version == 1;
    // Version bits: 11 MPEG-1, 10 MPEG-2, 00 MPEG-2.5; layer bits 01 = Layer III; protection
    // bit 1 = no CRC.
    const uint8_t versionBits = mpeg1 ? 3 : (row->Version == 2 ? 2 : 0);
    // 0xE0 completes the 11-bit frame sync that the 0xFF byte begins; MPEG-1 gives 0xFB, MPEG-2
    // gives 0xF3 and MPEG-2.5 gives 0xE3.
    const uint8_t b1 = static_cast<uint8_t>(0xE0 | (versionBits << 3) | (1 << 1) | 1);
    // The lowest bit rate: index 1 is 32 kbit/s for MPEG-1 and 8 kbit/s for MPEG-2 and 2.5.
    const int bitRate = mpeg1 ? 32000 : 8000;
    // Bit-rate index 1 goes in the high nibble and the rate index in bits 3–2, with the padding
    // and private bits at 0: 44100 Hz gives 0x10 and 48000 Hz gives 0x14.
    const uint8_t b2 = static_cast<uint8_t>((1 << 4) | (row->RateIndex << 2));
    // Channel mode 11 single channel, 00 stereo.
    const uint8_t b3 = mono ? 0xC0 : 0x00;
    // Layer III frames hold 1152 samples in MPEG-1 and 576 in MPEG-2 and 2.5.
    const int samplesPerFrame = mpeg1 ? 1152 : 576;
    // Integer division without padding: 44100 Hz gives 144 × 32000 / 44100 = 104 bytes, and 22050
    // Hz gives 72 × 8000 / 22050 = 26.
    const int frameBytes = (mpeg1 ? 144 : 72) * bitRate / sampleRate;
    // Rounded to the nearest frame count: 44100 Hz gives (44100 + 576) / 1152 = 38 frames, and
    // 8000 Hz gives (8000 + 288) / 576 = 14.
    const int frames = (sampleRate + samplesPerFrame / 2) / samplesPerFrame;

    // Everything after the four header bytes stays zero, which covers the side information and the
    // main data.
    std::vector<uint8_t> frame(static_cast<size_t>(frameBytes), 0);
    frame[0] = 0xFF;
    frame[1] = b1;
    frame[2] = b2;
    frame[3] = b3;
    std::vector<uint8_t> file;
    file.reserve(static_cast<size_t>(frameBytes) * frames);
    for (int i = 0; i < frames; ++i)
        file.insert(file.end(), frame.begin(), frame.end());
    return file;
}

bool SilenceTemplates::WriteAll(const std::wstring& folder)
{
    boost::system::error_code ec;
    boost::filesystem::path dir = ToPath(folder);
    // The error_code overload reports failure through ec instead of throwing.
    boost::filesystem::create_directories(dir, ec);
    if (ec)
        return false;
    // Each file is truncated first; the result is taken after close, so that a failed flush
    // counts.
    auto write = [&dir](const std::wstring& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out((dir / ToPath(name)).string(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        return static_cast<bool>(out);
    };
    bool ok = write(L"hdr.wav", WavHeader());
    for (int rate : SampleRates())
        for (bool mono : {false, true})
            ok = write(Mp3TemplateName(rate, mono), SilentMp3(rate, mono)) && ok;
    return ok;
}
