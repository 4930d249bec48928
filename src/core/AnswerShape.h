#pragma once

#include <QByteArray>

namespace core {

// How far an answer has come, judged by its own form: replies that arrive while a command waits for its
// answer may belong to an earlier request (a set's empty answer, a broadcast), so an answer is known by what
// it looks like, not only by when it comes.
enum class AnswerProgress {
    Nothing, // nothing of this answer's form yet
    Started, // its form has begun (a quiet spell may end it: the server sends no closing line)
    Complete, // closed by its own form
};

// The form a command's answer takes, read from the command (without the request prefix).
enum class AnswerForm {
    Any, // no known form: the old rules (an empty datagram or a quiet spell ends it)
    StatusTable, // "map: ...", the column titles, a rule, rows, an empty line
    CommandList, // names, closed by "<N> commands"
    VariableList, // variables, closed by "<N> cvar indexes"
    VariableValue, // "\"X\" is:..." (with a "latched:" line after it) or "unknown command: X"
    Directory, // "Directory of ...", a rule, names; no closing line
};

AnswerForm answerFormOf(const QByteArray& command);
// Whether asking `command` again is harmless: it only reads (status, the lists, a variable's value).
bool isHarmlessQuestion(const QByteArray& command);
AnswerProgress answerProgress(AnswerForm form, const QByteArray& command, const QByteArray& text);

// The status table in an answer: from its "map:" line up to and including the empty line that closes the
// table (or to the end when that has not come); empty when the answer holds none. `complete` tells whether
// the closing empty line came.
QByteArray statusTable(const QByteArray& answer, bool* complete = nullptr);

} // namespace core
