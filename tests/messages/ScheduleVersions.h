#pragma once

#include "core/MessageStore.h"

// The schedules that the fault-injection writer switches between, known to the writer and to the test.
// They are large enough that a save takes a while, so that a kill often lands in the middle of one.
namespace scheduleVersions {

inline core::MessTable schedule(const QByteArray& name, int rows)
{
    core::MessTable table;
    for (int i = 0; i < rows; ++i)
        table.append({"Schedule " + name + ", message " + QByteArray::number(i) + ": keep it clean, it's a server",
            QByteArray::number(i % 60 + 1)});
    return table;
}

inline core::MessTable first()
{
    return schedule("A", 1500);
}
inline core::MessTable second()
{
    return schedule("B", 2500);
}
inline core::MessRow appended()
{
    return {"appended to A", "60"};
}

} // namespace scheduleVersions
