#pragma once

#include <QByteArray>
#include <QString>

#include "core/SharedState.h"

namespace core {

// messages.txt: one record a line, "text","interval" and CR LF, both fields in double quotes, nothing escaped.
// A field that holds a double quote (only a line typed by hand gives one) is written without quotes.

// One record as the program writes it.
QByteArray messRecord(const MessRow& row);
// A whole schedule file for the rows, in order; no rows give an empty file.
QByteArray messFile(const MessTable& rows);

// Every whole record of a file, in order. Lines the program did not write are read as far as they make a
// record: blank lines are skipped, fields may lack their quotes, a line with fewer than two fields (or two
// empty ones) is passed over, text after a closing quote up to the next comma is ignored.
MessTable readMessRecords(const QByteArray& content);

// True when the record format can carry the text as a message: a double quote would end its field early
// and a line break its record, so the file would read back as something else.
bool storableMessage(const QByteArray& text);

// The records of the schedule file, in order; a missing file holds none. False, with the reason, when a
// file is there but cannot be read.
bool readMessFile(const QString& path, MessTable& rows, QString* error = nullptr);

// True when the schedule file exists and is not empty: only then is the table broadcast.
bool scheduleHasContent(const QString& path);

// Loads the table from the file, the way the store always has: a missing or empty file (or one without a
// record) leaves the table as it was. Returns true when the table was replaced.
bool loadMessTable(const QString& path, MessTable& table);

// messPath set from the program folder, then the table loaded from it.
void loadSchedule(SharedState& state);

// Rewrites the whole file from the rows, through a temporary file renamed over it: a crash or a failure
// leaves the old or the new schedule, never part of one. Where no temporary file can be made, it fails.
bool saveMessFile(const QString& path, const MessTable& rows, QString* error = nullptr);

// One record changed in the file as it is on disk now, not in a list read from it earlier: another writer (a
// second program on the folder, a text editor) may have added, changed or removed records since, and what it did
// stays. `was` is the record as the caller's list showed it at `index` among the records; the file's record
// equal to it at that place (else the equal one nearest to it) is replaced by `row`, or removed, and the file is
// written back as saveMessFile() writes it. False, with the reason, when the file cannot be read or holds a NUL
// byte (no schedule: it is left as it is), or when the write fails. A record to replace that is no longer in the
// file is not brought back: false, nothing written. One to remove that is no longer there is gone as asked: true,
// nothing written.
bool replaceMessRecord(
    const QString& path, qsizetype index, const MessRow& was, const MessRow& row, QString* error = nullptr);
bool removeMessRecord(const QString& path, qsizetype index, const MessRow& was, QString* error = nullptr);

// Adds one record at the end, creating the file when missing. The file is replaced whole, so a crash
// leaves the old or the new schedule and never a half record.
bool appendMessRecord(const QString& path, const MessRow& row, QString* error = nullptr);

// The bytes of a schedule file `content` with `row` added at its end, as appendMessRecord() writes them.
QByteArray messFileWithRecord(QByteArray content, const MessRow& row);

} // namespace core
