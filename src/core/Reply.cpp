#include "core/Reply.h"

#include <QList>

#include <charconv>
#include <cstring>

#include "core/Bytes.h"
#include "core/Number.h"

namespace core {
namespace {

// Where the next header starts at or after `from`, or -1. Headers begin with 0xFF, which text rarely holds,
// so looking for that byte first is far quicker than a general search for the nine bytes.
qsizetype indexOfHeader(const QByteArray& data, qsizetype from)
{
    const char* begin = data.constData();
    const qsizetype size = data.size();
    const qsizetype last = size - kReplyHeader.size();
    while (from <= last) {
        const void* hit = std::memchr(begin + from, 0xFF, size_t(last - from + 1));
        if (!hit)
            return -1;
        const qsizetype at = static_cast<const char*>(hit) - begin;
        if (std::memcmp(begin + at, kReplyHeader.constData(), size_t(kReplyHeader.size())) == 0)
            return at;
        from = at + 1;
    }
    return -1;
}

} // namespace

QByteArray stripHeaders(const QByteArray& datagram)
{
    QByteArray text;
    qsizetype pos = 0;
    for (qsizetype at = indexOfHeader(datagram, 0); at >= 0; at = indexOfHeader(datagram, pos)) {
        text.append(datagram.constData() + pos, at - pos);
        pos = at + kReplyHeader.size();
    }
    if (pos == 0)
        return datagram;
    text.append(datagram.constData() + pos, datagram.size() - pos);
    return text;
}

QByteArray replyText(const QByteArray& datagram)
{
    // Nearly every datagram holds one header, at its start: then the text is one slice of it.
    const bool leading = indexOfHeader(datagram, 0) == 0;
    const bool inner = indexOfHeader(datagram, leading ? kReplyHeader.size() : 0) >= 0;
    const QByteArray text = inner ? stripHeaders(datagram) : datagram;
    const qsizetype start = (!inner && leading) ? kReplyHeader.size() : 0;
    return trimmedBy(QByteArrayView(text).sliced(start), [](char c) { return c == '\n'; });
}

QByteArray statusChunk(const QByteArray& datagram)
{
    QByteArray chunk;
    chunk.reserve(datagram.size());
    qsizetype pos = 0;
    while (true) {
        const qsizetype at = indexOfHeader(datagram, pos);
        if (at < 0)
            break;
        chunk.append(datagram.constData() + pos, at - pos);
        pos = at + kReplyHeader.size();
        if (pos < datagram.size() && datagram[pos] == '\n')
            ++pos;
    }
    chunk.append(datagram.constData() + pos, datagram.size() - pos);
    return chunk;
}

QByteArray snapshotLines(const QByteArray& statusText)
{
    QByteArray file;
    file.reserve(statusText.size() + 1);
    // Line by line in place: a copy of every line cost more than the rest of the work.
    const char* data = statusText.constData();
    qsizetype start = 0;
    while (start < statusText.size()) {
        const void* lf = std::memchr(data + start, '\n', size_t(statusText.size() - start));
        const qsizetype end = lf ? static_cast<const char*>(lf) - data : statusText.size();
        qsizetype lineEnd = end;
        if (lineEnd > start && data[lineEnd - 1] == '\r')
            --lineEnd;
        if (lineEnd > start) {
            file.append(data + start, lineEnd - start);
            file += '\r';
        }
        start = end + 1;
    }
    return file;
}

QByteArray counterAfter(const QByteArray& panelText, qint64 size)
{
    const double sum = leadingNumber(panelText) + double(size);
    // Whole numbers within 2^53 print exactly as integers, and much faster than through the double path.
    // The counter is rewritten for every datagram: the digits are written straight into the result.
    if (sum >= 0 && sum < 9007199254740992.0 && sum == double(qint64(sum))) {
        char digits[24];
        const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, qint64(sum));
        return QByteArray(digits, end.ptr - digits);
    }
    return QByteArray::number(sum, 'f', 0);
}

} // namespace core
