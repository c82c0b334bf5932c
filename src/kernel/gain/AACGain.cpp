// AACGain: the kernel's side of the AAC gain module.
#include "kernel/gain/AACGain.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "aacgain/aacgain.h"
#include "base/FilePaths.h"
#include "base/Multiplicator.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/GraphController.h"
#include "kernel/gain/GainMessages.h"
#include "kernel/gain/Headroom.h"
#include "kernel/gain/KVEnergyBuffer.h"
#include "kernel/platform/AACController.h"

namespace
{
// Truncates toward zero, then clamps into 0..255. For example, 300.7 gives 255 and -3.2 gives 0.
uint8_t ClampLevel(double v)
{
    return static_cast<uint8_t>(std::max(0, std::min(255, static_cast<int>(v))));
}
}  // namespace

std::wstring AACGain::Normalize(const std::wstring&, int, bool, IProgress*) { return L""; }

std::wstring AACGain::FadeIn(const std::wstring&, IProgress*) { return L""; }

std::wstring AACGain::FadeOut(const std::wstring&, IProgress*) { return L""; }

std::wstring AACGain::ApplyTheGain(const std::wstring& path, Multiplicator* multiplicator, IProgress*)
{
    // Both checks happen before the module opens anything, so a missing file or a null envelope
    // touches nothing.
    if (!PathExists(path) || !multiplicator)
        return gainmsg::kInvalidParameters;

    void* handle = nullptr;
    // A nonzero return or a null handle counts as a failure to open. In working-file mode the
    // module is passed kAacWorkingFile.
    if (aac_open(ToPath(path).string().c_str(), m_bWorkingFiles ? kAacWorkingFile : 0, &handle) != 0 || !handle)
        return L"Could not open file to apply changes.";
    const wchar_t* const unable = L"Unable to apply the gain. Perhaps the file format is not supported.";
    if (aac_modify_gain(handle, multiplicator) != 0)
    {
        aac_close(handle);  // the failure is recorded in the handle: the file stays as it was
        return unable;
    }
    // A changed copy that could not take the file's place is a failure too.
    if (aac_close(handle) != 0)
        return unable;
    return L"";
}

bool AACGain::CalculateGain(AudioFile* file, int startMs, int lengthMs, double& gainDb)
{
    if (!file || lengthMs < 1)
        return false;
    // Only the first fragment of the selection is measured.
    const std::vector<AudioFragment> selection = file->GetFragmentsOfSelection(startMs, lengthMs);
    if (selection.empty())
        return false;
    const AudioFragment& fragment = selection.front();
    AACController* aac = dynamic_cast<AACController*>(fragment.Ctrlr);
    GraphController* graph = file->GetGraphCtrlr();
    if (!aac || !graph || !graph->GetMultiplicator())
        return false;
    const GraphSampleVector* samples = aac->GetSamples();
    if (!samples)
        return false;
    return SelectionHeadroom(*samples, aac->GetFileInfo()->FrameDuration, fragment.Start, fragment.Length,
                             *graph->GetMultiplicator(), gainDb);
}

bool AACGain::SelectionHeadroom(const GraphSampleVector& samples, double frameDuration, int fragmentStart,
                                int fragmentLength, const Multiplicator& envelope, double& gainDb)
{
    if (frameDuration <= 0)
        return false;
    // p is the source time in ms of the current element and advances by frameDuration each step.
    double p = fragmentStart;
    // The first element is the fragment start divided by the frame duration, truncated. For
    // example, a start of 1000 ms at 20 ms per element gives element 50.
    double first = std::trunc(p / frameDuration);
    if (first < 0 || static_cast<size_t>(first) >= samples.size())
        return false;
    size_t i0 = static_cast<size_t>(first);
    // The element count is the fragment length divided by the frame duration, truncated, and is
    // clamped to the end of the data.
    size_t end = i0 + static_cast<size_t>(std::max(0.0, std::trunc(fragmentLength / frameDuration)));
    end = std::min(end, samples.size());

    KVEnergyBuffer buffer;
    // The window sizes are given in elements. At 20 ms per element, 300 ms is 15 elements and 150
    // ms is 7.
    buffer.SetAnalyzeSampleCount(static_cast<int>(300.0 / frameDuration));
    buffer.SetEnergyLimit(static_cast<int>(150.0 / frameDuration));
    // Both start at the midline 128, so an empty range gives HeadroomDb(128, 128), about 42.1 dB.
    int lo = 128;
    int hi = 128;
    for (size_t i = i0; i < end; ++i, p += frameDuration)
    {
        double g = 0;
        envelope.GetGainForPosition(static_cast<int>(p), g);
        // Converts the envelope's dB value to a linear factor; for example, 6 dB gives about 2.
        double a = std::pow(10.0, g / 20.0);
        // Levels are kept inside 0..255: a gain above 0 dB must not wrap a byte around.
        GraphSample s = samples[i];
        // Scales each level about the midline 128. For example, Min 100 with a factor of 2 gives
        // 72, and Max 200 gives 272, which is clamped to 255.
        s.Min = ClampLevel(128 - (128 - samples[i].Min) * a);
        s.Max = ClampLevel((samples[i].Max - 128) * a + 128);
        buffer.Add(s);
        // The extremes come from the buffer's windowed level, not from the raw element.
        GraphSample level = buffer.CurrentLevel();
        lo = std::min<int>(lo, level.Min);
        hi = std::max<int>(hi, level.Max);
    }
    gainDb = HeadroomDb(lo, hi);
    return true;
}
