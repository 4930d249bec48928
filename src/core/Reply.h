#pragma once

#include <QByteArray>

namespace core {

// Four bytes 0xFF and "print": the header every reply datagram starts with.
inline const QByteArray kReplyHeader = QByteArrayLiteral("\xFF\xFF\xFF\xFFprint");

// Every header removed, in one pass from the start; nothing else changes.
QByteArray stripHeaders(const QByteArray& datagram);

// What the console shows of a datagram: headers removed, then the line feeds at the start and at the end of
// what is left; inner line feeds stay and are shown as line breaks. Empty means an empty reply.
QByteArray replyText(const QByteArray& datagram);

// What a datagram adds to the player-list snapshot: each header removed together with the one line feed
// directly after it, so a line the server cut across two datagrams joins up again.
QByteArray statusChunk(const QByteArray& datagram);

// The snapshot's lines as users.txt keeps them (writeFile adds the closing CR LF): the snapshot text cut at
// line feeds (a CR right before a line feed belongs to the line end), empty lines dropped, each followed by CR.
QByteArray snapshotLines(const QByteArray& statusText);

// The received-bytes counter: the panel's text read back as a leading number, plus `size`, as plain decimal.
QByteArray counterAfter(const QByteArray& panelText, qint64 size);

} // namespace core
