#pragma once

#include <QByteArray>
#include <QList>

#include "core/SharedState.h"

namespace core {

inline constexpr int kTicksPerCycle = 3600;

// A row's period in ticks: its interval text read as a decimal number of minutes, times 60, rounded half
// to even. 0 or less means the row cannot be scheduled.
double periodTicks(const QByteArray& interval);

// rconPrefix, "say", a blank, the message in double quotes; nothing after.
QByteArray sayRequest(const QByteArray& prefix, const QByteArray& message);

// One second of the broadcast timer. Wraps the counter after 3600, collects the requests of every row
// due on this tick in table order (none when the schedule file is missing or empty; rows that cannot be
// scheduled are passed over), then advances the counter.
QList<QByteArray> broadcastTick(
    qint16& secondTick, const MessTable& table, bool scheduleHasContent, const QByteArray& prefix);

} // namespace core
