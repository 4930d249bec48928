#pragma once

#include <cmath>

// Layouts are stated in twips, 1/1440 inch: 15 twips are one pixel at 96 dots per inch.
inline constexpr double kTwipsPerPixel = 15.0;

inline int twipsToPixels(double twips)
{
    return int(std::lround(twips / kTwipsPerPixel));
}
inline double pixelsToTwips(int pixels)
{
    return pixels * kTwipsPerPixel;
}
