#pragma once

#include <QByteArray>
#include <QList>

namespace core {

// The text a section with no key names yields as its only name.
inline const QByteArray kNoMembers = QByteArrayLiteral("empty");

// The key names of a group's section as the window keeps them: each name followed by a NUL, one more NUL
// after the last. No names gives the single name "empty".
QByteArray memberList(const QList<QByteArray>& names);
// The names of such a list, in order, each once; empty names (the closing NUL) are skipped.
QList<QByteArray> memberNames(const QByteArray& list);

// What a reply to a value query carries.
struct ReplyValue {
    enum class Kind {
        NoCaret, // no caret anywhere: no value, yet the variable is shown expanded
        NoQuote, // a caret with no double quote before it: the reply is ignored
        Value,   // `value` holds the text between that quote and the first caret (may be empty)
    };
    Kind kind = Kind::NoCaret;
    QByteArray value;
};

// The first caret of the reply and the nearest double quote before it enclose the value, so the server's
// `"g_gametype" is:"0^7" default:"0^7"` gives "0". Everything after the first caret is ignored.
ReplyValue replyValue(const QByteArray& reply);

// The key of a variable's value node: the name followed by "_val".
QByteArray valueKey(const QByteArray& name);

// The query for one variable: prefix, the name in double quotes, a carriage return.
QByteArray valueQuery(const QByteArray& prefix, const QByteArray& name);
// The set command: prefix, the name, a blank, the value in double quotes as given (nothing escaped), a CR.
QByteArray setCommand(const QByteArray& prefix, const QByteArray& name, const QByteArray& value);

} // namespace core
