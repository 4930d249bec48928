/*
 * Builds the console record datagram by datagram: take() and appendTo() add each datagram's text
 * with a closing CR, keeping m_open true while its last line lacks a line feed, so the next
 * datagram of that burst continues the line; close() ends such a line once the burst stops.
 */
#include "core/ReplyLines.h"

#include "core/Reply.h"

namespace core {

QByteArray ReplyLines::take(const QByteArray& datagram, bool sameBurst)
{
    QByteArray out;
    appendTo(out, datagram, replyText(datagram), sameBurst);
    return out;
}

void ReplyLines::appendTo(QByteArray& record, const QByteArray& datagram, const QByteArray& text, bool sameBurst)
{
    if (m_open && sameBurst) {
        // The continuation as sent: a line feed at its start ends the open line there.
        QByteArray continuation = statusChunk(datagram);
        while (continuation.endsWith('\n'))
            continuation.chop(1);
        record += continuation;
        if (text.isEmpty()) {
            m_open = false;
            record += '\r';
            return;
        }
    } else {
        record += close();
        if (text.isEmpty())
            return;
        record += text;
    }
    // A line feed at the very end of the raw datagram closes the line; without one the CR waits
    // for the next datagram or close().
    m_open = !datagram.endsWith('\n');
    if (!m_open)
        record += '\r';
}

QByteArray ReplyLines::close()
{
    if (!m_open)
        return {};
    m_open = false;
    return QByteArrayLiteral("\r");
}

} // namespace core
