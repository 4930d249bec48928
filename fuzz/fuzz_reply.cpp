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

    const core::ReplyValue found = core::replyValue(shown);
    const qsizetype caret = shown.indexOf('^');
    if (caret < 0) {
        FUZZ_CHECK(found.kind == core::ReplyValue::Kind::NoCaret);
    } else if (!shown.left(caret).contains('"')) {
        FUZZ_CHECK(found.kind == core::ReplyValue::Kind::NoQuote);
    } else {
        FUZZ_CHECK(found.kind == core::ReplyValue::Kind::Value);
        FUZZ_CHECK(!found.value.contains('"') && !found.value.contains('^'));
        FUZZ_CHECK(shown.left(caret).endsWith('"' + found.value));
    }
}

// A server's answer, cut into datagrams anywhere: the snapshot gets the text back byte for byte, and the
// counter counts every byte that came.
void checkCutAnswer(FuzzedDataProvider& fdp)
{
    const QByteArray text = withoutHeaders(QByteArray::fromStdString(fdp.ConsumeRandomLengthString(2048)));
    QByteArray joined;
    QByteArray counter;
    quint64 received = 0;
    qsizetype pos = 0;
    for (int pieces = 0; pos < text.size() && pieces < 64; ++pieces) {
        const qsizetype length = fdp.ConsumeIntegralInRange<qsizetype>(1, text.size() - pos);
        const QByteArray datagram = core::kReplyHeader + '\n' + text.mid(pos, length);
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

// A cvar query's answer, in both forms the server gives, yields the value the server holds.
void checkValueAnswer(FuzzedDataProvider& fdp)
{
    QByteArray name = QByteArray::fromStdString(fdp.ConsumeRandomLengthString(32));
    QByteArray value = QByteArray::fromStdString(fdp.ConsumeRandomLengthString(64));
    for (QByteArray* t : {&name, &value}) {
        t->replace('"', QByteArray());
        t->replace('^', QByteArray());
        t->replace('\n', QByteArray());
    }
    const QByteArray atDefault = core::kReplyHeader + "\n\"" + name + "\" is:\"" + value + "^7\", the default\n";
    const QByteArray changed = core::kReplyHeader + "\n\"" + name + "\" is:\"" + value + "^7\" default:\"0^7\"\n";
    for (const QByteArray& datagram : {atDefault, changed}) {
        if (datagram.indexOf(core::kReplyHeader, 1) >= 0)
            continue; // the name or value spelled a header: not a value answer any more
        const core::ReplyValue found = core::replyValue(core::replyText(datagram));
        FUZZ_CHECK(found.kind == core::ReplyValue::Kind::Value && found.value == value);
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
