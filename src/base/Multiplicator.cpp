// The gain envelope: fragments summed in dB, linear in amplitude within each fragment.
#include "base/Multiplicator.h"

#include <cmath>

// -1 marks a duration that was never set.
Multiplicator::Multiplicator() : m_nFileDuration(-1) {}

void Multiplicator::SetFileDuration(int ms) { m_nFileDuration = ms; }

int Multiplicator::GetFileDuration() const { return m_nFileDuration; }

bool Multiplicator::SetGainForFragment(int start, int length, double startGain, double endGain)
{
    m_GainFragments.push_back(GainFragment{start, length, startGain, endGain});
    return true;
}

bool Multiplicator::SetGainForFragment(int start, int length, double gain)
{
    if (start < 0 || length <= 0)
        return false;
    double current = 0.0;
    // current sums the StartGains of every fragment that holds the whole range, including a
    // fragment of exactly this range.
    GetGainForFragment(start, length, current);
    FragmentList::iterator it = FindFragment(start, length);
    if (it != m_GainFragments.end())
    {
        // The others' share is current minus this fragment's StartGain; own makes the total equal
        // gain. Example: gain 6, current 4, own StartGain 1: the others give 3, so own becomes 3.
        // Setting EndGain too replaces any ramp with a constant.
        double own = gain - (current - it->StartGain);
        it->StartGain = own;
        it->EndGain = own;
    }
    else
    {
        // A new fragment carries only the difference: gain 6 over current 4 appends 2.
        m_GainFragments.push_back(GainFragment{start, length, gain - current, gain - current});
    }
    return true;
}

bool Multiplicator::GetGainForPosition(int position, double& gain) const
{
    gain = 0.0;
    if (position < 0)
        return false;
    double sum = 0.0;
    for (const GainFragment& f : m_GainFragments)
    {
        if (f.Length <= 0 || position < f.Start)
            continue;
        // Widened: Start + Length may exceed the int range for fragments placed far out.
        if (static_cast<int64_t>(position) >= static_cast<int64_t>(f.Start) + f.Length)
            continue;
        // Equal gains add in dB directly, with no conversion to amplitude.
        if (f.StartGain == f.EndGain)
        {
            sum += f.StartGain;
        }
        else
        {
            double a = std::pow(10.0, f.StartGain / 20.0);
            double b = std::pow(10.0, f.EndGain / 20.0);
            double offset = static_cast<double>(static_cast<int64_t>(position) - f.Start);
            // Amplitude runs linearly and is turned back into dB. Example: 0 to -20 dB over 100 ms
            // gives a 1, b 0.1, and at offset 50 a factor of 0.55, about -5.2 dB.
            sum += 20.0 * std::log10(offset * (b - a) / f.Length + a);
        }
    }
    gain = sum;
    return true;
}

bool Multiplicator::GetGainForFragment(int start, int length, double& gain) const
{
    gain = 0.0;
    if (start < 0 || length < 1)
        return false;
    const int64_t end = static_cast<int64_t>(start) + length;
    double sum = 0.0;
    for (const GainFragment& f : m_GainFragments)
    {
        // Only fragments that cover the whole range count, and each adds only its StartGain, so a
        // ramp adds its start value.
        if (f.Start <= start && end <= static_cast<int64_t>(f.Start) + f.Length)
            sum += f.StartGain;
    }
    gain = sum;
    return true;
}

Multiplicator::FragmentList::iterator Multiplicator::FindFragment(int start, int length)
{
    for (FragmentList::iterator it = m_GainFragments.begin(); it != m_GainFragments.end(); ++it)
    {
        if (it->Start == start && it->Length == length)
            return it;
    }
    return m_GainFragments.end();
}

bool Multiplicator::HasGain() const
{
    for (const GainFragment& f : m_GainFragments)
    {
        if (f.StartGain != 0.0 || f.EndGain != 0.0)
            return true;
    }
    return false;
}

void Multiplicator::Clear() { m_GainFragments.clear(); }
