#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace core {

// Colour codes as the game's engine reads them: a caret followed by a letter or a digit selects colour
// (c - '0') & 7 of the eight-colour table, and the two bytes are not drawn; a caret before anything else
// (another caret, a blank, the end of the text) is drawn as it is.
inline constexpr char kColourEscape = '^';
inline constexpr int kColourCount = 8;
// The table's white: servers put it after every name to mean "back to the normal colour".
inline constexpr int kDefaultColour = 7;

struct Rgb8 {
    unsigned char red, green, blue;
};
// 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 cyan, 6 magenta, 7 white.
Rgb8 colourTableEntry(int colour);

// True when a colour code starts at `at`.
inline bool isColourCode(QByteArrayView text, qsizetype at)
{
    if (at < 0 || at + 1 >= text.size() || text[at] != kColourEscape)
        return false;
    const char c = text[at + 1];
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The colour a code selects; `code` is the byte after the caret.
inline int colourOfCode(char code)
{
    return (static_cast<unsigned char>(code) - '0') & 7;
}

// A stretch of text drawn in one colour: `start` and `length` index the text given, codes excluded.
struct ColourRun {
    qsizetype start = 0;
    qsizetype length = 0;
    int colour = kDefaultColour;
    bool operator==(const ColourRun&) const = default;
};

// The drawn stretches of a text in order, starting in `colour`; empty stretches are left out. Together
// they cover every byte of the text that is not part of a code.
QList<ColourRun> colourRuns(QByteArrayView text, int colour = kDefaultColour);

// The text as drawn: every colour code removed, every other byte kept, in order.
QByteArray stripColourCodes(QByteArrayView text);

} // namespace core
