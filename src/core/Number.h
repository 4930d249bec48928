#pragma once

#include <QByteArray>

namespace core {

// The leading number of a text, as settings and the status-bar counter are read: blanks, tabs and line
// feeds are skipped wherever they stand; then an optional sign, digits, an optional decimal part and an
// optional exponent (E or D); or &H hexadecimal / &O octal digits. Reading stops at the first byte that
// cannot continue the number; a text without a number gives 0.
double leadingNumber(const QByteArray& text);

// The same, but decimal only (no exponent, no &H/&O): how an interval text of the schedule is read.
double leadingDecimal(const QByteArray& text);

// Nearest whole number, a half going to the even neighbour. Non-finite input gives 0.
double roundHalfEven(double value);

// The console's 16-colour palette. A value that does not round to 0..15 falls back to index 0 (black).
int paletteIndex(double value);
struct Rgb {
    int red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};
Rgb paletteColour(int index);

} // namespace core
