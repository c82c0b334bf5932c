// Lossless gain change of MP3 files: global_gain rewriting in a working copy.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "kernel/gain/RampGain.h"

class AudioFile;
class Mp3Controller;

/// The IGain of MP3 files. Adds whole 1.5 dB steps to every global_gain field of every frame
/// and recomputes the CRC where a frame has one; frame sizes and the audio data stay as they
/// are. The work goes into a working copy beside the file (a hidden temporary name in its
/// folder) that is flushed to disk and renamed over the file; on failure the file is left
/// byte-identical and the copy is removed.
/// Holds nothing between calls.
class MP3Gain : public RampGain
{
public:
    MP3Gain() {}
    ~MP3Gain() override {}

    std::wstring ApplyTheGain(const std::wstring& path, Multiplicator* multiplicator,
                              IProgress* progress) override;

    /// Whole-file headroom in whole dB (for Normalize with automatic gain). False when it
    /// cannot be measured.
    static bool CalculateFileGain(const std::wstring& path, int& gainDb);
    /// Headroom of a selection of an MP3 document after its gain envelope, in dB.
    static bool CalculateGain(AudioFile* file, int startMs, int lengthMs, double& gainDb);

    /// The ramp: a gain running from startDb at the first frame towards endDb at the end.
    std::wstring ApplyGain(const std::wstring& path, int startDb, int endDb, IProgress* progress) override;
    /// The frame walk by gain envelope: copies `source` into `target` with every frame's gain
    /// changed by the envelope's gain at the frame's start time. `written` (may be empty) is
    /// told the bytes written so far after each block.
    std::wstring ApplyGain(std::istream& source, Mp3Controller* ctrlr, std::ostream& target,
                           Multiplicator* multiplicator, IProgress* progress,
                           const std::function<void(int64_t)>& written = {});
    /// The frame walk by ramp; both gains 0 copies the file unchanged.
    std::wstring ApplyGain(std::istream& source, Mp3Controller* ctrlr, std::ostream& target,
                           int startDb, int endDb, IProgress* progress,
                           const std::function<void(int64_t)>& written = {});

    /// Steps per frame of the gain envelope (frame i starts at (int)(frameDuration x i) ms).
    static std::vector<int> EnvelopeSteps(const Multiplicator& multiplicator, double frameDuration,
                                          size_t frames);
    /// Steps per frame of a ramp over `frames` frames.
    static std::vector<int> RampSteps(int startDb, int endDb, size_t frames);

protected:
    bool Headroom(const std::wstring& path, int& gainDb) override;

private:
    struct Walk;
    std::wstring Run(const std::wstring& path, const Walk& walk, IProgress* progress);
    static const std::vector<int32_t>& FrameTable(Mp3Controller* ctrlr);
};
