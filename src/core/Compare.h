#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

#include "core/Snapshot.h"

namespace core {

// A variable whose value is not the same on two sides (nothing: that side has no such variable).
struct VariableDifference {
    QByteArray name;
    std::optional<QByteArray> left;
    std::optional<QByteArray> right;
    bool operator==(const VariableDifference&) const = default;
};

// Variables that differ between any two servers, or between one server's runs, whatever their settings: the
// port it listens on, ids made at each start, time stamps. Left out of a comparison unless asked for.
bool differsOnEveryServer(const QByteArray& name);

// The variables whose values differ (names compared as the server compares them, letter case ignored), sorted
// by name; the secret ones (isSecretVariable) never, and those that differ on every server only when
// `everyServerToo`.
QList<VariableDifference> differingVariables(
    const QList<ServerVariable>& left, const QList<ServerVariable>& right, bool everyServerToo = false);

// One server against many: a row per variable whose value differs from the first source's on any other
// source, with each source's value (nothing: no such variable), sorted by name; left out as above.
struct VariableGridRow {
    QByteArray name;
    QList<std::optional<QByteArray>> values;
    bool operator==(const VariableGridRow&) const = default;
};
QList<VariableGridRow> differenceGrid(const QList<QList<ServerVariable>>& sources, bool everyServerToo = false);

} // namespace core
