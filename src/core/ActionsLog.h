#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace core {

// The actions log: every change the program made to a server (a variable set, a kick, a ban or its lift, a map
// change, a task's command), one line each in a file per server, beside its messages.txt: when it went, the
// desktop user who ran the program, the command and what became of it. Only appended to, never rewritten, so
// that admins who share one rcon password can see who did what.

inline const QString kActionsLogFile = QStringLiteral("actions.log");

struct Action {
    enum class Outcome {
        Answered, // the server answered (`answer` holds the first line; empty when it printed nothing)
        PasswordRefused, // the server refused the password: nothing was changed
        NoAnswer, // no reply came within the answer time
        NotDelivered, // the system refused to deliver it (`answer` holds its reason)
        Unsettled, // the program ended before its reply could come
    };
    QDateTime time; // UTC: when it left
    QByteArray user;
    QByteArray command; // as sent, a password in it hidden
    Outcome outcome = Outcome::Answered;
    QByteArray answer;

    bool operator==(const Action&) const = default;
};

// The outcome as the file and the window word it: "answered", "refused password", "no answer", "not delivered",
// "unsettled".
QByteArray outcomeWord(Action::Outcome outcome);
std::optional<Action::Outcome> readOutcome(QByteArrayView word);

// One line of the file: time, user, outcome, command and answer, separated by tabs, ended by LF. A backslash,
// tab, CR and LF inside a field are written "\\", "\t", "\r", "\n".
QByteArray actionLine(const Action& action);
// A line read back; none for a line the program did not write whole (a cut last line, a comment).
std::optional<Action> readActionLine(QByteArrayView line);
// Every whole line of a file, in order; others are passed over.
QList<Action> readActions(const QByteArray& content);

// A log is bounded: once its file holds kActionsLogFileLimit bytes it becomes "actions.log.1" (the older ones
// moving to .2 and .3, the oldest let go) and a new file starts. Four files of 2 MiB keep some 80,000 changes.
inline constexpr qint64 kActionsLogFileLimit = 2 * 1024 * 1024;
inline constexpr int kActionsLogOlderFiles = 3;

// Adds one line at the end of the file, creating it (the owner's only: it holds commands) when missing. A
// line left cut by a crash is closed first, so the new one stands on its own. The file is locked while it is
// written or moved aside, so that two programs on one folder neither lose a line nor move a file twice. False,
// with the reason, when the file cannot be written.
bool appendAction(
    const QString& path, const Action& action, QString* error = nullptr, qint64 fileLimit = kActionsLogFileLimit);
// The actions of a log, oldest first: its older files (.3, .2, .1), then the file itself; missing files hold
// none. False, with the reason, when one is there but unreadable.
bool readActionsFile(const QString& path, QList<Action>& actions, QString* error = nullptr);

// The command as the log keeps it: whatever follows "rconpassword" (in any letter case, as a command or a
// variable given to set) is replaced by asterisks.
QByteArray loggedCommand(const QByteArray& command);

// The name of the desktop user running the program.
QByteArray desktopUser();

// Rows of actions as CSV (RFC 4180, UTF-8, CR LF): a title row, then time (local, with its offset from UTC),
// server, user, command, outcome, answer. A field that a spreadsheet would take for a formula (starting with
// =, +, -, @) is written with an apostrophe in front, so that a server's answer can never run as one.
struct ActionRow {
    QString server;
    Action action;
};
QByteArray actionsCsv(const QList<ActionRow>& rows);

} // namespace core
