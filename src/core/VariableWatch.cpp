/*
 * Turns the watched-variables text into the names one server section watches, then polls those
 * names one at a time through the session. Each answer's callback records the value and asks the
 * next name, so only one question is out at once. m_polling keeps polls from overlapping and is
 * cleared when the queue runs out or the session refuses a question.
 */
#include "core/VariableWatch.h"

#include "core/Bytes.h"
#include "core/PropValue.h"
#include "core/ServerSession.h"

namespace core {

QList<QByteArray> watchedVariablesFor(const QByteArray& text, const QByteArray& section)
{
    QList<QByteArray> names;
    QList<QByteArray> seen;
    for (const QByteArray& raw : text.split('\n')) {
        QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // A line with a colon counts only for the section named before it, compared without letter
        // case; a line without one counts for every section.
        const qsizetype colon = line.indexOf(':');
        if (colon >= 0) {
            if (line.left(colon).trimmed().compare(section, Qt::CaseInsensitive) != 0)
                continue;
            line = line.mid(colon + 1).trimmed();
        }
        // One word, as the server names a variable.
        if (line.isEmpty() || line.contains(' ') || line.contains('"') || seen.contains(line.toLower()))
            continue;
        seen.append(line.toLower());
        names.append(line);
    }
    return names;
}

VariableWatch::VariableWatch(ServerSession& session, QObject* parent) : QObject(parent), m_session(session) {}

void VariableWatch::poll()
{
    if (m_polling || m_names.isEmpty())
        return;
    m_polling = true;
    m_toAsk = m_names;
    askNext();
}

void VariableWatch::askNext()
{
    if (m_toAsk.isEmpty()) {
        m_polling = false;
        return;
    }
    const QByteArray name = m_toAsk.takeFirst();
    const bool asked = m_session.ask(
        valueQuery({}, name),
        [this, name](const AskedAnswers::Answer& answer) {
            // Harmless and background: a value not answered this time is read at the next poll.
            if (const std::optional<CvarAnswer> found = answer.answered ? cvarAnswer(answer.text, name) : std::nullopt) {
                const QByteArray key = name.toLower();
                const auto known = m_known.constFind(key);
                // The first value read for a name is only recorded: a change is told only against
                // an earlier read.
                if (known != m_known.cend() && *known != found->value)
                    emit changed(name, *known, found->value);
                m_known.insert(key, found->value);
            }
            askNext();
        },
        this, RequestPriority::Background, AskedAnswers::Audience::AskerOnly);
    // The poll ends here, so a later poll() can start again, and that poll refills m_toAsk from
    // m_names.
    if (!asked)
        m_polling = false;
}

} // namespace core
