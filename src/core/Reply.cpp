#include "core/Reply.h"

#include <QList>

#include "core/Number.h"

namespace core {

QByteArray stripHeaders(const QByteArray& datagram)
{
    QByteArray text = datagram;
    return text.replace(kReplyHeader, QByteArray());
}

QByteArray replyText(const QByteArray& datagram)
{
    const QByteArray text = stripHeaders(datagram);
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start] == '\n')
        ++start;
    while (end > start && text[end - 1] == '\n')
        --end;
    return text.mid(start, end - start);
}

QByteArray statusChunk(const QByteArray& datagram)
{
    QByteArray chunk;
    chunk.reserve(datagram.size());
    qsizetype pos = 0;
    while (true) {
        const qsizetype at = datagram.indexOf(kReplyHeader, pos);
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
    file.reserve(statusText.size());
    for (QByteArray line : statusText.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        file += line;
        file += '\r';
    }
    return file;
}

QByteArray counterAfter(const QByteArray& panelText, qint64 size)
{
    return QByteArray::number(leadingNumber(panelText) + double(size), 'f', 0);
}

} // namespace core
