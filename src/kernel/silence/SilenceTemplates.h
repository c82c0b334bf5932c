// The template files behind silent file creation: a canonical 8-bit WAV header and silent
// MPEG Layer III files, one per MPEG version, sample rate and channel count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Every template is made here from first principles, so the build can write them
/// reproducibly. A silent Layer III frame is a header (no CRC), side information of zeros
/// (main_data_begin 0, part2_3_length 0, global_gain 0) and zero main data: it decodes to
/// digital silence and uses no bit reservoir, so a template repeats whole.
class SilenceTemplates
{
public:
    /// "hdr.wav": 44-byte canonical header of 8000 Hz mono 8-bit PCM with empty data, so that
    /// 8000 data bytes of 0x80 make one second of silence.
    static std::vector<uint8_t> WavHeader();

    /// File name of the MP3 template for a sample rate and channel count, as
    /// "mpg1_44s.mp3"; empty for a rate that no MPEG version has.
    static std::wstring Mp3TemplateName(int sampleRate, bool mono);

    /// The silent MP3 template of a sample rate (one of the nine MPEG rates): the whole
    /// frames nearest to one second. Empty for any other rate.
    static std::vector<uint8_t> SilentMp3(int sampleRate, bool mono);

    /// The nine sample rates that have templates, highest first.
    static const std::vector<int>& SampleRates();

    /// Writes "hdr.wav" and the eighteen MP3 templates into `folder` (created if needed).
    static bool WriteAll(const std::wstring& folder);
};
