#pragma once

#include <algorithm>
#include <vector>

// The middle of a few timed rounds: one round disturbed by the machine does not move it.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}
