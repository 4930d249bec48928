#include "core/ConsoleCommand.h"

namespace core {
namespace {

// The server splits a command line at every byte up to the blank, control bytes included.
bool isSeparator(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

} // namespace

QByteArray commandWord(QByteArrayView line)
{
    qsizetype start = 0;
    while (start < line.size() && isSeparator(line[start]))
        ++start;
    if (start < line.size() && line[start] == '"') {
        const qsizetype close = line.indexOf('"', start + 1);
        const qsizetype end = close < 0 ? line.size() : close;
        return line.sliced(start + 1, end - start - 1).toByteArray();
    }
    qsizetype end = start;
    while (end < line.size() && !isSeparator(line[end]))
        ++end;
    return line.sliced(start, end - start).toByteArray();
}

bool isQuitCommand(QByteArrayView line)
{
    return commandWord(line).compare("quit", Qt::CaseInsensitive) == 0;
}

} // namespace core
