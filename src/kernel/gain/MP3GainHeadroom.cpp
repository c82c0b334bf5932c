// Headroom of MP3 files and selections (the measurements behind automatic normalisation).
#include "kernel/gain/MP3Gain.h"

#include <algorithm>
#include <cmath>

#include "base/Multiplicator.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/document/CtrlrUse.h"
#include "kernel/document/GraphController.h"
#include "kernel/gain/Headroom.h"
#include "kernel/gain/KVEnergyBuffer.h"
#include "kernel/gain/MP3GainFrames.h"
#include "kernel/mp3/Mp3Controller.h"

bool MP3Gain::CalculateFileGain(const std::wstring& path, int& gainDb)
{
    // The -1 stays when there is no sample data, and the range check below then returns false.
    int lowest = -1;
    int highest = -1;
    {
        // The controller use ends with this block, before the headroom is computed.
        CtrlrUse use(wxGetApp()->GetFileCtrlrManager(), path, nullptr);
        if (!use)
            return false;
        IFormatController* ctrlr = use.As<Mp3Controller>();
        // The extremes of the whole predecoded data (one GraphSample per frame).
        const GraphSampleVector* data = ctrlr ? ctrlr->GetSampleData() : nullptr;
        if (data && !data->empty())
        {
            lowest = 255;
            highest = 0;
            for (const GraphSample& g : *data)
            {
                lowest = std::min<int>(lowest, g.Min);
                highest = std::max<int>(highest, g.Max);
            }
        }
    }
    if (lowest < 0 || lowest > 255 || highest < 0 || highest > 255)
        return false;
    double headroom = HeadroomDb(lowest, highest);
    // Whole dB downward, and no more than the 1.5 dB steps that the gain rewrite rounds the
    // gain to can take: normalising by the result never clips.
    int whole = WholeHeadroomDb(headroom);
    // Example: a headroom of 7.2 dB gives 7, which rounds to 5 steps (7.5 dB) and is dropped to 6,
    // whose 4 steps (6 dB) fit.
    while (whole > 0 && mp3gain::StepsForGain(whole) * 1.5 > headroom + 1e-9)
        --whole;
    gainDb = whole;
    return true;
}

bool MP3Gain::CalculateGain(AudioFile* file, int startMs, int lengthMs, double& gainDb)
{
    if (!file || lengthMs < 1)
        return false;
    std::vector<AudioFragment> fragments = file->GetFragmentsOfSelection(startMs, lengthMs);
    if (fragments.empty())
        return false;
    // Only the first fragment of the selection is measured.
    const AudioFragment& f = fragments.front();
    Mp3Controller* ctrlr = dynamic_cast<Mp3Controller*>(f.Ctrlr);
    GraphController* graph = file->GetGraphCtrlr();
    Multiplicator* envelope = graph ? graph->GetMultiplicator() : nullptr;
    if (!ctrlr || !envelope)
        return false;
    double frame = ctrlr->GetFileInfo()->FrameDuration;
    const GraphSampleVector* data = ctrlr->GetSampleData();
    if (!(frame > 0.0) || !data)
        return false;
    long n = static_cast<long>(data->size());
    // The frame holding the fragment's start, found by truncation; the end below is cut to the
    // data's length.
    long first = static_cast<long>(f.Start / frame);
    if (first >= n || first < 0)
        return false;
    long end = std::min(n, first + static_cast<long>(f.Length / frame));

    KVEnergyBuffer window;
    // About 300 ms of frames form the window, and 150 ms' worth must reach a level: at 26.122 ms
    // per frame, 11 samples with a limit of 5.
    window.SetAnalyzeSampleCount(static_cast<int>(300 / frame));
    window.SetEnergyLimit(static_cast<int>(150 / frame));
    // Starting both at the zero line, a selection where no level qualifies keeps the headroom of
    // silence.
    int lowest = 128;
    int highest = 128;
    double position = f.Start;
    for (long i = first; i < end; ++i, position += frame)
    {
        double g = 0.0;
        envelope->GetGainForPosition(static_cast<int>(position), g);
        double a = std::pow(10.0, g / 20.0);
        const GraphSample& s = (*data)[static_cast<size_t>(i)];
        int mn = static_cast<int>(128 - (128 - s.Min) * a);
        int mx = static_cast<int>((s.Max - 128) * a + 128);
        GraphSample scaled = s;
        scaled.Min = static_cast<uint8_t>(std::max(0, std::min(255, mn)));
        scaled.Max = static_cast<uint8_t>(std::max(0, std::min(255, mx)));
        window.Add(scaled);
        GraphSample level = window.CurrentLevel();
        lowest = std::min<int>(lowest, level.Min);
        highest = std::max<int>(highest, level.Max);
    }
    // Unlike CalculateFileGain, the result is not rounded to whole dB or to steps.
    gainDb = HeadroomDb(lowest, highest);
    return true;
}
