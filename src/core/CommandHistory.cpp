#include "core/CommandHistory.h"

#include <QFile>

#include "core/TextFile.h"

namespace core {

QList<QByteArray> CommandHistory::read() const
{
    QFile file(m_path);
    if (m_path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines;
    // A hand-edited file may have any size: only its end is kept.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (isKept(line))
            lines.append(line);
    }
    if (lines.size() > kMaxLines)
        lines.remove(0, lines.size() - kMaxLines);
    return lines;
}

bool CommandHistory::add(const QByteArray& line, QString* error) const
{
    if (m_path.isEmpty() || !isKept(line))
        return true;
    QList<QByteArray> lines = read();
    lines.append(line);
    if (lines.size() > kMaxLines)
        lines.remove(0, lines.size() - kMaxLines);
    // Typed lines may be private (a player's address, a message): readable by the owner only.
    return replaceFile(m_path, lines.join('\n') + '\n', error, Fallback::None, Access::OwnerOnly);
}

bool CommandHistory::isKept(const QByteArray& line)
{
    if (line.trimmed().isEmpty() || line.contains('\n') || line.contains('\r'))
        return false;
    return !line.toLower().contains("rconpassword");
}

} // namespace core
