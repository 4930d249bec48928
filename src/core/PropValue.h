#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace core {

// The text a section with no key names yields as its only name.
inline const QByteArray kNoMembers = QByteArrayLiteral("empty");

// The key names of a group's section as the window keeps them: each name followed by a NUL, one more NUL
// after the last. No names gives the single name "empty".
QByteArray memberList(const QList<QByteArray>& names);
// The names of such a list, in order, each once; empty names (the closing NUL) are skipped.
QList<QByteArray> memberNames(const QByteArray& list);

// A variable's value as the server answers a query for it.
struct CvarAnswer {
    QByteArray name; // as the server spells it
    QByteArray value; // whole, colour codes included, without the ^7 the server closes every value with
    // The value set to take effect at the next map or restart, when the server reports one.
    std::optional<QByteArray> latched;
    bool operator==(const CvarAnswer&) const = default;
};

// The answer for `name` (any letter case) in a reply, in the forms a Quake III engine server prints:
//   "X" is:"V^7" default:"D^7"      "X" is:"V^7", the default      "X" is:"V^7"   (a read-only variable)
// optionally followed by a line  latched: "L". Lines before and after the answer (a broadcast that came in
// the same datagram) are passed over. Nothing when the reply holds no answer in these forms for that name:
// another command's reply, "unknown command: X", a wrong password.
std::optional<CvarAnswer> cvarAnswer(const QByteArray& reply, const QByteArray& name);

// The server's "unknown command: X" line for `name` (any letter case) in a reply: it has no such variable.
std::optional<QByteArray> unknownVariable(const QByteArray& reply, const QByteArray& name);

// The key of a variable's value node: the name followed by "_val".
QByteArray valueKey(const QByteArray& name);

// The query for one variable: prefix, the name in double quotes, a carriage return.
QByteArray valueQuery(const QByteArray& prefix, const QByteArray& name);
// The set command: prefix, the name, a blank, the value in double quotes as given (nothing escaped), a CR.
QByteArray setCommand(const QByteArray& prefix, const QByteArray& name, const QByteArray& value);

} // namespace core
