/*
 * Keeps a per-server log of actions as tab-separated text lines, one per action, escaping fields
 * so that none holds a raw tab or line feed. appendAction locks the file with flock and checks
 * that the locked file is still the one at the path. When the file has reached its size limit,
 * appendAction moves it into numbered older files; otherwise it appends the encoded line.
 * readActionsFile reads the older files first, then the current one, keeping only whole lines that
 * parse. The same code also masks rcon passwords in commands, names the desktop user and exports
 * rows as CSV.
 */
#include "core/ActionsLog.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/SharedState.h"

namespace core {
namespace {

// The backslash itself is escaped so that decoding is unambiguous: a literal backslash followed by
// the letter t is written as three bytes, a doubled backslash and then t, and is read back as
// backslash then t, not as a tab.
QByteArray escapeField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (char c : field) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Each backslash takes the byte after it: t, r and n become control characters, and any other
// byte, a second backslash included, stands for itself. A lone backslash at the very end is kept
// as it is.
QByteArray unescapeField(QByteArrayView field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        // Advancing i here consumes the escaped byte, so it is not read again as a plain byte.
        switch (const char next = field[++i]) {
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        default:
            out += next;
        }
    }
    return out;
}

// The apostrophe goes in before quoting. For example, "-1,2" becomes "'-1,2", and because it holds
// a comma it is then wrapped in double quotes; any inner double quotes are doubled.
QByteArray csvField(const QString& text)
{
    QString field = text;
    if (!field.isEmpty() && QStringLiteral("=+-@").contains(field.front()))
        field.prepend(QLatin1Char('\''));
    QByteArray bytes = field.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r')) {
        bytes.replace("\"", "\"\"");
        bytes = '"' + bytes + '"';
    }
    return bytes;
}

} // namespace

// An out-of-range value yields an empty word, which readOutcome never matches because every listed
// word is non-empty.
QByteArray outcomeWord(Action::Outcome outcome)
{
    switch (outcome) {
    case Action::Outcome::Answered:
        return "answered";
    case Action::Outcome::PasswordRefused:
        return "refused password";
    case Action::Outcome::NoAnswer:
        return "no answer";
    case Action::Outcome::NotDelivered:
        return "not delivered";
    case Action::Outcome::Unsettled:
        return "unsettled";
    }
    return {};
}

// This is a linear search over the five outcomes. An unknown word gives no value, and
// readActionLine then rejects the whole line.
std::optional<Action::Outcome> readOutcome(QByteArrayView word)
{
    for (Action::Outcome outcome : {Action::Outcome::Answered, Action::Outcome::PasswordRefused,
             Action::Outcome::NoAnswer, Action::Outcome::NotDelivered, Action::Outcome::Unsettled})
        if (word == outcomeWord(outcome))
            return outcome;
    return std::nullopt;
}

// The outcome word is not escaped because none of the words holds a tab, a backslash or a line
// break.
QByteArray actionLine(const Action& action)
{
    return action.time.toUTC().toString(Qt::ISODateWithMs).toLatin1() + '\t' + escapeField(action.user) + '\t'
        + outcomeWord(action.outcome) + '\t' + escapeField(action.command) + '\t' + escapeField(action.answer) + '\n';
}

// Splitting on tabs is sound because escaped fields hold no raw tabs. An empty line yields one
// field, and a cut line usually yields fewer than five, so both are rejected.
std::optional<Action> readActionLine(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    const QList<QByteArray> fields = line.toByteArray().split('\t');
    if (fields.size() != 5)
        return std::nullopt;
    Action action;
    action.time = QDateTime::fromString(QString::fromLatin1(fields[0]), Qt::ISODateWithMs);
    const std::optional<Action::Outcome> outcome = readOutcome(fields[2]);
    if (!action.time.isValid() || !outcome)
        return std::nullopt;
    // The time is kept in UTC as the struct requires, whatever offset the text carried.
    action.time = action.time.toUTC();
    action.user = unescapeField(fields[1]);
    action.outcome = *outcome;
    action.command = unescapeField(fields[3]);
    action.answer = unescapeField(fields[4]);
    return action;
}

QList<Action> readActions(const QByteArray& content)
{
    QList<Action> actions;
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype end = content.indexOf('\n', start);
        // A last line without its end was cut by a crash: it may lack the end of its answer.
        if (end < 0)
            break;
        if (const std::optional<Action> action = readActionLine(QByteArrayView(content).sliced(start, end - start)))
            actions.append(*action);
        start = end + 1;
    }
    return actions;
}

// Each pass opens the file, locks it and checks its identity. A rotation or a moved file ends the
// pass and reopens the file, and four passes are tried at most.
bool appendAction(const QString& path, const Action& action, QString* error, qint64 fileLimit)
{
    const QByteArray encodedPath = QFile::encodeName(path);
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    // Another program may move the file aside between our open and our lock: then the new file is opened.
    for (int attempt = 0; attempt < 4; ++attempt) {
        QFile file(path);
        // Appended where the file ends whoever else writes it: each line is one write.
        if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)
            || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return fail(file.errorString());
        const int fd = file.handle();
        // This blocks until no other process holds the lock.
        if (::flock(fd, LOCK_EX) != 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) != 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        // A differing inode or device, or a missing path, means the path now names another file,
        // so the loop opens that one instead.
        if (::stat(encodedPath.constData(), &named) != 0 || named.st_ino != opened.st_ino
            || named.st_dev != opened.st_dev)
            continue; // moved aside by another program while we waited
        // With three older files, .2 moves to .3 (replacing the oldest), then .1 moves to .2, then
        // the current file becomes .1. A missing older file (ENOENT) is skipped.
        if (opened.st_size >= fileLimit) {
            // Full: the older files move up one (the oldest is let go), this one becomes .1, and the line goes
            // into a new file. Done under this file's lock: whoever waits on it finds it moved and reopens.
            for (int older = kActionsLogOlderFiles - 1; older >= 1; --older) {
                const QByteArray from = encodedPath + '.' + QByteArray::number(older);
                const QByteArray to = encodedPath + '.' + QByteArray::number(older + 1);
                if (::rename(from.constData(), to.constData()) != 0 && errno != ENOENT)
                    return fail(QString::fromLocal8Bit(std::strerror(errno)));
            }
            if (::rename(encodedPath.constData(), (encodedPath + ".1").constData()) != 0)
                return fail(QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        QByteArray line = actionLine(action);
        // If the last byte is not a line feed, a crash cut the previous line, and a line feed is
        // put in front so the new line starts on its own. Reading works in Append mode, and writes
        // still land at the end.
        if (opened.st_size > 0 && file.seek(opened.st_size - 1) && file.read(1) != "\n")
            line.prepend('\n');
        // The device is unbuffered, so the whole line goes out in one write.
        if (file.write(line) != line.size())
            return fail(file.errorString());
        return true; // the lock goes with the file's close
    }
    return fail(QStringLiteral("the file kept being moved aside by another program"));
}

// Missing files are skipped. The first file that exists but cannot be opened stops the read with
// false, leaving in actions whatever earlier files gave.
bool readActionsFile(const QString& path, QList<Action>& actions, QString* error)
{
    actions.clear();
    QStringList files;
    for (int older = kActionsLogOlderFiles; older >= 1; --older)
        files << path + QLatin1Char('.') + QString::number(older);
    files << path;
    for (const QString& name : files) {
        QFile file(name);
        if (!file.exists())
            continue;
        if (!file.open(QIODevice::ReadOnly)) {
            if (error)
                *error = file.errorString();
            return false;
        }
        actions += readActions(file.readAll());
    }
    return true;
}

// Lowering the text keeps byte positions, so the found index also fits the original. For example,
// "set RconPassword  secret" becomes "set RconPassword  ********"; every later word is dropped
// too. A name with nothing after it is returned unchanged.
QByteArray loggedCommand(const QByteArray& command)
{
    const qsizetype at = command.toLower().indexOf("rconpassword");
    if (at < 0)
        return command;
    qsizetype value = at + qsizetype(qstrlen("rconpassword"));
    while (value < command.size() && (command[value] == ' ' || command[value] == '\t'))
        ++value;
    if (value >= command.size())
        return command;
    return command.left(value) + "********";
}

// The fallbacks run in order: the account name, then the USER variable, then the numeric user id.
QByteArray desktopUser()
{
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name && *entry->pw_name)
        return QByteArray(entry->pw_name);
    const QByteArray fromEnvironment = qgetenv("USER");
    return fromEnvironment.isEmpty() ? QByteArray::number(getuid()) : fromEnvironment;
}

// The time is written in local time without milliseconds, with its UTC offset; each row ends in CR
// LF.
QByteArray actionsCsv(const QList<ActionRow>& rows)
{
    QByteArray csv = "time,server,user,command,outcome,answer\r\n";
    for (const ActionRow& row : rows) {
        const Action& action = row.action;
        const QList<QString> fields{action.time.toLocalTime().toString(Qt::ISODate), row.server, toText(action.user),
            toText(action.command), QString::fromLatin1(outcomeWord(action.outcome)), toText(action.answer)};
        QList<QByteArray> cells;
        for (const QString& field : fields)
            cells.append(csvField(field));
        csv += cells.join(',') + "\r\n";
    }
    return csv;
}

} // namespace core
