// Lossless gain change of MP3 files: the frame walks by gain envelope and by ramp.
#include "kernel/gain/MP3Gain.h"

#include <cmath>
#include <istream>
#include <ostream>

#include "base/Multiplicator.h"
#include "kernel/gain/GainMessages.h"
#include "kernel/gain/MP3GainFrames.h"
#include "kernel/mp3/CMP3Info.h"
#include "kernel/mp3/Mp3Controller.h"

// Returns the informer's frame offsets, or a function-local empty table when the controller has no
// informer, so the returned reference stays valid either way; an empty table makes the frame walks
// copy the file unchanged.
const std::vector<int32_t>& MP3Gain::FrameTable(Mp3Controller* ctrlr)
{
    static const std::vector<int32_t> kEmpty;
    CMP3Info* info = ctrlr->GetInformer();
    return info != nullptr ? info->m_FrameOffsets : kEmpty;
}

std::vector<int> MP3Gain::EnvelopeSteps(const Multiplicator& multiplicator, double frameDuration,
                                        size_t frames)
{
    std::vector<int> steps(frames, 0);
    for (size_t i = 0; i < frames; ++i)
    {
        double g = 0.0;
        // The frame's start time is truncated to whole milliseconds: with a frame duration of
        // 26.122, frame 3 asks the envelope for its gain at 78 ms.
        multiplicator.GetGainForPosition(static_cast<int>(frameDuration * static_cast<double>(i)), g);
        steps[i] = mp3gain::StepsForGain(g);
    }
    return steps;
}

std::vector<int> MP3Gain::RampSteps(int startDb, int endDb, size_t frames)
{
    // Zero frames gives an empty vector and no division.
    std::vector<int> steps(frames, 0);
    const double xa = std::pow(10.0, startDb / 20.0);
    const double xb = std::pow(10.0, endDb / 20.0);
    for (size_t i = 0; i < frames; ++i)
    {
        // Interpolates linearly in amplitude, not in dB, and i / frames never reaches 1, so the
        // last frame stays short of endDb; from 0 to -40 dB, halfway gives 20 x log10(0.505) =
        // -5.9 dB, which rounds to -4 steps (-6 dB).
        double g = 20.0 * std::log10((xb - xa) * static_cast<double>(i) / static_cast<double>(frames) + xa);
        steps[i] = mp3gain::StepsForGain(g);
    }
    return steps;
}

std::wstring MP3Gain::ApplyGain(std::istream& source, Mp3Controller* ctrlr, std::ostream& target,
                                Multiplicator* multiplicator, IProgress* progress,
                                const std::function<void(int64_t)>& written)
{
    if (!source || !target || ctrlr == nullptr || multiplicator == nullptr)
        return gainmsg::kInvalidParameters;
    const std::vector<int32_t>& offsets = FrameTable(ctrlr);
    std::vector<int> steps =
        EnvelopeSteps(*multiplicator, ctrlr->GetFileInfo()->FrameDuration, offsets.size());
    return mp3gain::RewriteFrames(source, target, offsets, steps, progress, written);
}

std::wstring MP3Gain::ApplyGain(std::istream& source, Mp3Controller* ctrlr, std::ostream& target,
                                int startDb, int endDb, IProgress* progress,
                                const std::function<void(int64_t)>& written)
{
    if (!source || !target || ctrlr == nullptr)
        return gainmsg::kInvalidParameters;
    const std::vector<int32_t>& offsets = FrameTable(ctrlr);
    // Both gains 0 give all-zero steps without evaluating the ramp; RewriteFrames then passes over
    // every frame, so the copy is byte-identical.
    std::vector<int> steps = (startDb == 0 && endDb == 0)
                                 ? std::vector<int>(offsets.size(), 0)
                                 : RampSteps(startDb, endDb, offsets.size());
    return mp3gain::RewriteFrames(source, target, offsets, steps, progress, written);
}

