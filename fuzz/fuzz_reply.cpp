// The reply handler's byte rules on any datagram: what the console shows, when a reply counts as empty, what
// the player snapshot keeps however the server cut its answer into datagrams, the received-bytes counter,
// and the value the property browser takes out of a reply.
#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzCheck.h"
#include "core/PropValue.h"
#include "core/Reply.h"

namespace {

QByteArray withoutHeaders(QByteArray text)
{
    // Removing one header can join two halves into a new one; each pass makes the text shorter.
    while (text.contains(core::kReplyHeader))
        text.replace(core::kReplyHeader, QByteArray());
    return text;
}

bool onlyLineFeeds(const QByteArray& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '\n'; });
}

bool isPlainCount(const QByteArray& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void checkOneDatagram(const QByteArray& datagram)
{
    const QByteArray shown = core::replyText(datagram);
    const QByteArray stripped = core::stripHeaders(datagram);
    FUZZ_CHECK(stripped.size() <= datagram.size());
    FUZZ_CHECK(stripped.contains(shown));
    FUZZ_CHECK(!shown.startsWith('\n') && !shown.endsWith('\n'));
    // Empty, and so the end of a status cycle, exactly when the datagram held headers and line feeds only.
    FUZZ_CHECK(shown.isEmpty() == onlyLineFeeds(stripped));

    const QByteArray chunk = core::statusChunk(datagram);
    FUZZ_CHECK(chunk.size() <= datagram.size());
    if (!datagram.contains(core::kReplyHeader))
        FUZZ_CHECK(chunk == datagram);

    const QByteArray lines = core::snapshotLines(chunk);
    FUZZ_CHECK(!lines.contains('\n'));
    FUZZ_CHECK(lines.isEmpty() || lines.endsWith('\r'));
    FUZZ_CHECK(lines.size() <= chunk.size() + 1);

    // Whatever the counter panel holds, adding to it gives a text to show.
    FUZZ_CHECK(!core::counterAfter(datagram, datagram.size()).isEmpty());

    // Any answer found is one of the reply's lines, and its value stands right after `is:"` there.
    const QByteArray firstName = shown.mid(1, qMax<qsizetype>(0, shown.indexOf('"', 1) - 1));
    if (const std::optional<core::CvarAnswer> found = core::cvarAnswer(shown, firstName)) {
        FUZZ_CHECK(found->name.size() == firstName.size());
        FUZZ_CHECK(shown.contains('"' + found->name + "\" is:\"" + found->value + "^7\""));
        FUZZ_CHECK(!found->value.contains('\n'));
        if (found->latched)
            FUZZ_CHECK(shown.contains("\nlatched: \"" + *found->latched + '"'));
    }
}

// A server's answer, cut into datagrams anywhere: the snapshot gets the text back byte for byte, and the
// counter counts every byte that came.
void checkCutAnswer(FuzzedDataProvider& fdp)
{
    const QByteArray text = withoutHeaders(QByteArray::fromStdString(fdp.ConsumeRandomLengthString(2048)));
    QByteArray joined;
    joined.reserve(text.size());
    QByteArray counter;
    quint64 received = 0;
    qsizetype pos = 0;
    // One datagram buffer for all pieces: a text a piece and two temporaries to build it cost more than the
    // checks.
    QByteArray datagram;
    for (int pieces = 0; pos < text.size() && pieces < 64; ++pieces) {
        const qsizetype length = fdp.ConsumeIntegralInRange<qsizetype>(1, text.size() - pos);
        datagram.truncate(0);
        datagram += core::kReplyHeader;
        datagram += '\n';
        datagram.append(text.constData() + pos, length);
        pos += length;
        joined += core::statusChunk(datagram);
        counter = core::counterAfter(counter, datagram.size());
        received += quint64(datagram.size());
    }
    FUZZ_CHECK(joined == text.left(pos));
    FUZZ_CHECK(counter == (received == 0 ? QByteArray() : QByteArray::number(received)));
    if (!counter.isEmpty())
        FUZZ_CHECK(isPlainCount(counter));
}

// A cvar query's answer, in every form the server gives, yields the value the server holds, colour codes
// and all, and the latched value when there is one; the name matches in any letter case.
void checkValueAnswer(FuzzedDataProvider& fdp)
{
    QByteArray name = QByteArray::fromStdString(fdp.ConsumeRandomLengthString(32));
    QByteArray value = QByteArray::fromStdString(fdp.ConsumeRandomLengthString(64));
    QByteArray latched = QByteArray::fromStdString(fdp.ConsumeRandomLengthString(16));
    // A value never holds a quote or a line end: the server's command line cannot give it one.
    for (QByteArray* t : {&name, &value, &latched}) {
        t->replace('"', QByteArray());
        t->replace('\n', QByteArray());
    }
    const QByteArray start = core::kReplyHeader + "\n\"" + name + "\" is:\"" + value + "^7\"";
    const bool withLatched = fdp.ConsumeBool();
    const QByteArray after = withLatched ? "\nlatched: \"" + latched + "\"\n" : QByteArray("\n");
    for (const QByteArray& datagram : {start + ", the default" + after, start + " default:\"0^7\"" + after,
             start + after, "broadcast: print \"x\\n\"\n" + start + after}) {
        if (datagram.indexOf(core::kReplyHeader, 1) >= 0)
            continue; // the name or value spelled a header: not a value answer any more
        QByteArray upper = name;
        for (char& c : upper)
            c = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        const std::optional<core::CvarAnswer> found = core::cvarAnswer(core::replyText(datagram), upper);
        FUZZ_CHECK(found && found->name == name && found->value == value);
        FUZZ_CHECK(found->latched == (withLatched ? std::optional<QByteArray>(latched) : std::nullopt));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    checkOneDatagram(fuzzBytes(data, size));
    FuzzedDataProvider fdp(data, size);
    checkCutAnswer(fdp);
    checkValueAnswer(fdp);
    return 0;
}
