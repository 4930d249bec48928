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
            VariableDifference& difference = byName[variable.name.toLower()];
            if (difference.name.isEmpty())
                difference.name = variable.name;
            (isLeft ? difference.left : difference.right) = variable.value;
        }
    };
    take(left, true);
    take(right, false);
    QList<VariableDifference> differences;
    for (const VariableDifference& difference : std::as_const(byName))
        if (difference.left != difference.right)
            differences.append(difference);
    std::sort(differences.begin(), differences.end(), [](const VariableDifference& a, const VariableDifference& b) {
        const int byCase = a.name.compare(b.name, Qt::CaseInsensitive);
        return byCase != 0 ? byCase < 0 : a.name < b.name;
    });
    return differences;
}

} // namespace core
