// Headroom of a pair of levels: the gain a file or selection takes before it clips.
#pragma once

/// Headroom in dB of the lowest Min and highest Max of some GraphSamples (128 = zero line):
/// d = min(255 - max, min), 20 x log10(128 / (128 - d)); 0 dB at an edge, about 42.14 dB
/// for silence. Levels outside 0..255 are taken at the nearest edge.
double HeadroomDb(int min, int max);

/// The whole dB of a headroom that a normalisation may apply: rounded down, so that the gain
/// never takes the loudest level past the edge.
int WholeHeadroomDb(double headroomDb);
