#include "core/ReplyLines.h"

#include "core/Reply.h"

namespace core {

QByteArray ReplyLines::take(const QByteArray& datagram, bool sameBurst)
{
    return take(datagram, replyText(datagram), sameBurst);
}

QByteArray ReplyLines::take(const QByteArray& datagram, const QByteArray& text, bool sameBurst)
{
    QByteArray out;
    if (m_open && sameBurst) {
        // The continuation as sent: a line feed at its start ends the open line there.
        out = statusChunk(datagram);
        while (out.endsWith('\n'))
            out.chop(1);
        if (text.isEmpty()) {
            m_open = false;
            return out + '\r';
        }
    } else {
        out = close();
        if (text.isEmpty())
            return out;
        out += text;
    }
    m_open = !datagram.endsWith('\n');
    if (!m_open)
        out += '\r';
    return out;
}

QByteArray ReplyLines::close()
{
    if (!m_open)
        return {};
    m_open = false;
    return QByteArrayLiteral("\r");
}

} // namespace core
