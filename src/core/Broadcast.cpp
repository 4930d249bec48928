#include "core/Broadcast.h"

#include "core/Number.h"

namespace core {

double periodTicks(const QByteArray& interval)
{
    return roundHalfEven(leadingDecimal(interval) * 60.0);
}

QByteArray sayRequest(const QByteArray& prefix, const QByteArray& message)
{
    // Written into one text: the schedule builds one a row every second it is due.
    QByteArray request;
    request.reserve(prefix.size() + 6 + message.size());
    request += prefix;
    request += "say \"";
    request += message;
    request += '"';
    return request;
}

QList<QByteArray> broadcastTick(
    qint16& secondTick, const MessTable& table, bool scheduleHasContent, const QByteArray& prefix)
{
    if (secondTick > kTicksPerCycle)
        secondTick = 1;
    QList<QByteArray> requests;
    if (scheduleHasContent) {
        for (const MessRow& row : table) {
            const double period = periodTicks(row.interval);
            // A period beyond the cycle never divides a tick of it.
            if (period <= 0 || period > kTicksPerCycle)
                continue;
            if (secondTick % int(period) == 0)
                requests.append(sayRequest(prefix, row.text));
        }
    }
    ++secondTick;
    return requests;
}

} // namespace core
