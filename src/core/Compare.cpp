/*
 * Compares the variable lists of servers by lowercased name, leaving out secret variables and,
 * unless asked, those that differ on every server. differingVariables pairs two lists and
 * differenceGrid lines up many against the first. Both merge through a hash and then sort by name,
 * so the output order does not depend on hash order.
 */
#include "core/Compare.h"

#include <QHash>

#include <algorithm>

namespace core {

bool differsOnEveryServer(const QByteArray& name)
{
    // Seen on two OpenArena servers started alike on one machine; net_qport is drawn at each start, the
    // home folder is the installation's.
    static const QList<QByteArray> names{"net_port", "net_port6", "net_qport", "fs_homepath", "sv_serverid",
        "g_timestamp", "com_hunkused", "session"};
    // The game keeps each client's session (bots' too) in variables of its own while the server runs.
    if (name.toLower().startsWith("botsession") || name.toLower().startsWith("session"))
        return true;
    // Names in the list are matched regardless of letter case.
    return std::any_of(names.cbegin(), names.cend(),
        [&](const QByteArray& each) { return each.compare(name, Qt::CaseInsensitive) == 0; });
}

QList<VariableDifference> differingVariables(
    const QList<ServerVariable>& left, const QList<ServerVariable>& right, bool everyServerToo)
{
    QHash<QByteArray, VariableDifference> byName;
    const auto take = [&](const QList<ServerVariable>& side, bool isLeft) {
        for (const ServerVariable& variable : side) {
            if (isSecretVariable(variable.name) || (!everyServerToo && differsOnEveryServer(variable.name)))
                continue;
            // The lowercase key merges sv_Hostname and sv_hostname into one entry, which keeps the
            // first spelling it meets, from the left list first. A later duplicate on the same
            // side overwrites the earlier value.
            VariableDifference& difference = byName[variable.name.toLower()];
            if (difference.name.isEmpty())
                difference.name = variable.name;
            (isLeft ? difference.left : difference.right) = variable.value;
        }
    };
    take(left, true);
    take(right, false);
    QList<VariableDifference> differences;
    // A variable that is missing on one side leaves that side empty, which never equals a value,
    // so it is listed.
    for (const VariableDifference& difference : std::as_const(byName))
        if (difference.left != difference.right)
            differences.append(difference);
    std::sort(differences.begin(), differences.end(), [](const VariableDifference& a, const VariableDifference& b) {
        const int byCase = a.name.compare(b.name, Qt::CaseInsensitive);
        // Names equal when case is ignored are ordered by their bytes, so the result is the same
        // on every run.
        return byCase != 0 ? byCase < 0 : a.name < b.name;
    });
    return differences;
}

QList<VariableGridRow> differenceGrid(const QList<QList<ServerVariable>>& sources, bool everyServerToo)
{
    QHash<QByteArray, VariableGridRow> byName;
    for (qsizetype source = 0; source < sources.size(); ++source)
        for (const ServerVariable& variable : sources[source]) {
            if (isSecretVariable(variable.name) || (!everyServerToo && differsOnEveryServer(variable.name)))
                continue;
            VariableGridRow& row = byName[variable.name.toLower()];
            if (row.name.isEmpty()) {
                row.name = variable.name;
                // Sizing the row when it is first seen leaves every source without the variable
                // empty.
                row.values.resize(sources.size());
            }
            row.values[source] = variable.value;
        }
    QList<VariableGridRow> rows;
    for (const VariableGridRow& row : std::as_const(byName))
        if (std::any_of(row.values.cbegin(), row.values.cend(), [&](const auto& value) { return value != row.values.first(); }))
            rows.append(row);
    std::sort(rows.begin(), rows.end(), [](const VariableGridRow& a, const VariableGridRow& b) {
        const int byCase = a.name.compare(b.name, Qt::CaseInsensitive);
        return byCase != 0 ? byCase < 0 : a.name < b.name;
    });
    return rows;
}

} // namespace core
