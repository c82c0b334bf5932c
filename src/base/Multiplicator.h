// The gain envelope: how many dB the level of a file changes at each millisecond.
#pragma once

#include <cstdint>
#include <vector>

#include "base/GainFragment.h"

/// The level in dB a fade starts from or ends at: the fades written into parts and their
/// preview in the window.
constexpr double kFadeFloorDb = -40.0;

/// A list of GainFragments summed in dB. Within one fragment the amplitude factor runs
/// linearly from 10^(StartGain/20) to 10^(EndGain/20). No clamping, sorting or merging; the
/// file duration is only stored for the consumers. Owns its fragment list; not thread-safe.
class Multiplicator
{
public:
    typedef std::vector<GainFragment> FragmentList;

    Multiplicator();

    void SetFileDuration(int ms);
    /// The stored duration in ms, -1 when never set.
    int GetFileDuration() const;

    /// Appends {start, length, startGain, endGain} unchanged; always true.
    bool SetGainForFragment(int start, int length, double startGain, double endGain);
    /// Makes the envelope's constant gain over [start, start + length) equal `gain` dB, adjusting
    /// a fragment of exactly this range or appending one. False when start < 0 or length <= 0.
    bool SetGainForFragment(int start, int length, double gain);

    /// Gain in dB at a millisecond; 0 where no fragment applies. False (gain 0) for position < 0.
    bool GetGainForPosition(int position, double& gain) const;
    /// Sum of the StartGains of the fragments that contain the whole range [start, start + length).
    /// False (gain 0) when start < 0 or length < 1.
    bool GetGainForFragment(int start, int length, double& gain) const;

    /// The first fragment with exactly this Start and Length, else end().
    FragmentList::iterator FindFragment(int start, int length);

    /// True when any fragment has a StartGain or EndGain other than 0.
    bool HasGain() const;
    /// Removes every fragment; the file duration stays.
    void Clear();

    const FragmentList& GetFragments() const { return m_GainFragments; }

private:
    FragmentList m_GainFragments;
    int32_t m_nFileDuration;
};
