// Colour codes on any bytes: drawing removes exactly the codes and keeps every other byte in order, the runs
// cover the drawn bytes once each, and a line the server cut anywhere shows as it would have uncut.
#include <cctype>
#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzCheck.h"
#include "core/ColourCodes.h"
#include "core/Reply.h"
#include "core/ReplyLines.h"

namespace {

// The rule spelled out byte by byte, the slow and obvious way.
QByteArray strippedByHand(const QByteArray& text)
{
    QByteArray kept;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (text[i] == '^' && next < 128 && std::isalnum(next)) {
            ++i;
            continue;
        }
        kept += text[i];
    }
    return kept;
}

void checkColours(const QByteArray& text)
{
    const QByteArray stripped = core::stripColourCodes(text);
    FUZZ_CHECK(stripped == strippedByHand(text));

    qsizetype at = 0;
    QByteArray joined;
    for (const core::ColourRun& run : core::colourRuns(text)) {
        FUZZ_CHECK(run.length > 0 && run.start >= at && run.start + run.length <= text.size());
        FUZZ_CHECK(run.colour >= 0 && run.colour < core::kColourCount);
        // Between two runs there are only whole codes.
        FUZZ_CHECK((run.start - at) % 2 == 0);
        for (qsizetype gap = at; gap < run.start; gap += 2)
            FUZZ_CHECK(core::isColourCode(text, gap));
        joined.append(text.constData() + run.start, run.length);
        at = run.start + run.length;
    }
    FUZZ_CHECK(joined == stripped);
}

void checkCutLine(const QByteArray& first, const QByteArray& second)
{
    // Cut inside a line (the first part does not end it) and without header bytes in the text.
    if (first.contains('\xFF') || second.contains('\xFF') || first.endsWith('\n'))
        return;
    const QByteArray header = core::kReplyHeader + '\n';
    if (core::replyText(header + first).isEmpty())
        return;
    core::ReplyLines cut;
    const QByteArray shownCut = cut.take(header + first, false) + cut.take(header + second, true) + cut.close();
    core::ReplyLines whole;
    const QByteArray shownWhole = whole.take(header + first + second, false) + whole.close();
    FUZZ_CHECK(shownCut == shownWhole);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = fuzzBytes(data, size);
    checkColours(text);
    FuzzedDataProvider provider(data, size);
    const size_t cutAt = provider.ConsumeIntegralInRange<size_t>(0, size);
    checkCutLine(text.left(qsizetype(cutAt)), text.mid(qsizetype(cutAt)));
    return 0;
}
