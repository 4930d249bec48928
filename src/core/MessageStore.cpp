#include "core/MessageStore.h"

#include <QFile>
#include <QFileInfo>

#include "core/TextFile.h"

namespace core {
namespace {

// The blanks before a field are those trimmed off an unquoted field, so a field never starts with one and
// an unquoted field never starts with a quote.
bool fieldBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// Fields of one line: a quoted field runs to the next quote (anything after it up to the next comma is
// dropped); an unquoted field runs to the next comma, blanks around it trimmed.
QList<QByteArray> lineFields(const QByteArray& line)
{
    QList<QByteArray> fields;
    qsizetype pos = 0;
    const qsizetype size = line.size();
    while (pos < size) {
        while (pos < size && fieldBlank(line[pos]))
            ++pos;
        if (pos >= size)
            break;
        qsizetype next;
        if (line[pos] == '"') {
            const qsizetype close = line.indexOf('"', pos + 1);
            if (close < 0)
                break; // an unterminated field is not a whole field
            fields.append(line.mid(pos + 1, close - pos - 1));
            next = line.indexOf(',', close + 1);
        } else {
            next = line.indexOf(',', pos);
            fields.append(line.mid(pos, (next < 0 ? size : next) - pos).trimmed());
        }
        if (next < 0)
            break;
        pos = next + 1;
    }
    return fields;
}

// A field in double quotes. A field read from a line typed by hand may hold a double quote, which would end
// a quoted field early: such a field came unquoted, and goes back unquoted, so it reads back the same.
QByteArray recordField(const QByteArray& field)
{
    return field.contains('"') ? field : '"' + field + '"';
}

} // namespace

QByteArray messRecord(const MessRow& row)
{
    return recordField(row.text) + ',' + recordField(row.interval) + "\r\n";
}

QByteArray messFile(const MessTable& rows)
{
    QByteArray file;
    for (const MessRow& row : rows)
        file += messRecord(row);
    return file;
}

MessTable readMessRecords(const QByteArray& content)
{
    MessTable rows;
    qsizetype pos = 0;
    const qsizetype size = content.size();
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && content[end] != '\r' && content[end] != '\n')
            ++end;
        const QList<QByteArray> fields = lineFields(content.mid(pos, end - pos));
        // A line of separators alone (",,,") carries no record.
        if (fields.size() >= 2 && !(fields[0].isEmpty() && fields[1].isEmpty()))
            rows.append({fields[0], fields[1]});
        pos = end;
        while (pos < size && (content[pos] == '\r' || content[pos] == '\n'))
            ++pos;
    }
    return rows;
}

bool storableMessage(const QByteArray& text)
{
    return !text.contains('"') && !text.contains('\r') && !text.contains('\n');
}

bool readMessFile(const QString& path, MessTable& rows, QString* error)
{
    rows.clear();
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    rows = readMessRecords(file.readAll());
    return true;
}

bool scheduleHasContent(const QString& path)
{
    // A folder of that name is no schedule, whatever size the system gives it.
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

bool loadMessTable(const QString& path, MessTable& table)
{
    MessTable rows;
    if (!readMessFile(path, rows) || rows.isEmpty())
        return false;
    table = rows;
    return true;
}

void loadSchedule(SharedState& state)
{
    loadMessTable(state.messPath, state.scheduleRows);
}

bool saveMessFile(const QString& path, const MessTable& rows, QString* error)
{
    return replaceFile(path, messFile(rows), error, Fallback::None);
}

bool appendMessRecord(const QString& path, const MessRow& row, QString* error)
{
    QByteArray content;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = file.errorString();
            return false;
        }
        content = file.readAll();
        file.close();
        // A file whose last line has no line end (edited by hand) must not swallow the new record.
        if (!content.isEmpty() && !content.endsWith('\n') && !content.endsWith('\r'))
            content += "\r\n";
    }
    return replaceFile(path, content + messRecord(row), error, Fallback::None);
}

} // namespace core
