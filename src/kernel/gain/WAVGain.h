// Gain processor for WAV files: scales PCM samples in place with saturation.
#pragma once

#include <fstream>
#include <istream>
#include <ostream>
#include <string>

#include "base/FileInfoStruct.h"
#include "kernel/gain/RampGain.h"

/// Scales the samples of a WAV file along a linear ramp of the amplitude factor, working on a
/// copy in the temporary folder that then replaces the file; the file is unchanged after any
/// failure. Holds nothing between calls.
class WAVGain : public RampGain
{
public:
    /// WAV files take no gain envelope: returns "" and changes nothing.
    std::wstring ApplyTheGain(const std::wstring& path, Multiplicator* multiplicator,
                              IProgress* progress) override;

    /// Whole-file headroom of a WAV in whole dB, rounded down (a normalisation by it never
    /// clips). False when the file has no WAV controller or no levels.
    static bool CalculateFileGain(const std::wstring& path, int& gainDb);

    /// The file wrapper: ramp from startDb at the first frame to endDb at the end of the data.
    std::wstring ApplyGain(const std::wstring& path, int startDb, int endDb, IProgress* progress) override;
    /// The sample walk: copies the header, then every whole frame of the data chunk scaled,
    /// at the same offsets. `target` holds a copy of the source (remainders stay as copied).
    static std::wstring ApplyGain(std::istream& source, const FileInfoStruct& info,
                                  std::ostream& target, int startDb, int endDb, IProgress* progress);
    /// Scales one little-endian sample of `bytes` bytes in place (1: unsigned 8-bit about 128;
    /// 2, 3, 4: signed, saturating at +-(2^(bits-1) - 1); 4 with isFloat: IEEE float within
    /// +-1.0). Other sizes change nothing.
    static void ProcessSample(unsigned char* sample, int bytes, bool isFloat, double factor);

protected:
    bool Headroom(const std::wstring& path, int& gainDb) override;
};
