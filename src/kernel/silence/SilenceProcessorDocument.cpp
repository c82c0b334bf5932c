// Silence detection over a document: the walk over its fragment list.
#include "kernel/silence/SilenceProcessor.h"

#include "kernel/document/AudioFile.h"

bool SilenceProcessor::GetSilenceIntervals(AudioFile* file, const SilenceSettings& settings,
                                           IntervalList& intervals)
{
    if (!file)
        return false;
    return GetSilenceIntervals(file->GetAudioFragments(), settings, intervals);
}
