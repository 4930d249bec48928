#include "core/PropValue.h"

#include <QSet>

namespace core {

QByteArray memberList(const QList<QByteArray>& names)
{
    QByteArray list;
    for (const QByteArray& name : names)
        list += name + '\0';
    if (list.isEmpty())
        list = kNoMembers + '\0';
    return list + '\0';
}

QList<QByteArray> memberNames(const QByteArray& list)
{
    QList<QByteArray> names;
    QSet<QByteArray> seen;
    for (const QByteArray& name : list.split('\0')) {
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        names.append(name);
    }
    return names;
}

ReplyValue replyValue(const QByteArray& reply)
{
    const qsizetype caret = reply.indexOf('^');
    if (caret < 0)
        return {};
    // Walked by hand: lastIndexOf would take a start of -1 (a caret in first place) as "from the end".
    qsizetype quote = caret - 1;
    while (quote >= 0 && reply[quote] != '"')
        --quote;
    if (quote < 0)
        return {ReplyValue::Kind::NoQuote, {}};
    return {ReplyValue::Kind::Value, reply.mid(quote + 1, caret - quote - 1)};
}

QByteArray valueKey(const QByteArray& name)
{
    return name + "_val";
}

QByteArray valueQuery(const QByteArray& prefix, const QByteArray& name)
{
    return prefix + '"' + name + "\"\r";
}

QByteArray setCommand(const QByteArray& prefix, const QByteArray& name, const QByteArray& value)
{
    return prefix + name + " \"" + value + "\"\r";
}

} // namespace core
