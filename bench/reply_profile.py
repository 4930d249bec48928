#!/usr/bin/env python3
"""Where the reply path's time goes: reads `perf script -F ip,sym` of one bench_reply_flood round (call graphs
from DWARF) and shares the receiving thread's samples among the steps of the path, costliest first. The
sender's and the anchor's samples are left out. Samples inside Qt's recv and recvmsg belong to the Qt-socket
comparison (the program reads with recvmmsg on Linux, under RconLink::readBatches). Every other sample counts
only inside the event-loop turns that drain a burst (not the wait for the window to settle)."""
import collections
import sys


def frames(block):
    names = []
    for line in block.strip().split('\n'):
        parts = line.strip().split(' ', 1)
        names.append(parts[1] if len(parts) == 2 else parts[0])
    return names


def step(stack):
    def has(*names):
        return any(n in f for f in stack for n in names)

    if has('sendto', 'sendBurst', 'anchorBurst', 'PlainSocket::drain', 'lostOfBurst', 'residentKiB'):
        return None  # the sender, the anchor, the bench's own reading
    # The program's reply path runs inside the timed event-loop turns; the Qt-socket comparison has its own.
    if not has('drainEventLoop') or has('qtBurst', 'Receivers'):
        return None
    if has('showDatagram'):
        if has('replyText', 'ReplyLines'):
            return 'reply handler: console, reply text and line joining'
        return 'reply handler: console, the rest'
    if has('TranscriptLog'):
        return 'transcript log: gathering the lines, stamping and writing them'
    if has('addReceivedBytes', 'counterAfter', 'StatusPanel'):
        return 'reply handler: the status bar byte counter'
    if has('ServerSession::handleDatagram'):
        return 'reply handler: session (count, state, routing, signals)'
    if has('RconLink::readBatches'):
        if has('datagramReceived', 'datagramsReceived'):
            return 'signal delivery'
        return 'socket read: recvmmsg (the link\'s batch read)'
    if has('RconLink::readPending'):
        return 'signal delivery' if has('datagramReceived', 'datagramsReceived') else 'socket read through Qt: Qt code'
    if has('paintAndFlush', 'drawWidget', 'paintEvent'):
        return 'painting: output pane' if has('OutputView::paintEvent') else 'painting: other widgets, flush'
    if has('flushPane', 'catchUp'):
        return 'pane catch-up (line index, scroll range, drop)'
    if has('poll', 'g_main_context', 'processEvents', 'QSocketNotifier', 'sendPostedEvents'):
        return 'event loop (poll, dispatch, posted events)'
    return 'other'


def main():
    counts = collections.Counter()
    turns = 0
    for block in open(sys.argv[1]).read().split('\n\n'):
        if block.strip():
            stack = frames(block)
            turns += any('drainEventLoop' in f for f in stack)
            name = step(stack)
            if name:
                counts[name] += 1
    if turns == 0:
        sys.exit('no sample inside drainEventLoop: its frame is gone (inlined?), the shares would be wrong')
    total = sum(counts.values())
    print('reply path samples: %d' % total)
    for name, n in counts.most_common():
        print('%5.1f%%  %s' % (100.0 * n / total, name))


if __name__ == '__main__':
    main()
