#include "core/MessageStore.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <optional>

#include "core/Bytes.h"
#include "core/TextFile.h"

namespace core {
namespace {

// The blanks before a field are those trimmed off an unquoted field, so a field never starts with one and
// an unquoted field never starts with a quote.
bool fieldBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// The first two fields of one line, the only ones a record uses, as views into it; returns how many of the
// two the line holds. A quoted field runs to the next quote (anything after it up to the next comma is
// dropped); an unquoted field runs to the next comma, white space around it trimmed.
int lineFields(QByteArrayView line, QByteArrayView (&fields)[2])
{
    int count = 0;
    qsizetype pos = 0;
    const qsizetype size = line.size();
    const char* data = line.data();
    while (pos < size && count < 2) {
        while (pos < size && fieldBlank(data[pos]))
            ++pos;
        if (pos >= size)
            break;
        qsizetype next;
        if (data[pos] == '"') {
            const qsizetype close = line.indexOf('"', pos + 1);
            if (close < 0)
                break; // an unterminated field is not a whole field
            fields[count++] = line.sliced(pos + 1, close - pos - 1);
            next = line.indexOf(',', close + 1);
        } else {
            next = line.indexOf(',', pos);
            fields[count++] = trimmedViewBy(line.sliced(pos, (next < 0 ? size : next) - pos), isAsciiSpace);
        }
        if (next < 0)
            break;
        pos = next + 1;
    }
    return count;
}

// A field in double quotes. A field read from a line typed by hand may hold a double quote, which would end
// a quoted field early: such a field came unquoted, and goes back unquoted, so it reads back the same.
void appendRecordField(QByteArray& record, const QByteArray& field)
{
    const bool quoted = !field.contains('"');
    if (quoted)
        record += '"';
    record += field;
    if (quoted)
        record += '"';
}

// A record written straight onto the end of `file`.
void appendRecord(QByteArray& file, const MessRow& row)
{
    appendRecordField(file, row.text);
    file += ',';
    appendRecordField(file, row.interval);
    file += "\r\n";
}

} // namespace

QByteArray messRecord(const MessRow& row)
{
    QByteArray record;
    record.reserve(row.text.size() + row.interval.size() + 7);
    appendRecord(record, row);
    return record;
}

QByteArray messFile(const MessTable& rows)
{
    qsizetype size = 0;
    for (const MessRow& row : rows)
        size += row.text.size() + row.interval.size() + 7;
    QByteArray file;
    file.reserve(size);
    for (const MessRow& row : rows)
        appendRecord(file, row);
    return file;
}

MessTable readMessRecords(const QByteArray& content)
{
    MessTable rows;
    qsizetype pos = 0;
    const qsizetype size = content.size();
    const char* data = content.constData();
    // Each line is looked at in place; only the two fields of a record are copied out.
    while (pos < size) {
        qsizetype end = pos;
        while (end < size && data[end] != '\r' && data[end] != '\n')
            ++end;
        QByteArrayView fields[2];
        // A line of separators alone (",,,") carries no record.
        if (lineFields(QByteArrayView(data + pos, end - pos), fields) == 2
            && !(fields[0].isEmpty() && fields[1].isEmpty()))
            rows.append({fields[0].toByteArray(), fields[1].toByteArray()});
        pos = end;
        while (pos < size && (data[pos] == '\r' || data[pos] == '\n'))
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
    // Read whole at once, without the device's own buffer in between.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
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
    // The commands the server is sent: for the admin's eyes only.
    return replaceFile(path, messFile(rows), error, Fallback::None, Access::OwnerOnly);
}

namespace {

bool failWith(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// The record `was` at `index` of the file as it is now replaced by `row`, or removed when there is none.
bool changeMessRecord(
    const QString& path, qsizetype index, const MessRow& was, const std::optional<MessRow>& row, QString* error)
{
    QFile file(path);
    QByteArray content;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return failWith(error, file.errorString());
        content = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return failWith(error, file.errorString());
        file.close();
    }
    // Not text: rewritten as records, whatever it is would be lost.
    if (content.contains('\0'))
        return failWith(error, QObject::tr("the file holds a NUL byte and is no schedule; it is left as it is"));
    MessTable rows = readMessRecords(content);
    qsizetype at = -1;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i] == was && (at < 0 || qAbs(i - index) < qAbs(at - index)))
            at = i;
    if (at < 0) {
        if (!row)
            return true;
        return failWith(error,
            QObject::tr("the message \"%1\" is no longer in the file: another program changed or removed it")
                .arg(QString::fromLatin1(was.text)));
    }
    if (row)
        rows[at] = *row;
    else
        rows.removeAt(at);
    return saveMessFile(path, rows, error);
}

} // namespace

bool replaceMessRecord(const QString& path, qsizetype index, const MessRow& was, const MessRow& row, QString* error)
{
    return changeMessRecord(path, index, was, row, error);
}

bool removeMessRecord(const QString& path, qsizetype index, const MessRow& was, QString* error)
{
    return changeMessRecord(path, index, was, std::nullopt, error);
}

bool appendMessRecord(const QString& path, const MessRow& row, QString* error)
{
    QByteArray content;
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            if (error)
                *error = file.errorString();
            return false;
        }
        content = file.readAll();
        file.close();
    }
    return replaceFile(path, messFileWithRecord(std::move(content), row), error, Fallback::None, Access::OwnerOnly);
}

QByteArray messFileWithRecord(QByteArray content, const MessRow& row)
{
    // A file whose last line has no line end (edited by hand) must not swallow the new record.
    if (!content.isEmpty() && !content.endsWith('\n') && !content.endsWith('\r'))
        content += "\r\n";
    appendRecord(content, row);
    return content;
}

} // namespace core
