// Headroom from the 8-bit levels of predecoded data.
#include "kernel/gain/Headroom.h"

#include <algorithm>
#include <cmath>

double HeadroomDb(int min, int max)
{
    min = std::max(0, std::min(255, min));
    max = std::max(0, std::min(255, max));
    int d = std::min(255 - max, min);
    d = std::max(0, std::min(127, d));
    return 20.0 * std::log10(128.0 / (128.0 - d));
}

int WholeHeadroomDb(double headroomDb)
{
    // A tiny tolerance keeps an exact whole value (6.0206 for half scale gives 6) from falling
    // to the next lower one through rounding in log10.
    return static_cast<int>(std::floor(headroomDb + 1e-9));
}
