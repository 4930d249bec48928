#pragma once

#include <QByteArray>

namespace core {

// What each reply datagram adds to the console's record: its text (headers and the line feeds at both ends
// removed) and a CR. A server cuts a long answer wherever its datagram is full, often inside a line; a
// datagram that ends without a line feed leaves its last line open, and the next datagram of the same burst
// carries on with it, so the record holds the line whole. Only new bytes are looked at.
class ReplyLines {
public:
    // The bytes to append for this datagram. `sameBurst`: it came right after the previous one.
    QByteArray take(const QByteArray& datagram, bool sameBurst);
    // The same appended straight to the record, for a caller that has the datagram's replyText() already.
    void appendTo(QByteArray& record, const QByteArray& datagram, const QByteArray& text, bool sameBurst);
    // The burst is over: the bytes that end a line left open (nothing when none is).
    QByteArray close();
    bool lineOpen() const { return m_open; }

private:
    bool m_open = false;
};

} // namespace core
