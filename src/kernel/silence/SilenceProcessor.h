// Silence detection over the predecoded data of a document's sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/AudioFragment.h"
#include "base/GraphSample.h"
#include "base/SilenceSettings.h"

class AudioFile;

/// A two-state run detector over GraphSamples: a silence is reported when quiet samples last
/// longer than SilenceDuration, and it ends only where loud samples last longer than
/// SoundDuration. A sound run ends only at a quiet stretch that itself lasts longer than
/// SilenceDuration, so a short sound before a short pause starts the sound after it. Runs
/// carry across the fragments of a document, so a silence that spans a fragment boundary is
/// reported once. Intervals are (start, length) in ms of document time, appended in
/// increasing order; a silence that ends at a sound starts at the first whole ms of its first
/// quiet sample, so that a cut there (which takes the sample its ms falls into) keeps the
/// sound before it whole. Over a fragment list a silence then leaves room, inside itself, for
/// the parts that the cuts at its ends make of compressed frames (see LeaveRoomForParts).
/// Reads the predecoded data in place; not thread-safe.
class SilenceProcessor
{
public:
    typedef std::vector<std::pair<int, int>> IntervalList;

    SilenceProcessor();

    /// Appends the document's silences to `intervals` (kept as they were). False only for a
    /// null document.
    bool GetSilenceIntervals(AudioFile* file, const SilenceSettings& settings,
                             IntervalList& intervals);
    /// The same over a fragment list (document time starts at 0 with its first fragment),
    /// each silence made room in as LeaveRoomForParts says.
    bool GetSilenceIntervals(const AudioFragmentList& fragments, const SilenceSettings& settings,
                             IntervalList& intervals);
    /// The run detector over [first, last), `msPerSample` ms each, continuing the runs that
    /// the earlier blocks of the same walk left open. Always true.
    bool GetSilenceIntervals(const GraphSample* first, const GraphSample* last, double msPerSample,
                             const SilenceSettings& settings, IntervalList& intervals);

    /// Whether a sample is quiet at `levelDb`: its levels lie within r of the zero line 128,
    /// r = floor(128 x 10^(levelDb / 20) + 0.5).
    static int QuietRadius(double levelDb);

private:
    /// Narrows the silences from `first` on so that the sound next to them decodes whole from
    /// the parts that cuts at their ends write, as the controller of the fragment each end
    /// lies in says (GetCleanEnd, GetCleanStart): a silence after a sound starts where the
    /// part before it ends a whole frame into the quiet, and one before a sound ends where
    /// the part after it starts early enough for its decoder's start transient to lie in
    /// the quiet. A silence keeps a frame at least; the end of the sound before it comes
    /// first, the start of the one after it gets the rest.
    void LeaveRoomForParts(const AudioFragmentList& fragments, IntervalList& intervals, size_t first) const;
    template <class IsLoud>
    void Detect(size_t count, IsLoud isLoud, double msPerSample, const SilenceSettings& settings,
                IntervalList& intervals);
    /// Reports the silence still open at the current time line position when it is long enough.
    void CloseOpenSilence(const SilenceSettings& settings, IntervalList& intervals);

    int32_t m_nSilenceTail;   ///< ms of the silence run open at the end of what was processed
    int32_t m_nSoundTail;     ///< ms of the sound run open at the end of what was processed
    int32_t m_nTimelinePos;   ///< document time (ms) at which the current fragment starts
    int32_t m_nQuietTail;     ///< ms of the unbroken quiet stretch open at the end
    double m_dFirstSound;     ///< document time (ms) of the first loud sample, -1 before it
};
