/*
 * Splits text into runs of one colour by jumping between carets, and strips codes by joining the
 * runs back together.
 */
#include "core/ColourCodes.h"

#include <cstring>

namespace core {

Rgb8 colourTableEntry(int colour)
{
    static constexpr Rgb8 table[kColourCount] = {
        {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255}};
    // Masking with 7 keeps any index inside the eight entries.
    return table[colour & 7];
}

QList<ColourRun> colourRuns(QByteArrayView text, int colour)
{
    QList<ColourRun> runs;
    const char* data = text.data();
    const qsizetype size = text.size();
    qsizetype runStart = 0;
    qsizetype pos = 0;
    while (pos < size) {
        // Carets are rare in server text: jump from one to the next.
        const void* hit = std::memchr(data + pos, kColourEscape, size_t(size - pos));
        if (!hit)
            break;
        const qsizetype at = static_cast<const char*>(hit) - data;
        // A caret that starts no code stays inside the current run, and the search goes on from
        // the byte after it.
        if (!isColourCode(text, at)) {
            pos = at + 1;
            continue;
        }
        if (at > runStart)
            runs.append({runStart, at - runStart, colour});
        colour = colourOfCode(data[at + 1]);
        // Example: "ab^1cd" in colour 7 gives {0,2,7}, then the colour becomes 1 and the run
        // restarts at 4, ending as {4,2,1}.
        runStart = at + 2;
        pos = runStart;
    }
    if (size > runStart)
        runs.append({runStart, size - runStart, colour});
    return runs;
}

QByteArray stripColourCodes(QByteArrayView text)
{
    QByteArray drawn;
    drawn.reserve(text.size());
    for (const ColourRun& run : colourRuns(text))
        drawn.append(text.data() + run.start, run.length);
    return drawn;
}

} // namespace core
