#pragma once

#include <QRect>
#include <QSizeF>

#include <cmath>

class QWidget;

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

// A rectangle given in twips, as pixels.
QRect twipsToPixels(const QRect& twips);
// A length in twips as pixels; a window smaller than its margins gives 0, not a negative length.
int lengthToPixels(double twips);

// The size a window's layout rules are stated on, in twips: its outer size, frame and title bar included; for
// a window inside the frame's MDI area, the size of the child frame around it.
QSizeF outerSizeInTwips(const QWidget* window);
