#include "core/Number.h"

#include <array>
#include <cmath>

namespace core {
namespace {

bool skippable(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

// The text with every skippable byte removed, so that "9 6 0" reads as 960.
QByteArray packed(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (char c : text)
        if (!skippable(c))
            out.append(c);
    return out;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

double radixNumber(const QByteArray& digits, int radix)
{
    double value = 0;
    for (char c : digits) {
        int d = -1;
        if (isDigit(c))
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0 || d >= radix)
            break;
        value = value * radix + d;
    }
    return value;
}

// Plain digits, as in the byte counter: read directly, without the general parse.
bool plainDigits(const QByteArray& text, double* value)
{
    if (text.isEmpty() || text.size() > 15)
        return false;
    qint64 n = 0;
    for (char c : text) {
        if (!isDigit(c))
            return false;
        n = n * 10 + (c - '0');
    }
    *value = double(n);
    return true;
}

double readNumber(const QByteArray& text, bool full)
{
    double plain = 0;
    if (plainDigits(text, &plain))
        return plain;
    // Most texts hold no skippable byte: then the text itself is read, without a packed copy.
    const bool anySkippable = text.contains(' ') || text.contains('\t') || text.contains('\n');
    const QByteArray s = anySkippable ? packed(text) : text;
    if (full && s.size() >= 2 && s[0] == '&') {
        const char r = s[1];
        if (r == 'h' || r == 'H')
            return radixNumber(s.mid(2), 16);
        if (r == 'o' || r == 'O')
            return radixNumber(s.mid(2), 8);
    }
    // Collect the longest prefix that spells a number, then let the C library convert it.
    QByteArray number;
    number.reserve(qMin<qsizetype>(s.size(), 32) + 1);
    qsizetype i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        number.append(s[i++]);
    qsizetype digits = 0;
    while (i < s.size() && isDigit(s[i])) {
        number.append(s[i++]);
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        number.append(s[i++]);
        while (i < s.size() && isDigit(s[i])) {
            number.append(s[i++]);
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    if (full && i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        qsizetype j = i + 1;
        QByteArray exponent("e");
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            exponent.append(s[j++]);
        qsizetype expDigits = 0;
        while (j < s.size() && isDigit(s[j])) {
            exponent.append(s[j++]);
            ++expDigits;
        }
        if (expDigits > 0)
            number += exponent;
    }
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (ok)
        return value;
    // toDouble refuses values it cannot represent; keep the sign of an overflow.
    return number.startsWith('-') ? -HUGE_VAL : HUGE_VAL;
}

} // namespace

double leadingNumber(const QByteArray& text)
{
    return readNumber(text, true);
}

double leadingDecimal(const QByteArray& text)
{
    return readNumber(text, false);
}

double roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return 0;
    return std::nearbyint(value); // the default rounding mode is to nearest, ties to even
}

int paletteIndex(double value)
{
    const double index = roundHalfEven(value);
    return (index >= 0 && index <= 15) ? int(index) : 0;
}

Rgb paletteColour(int index)
{
    static const std::array<Rgb, 16> palette = {
        Rgb{0, 0, 0},
        Rgb{0, 0, 128},
        Rgb{0, 128, 0},
        Rgb{0, 128, 128},
        Rgb{128, 0, 0},
        Rgb{128, 0, 128},
        Rgb{128, 128, 0},
        Rgb{192, 192, 192},
        Rgb{128, 128, 128},
        Rgb{0, 0, 255},
        Rgb{0, 255, 0},
        Rgb{0, 255, 255},
        Rgb{255, 0, 0},
        Rgb{255, 0, 255},
        Rgb{255, 255, 0},
        Rgb{255, 255, 255},
    };
    return palette[(index >= 0 && index <= 15) ? index : 0];
}

} // namespace core
