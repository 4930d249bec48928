/*
 * Turns a "listbans" answer into BanEntry values, one per matching line, and builds the command
 * that removes one entry by its number.
 */
#include "core/Bans.h"

#include <QRegularExpression>

namespace core {

QList<BanEntry> readBanList(const QByteArray& answer)
{
    // The number must start with 1 to 9 and has at most nine digits, so toInt cannot overflow; the
    // address is one token without blanks.
    static const QRegularExpression entryLine(QStringLiteral("^(Ban|Except) #([1-9][0-9]{0,8}): (\\S+)$"));
    QList<BanEntry> entries;
    for (const QByteArray& line : answer.split('\n')) {
        // Trimming first lets a line ending in a carriage return still match the $ anchor.
        const QRegularExpressionMatch match = entryLine.match(QString::fromLatin1(line.trimmed()));
        if (!match.hasMatch())
            continue;
        entries.append(
            {match.captured(2).toInt(), match.captured(1) == QLatin1String("Except"), match.captured(3).toLatin1()});
    }
    return entries;
}

QByteArray removeBanCommand(const BanEntry& entry)
{
    return (entry.exception ? "exceptdel " : "bandel ") + QByteArray::number(entry.number);
}

} // namespace core
