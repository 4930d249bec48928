/*
 * Reads a server's map rotation and writes a new one, one rcon ask at a time through the session.
 * A read asks nextmap, then each variable that followRotation still needs, then g_autonextmap and
 * cvarlist, and only the cvarlist answer ends it with chainRead. m_generation ties every answer to
 * the read that asked for it, so a new read() makes callbacks from older reads do nothing. write()
 * and setNextMap() share the m_toSend queue, which sendNext walks one answered command at a time,
 * and m_writing turns away a second write while one runs.
 */
#include "core/RotationReader.h"

#include "core/Bytes.h"
#include "core/PropValue.h"
#include "core/ServerLists.h"
#include "core/ServerSession.h"
#include "core/SharedState.h"

namespace core {

namespace {

constexpr auto kAskerOnly = AskedAnswers::Audience::AskerOnly;

} // namespace

RotationReader::RotationReader(ServerSession& session, QObject* parent) : QObject(parent), m_session(session)
{
}

void RotationReader::read()
{
    // Callbacks from an earlier read capture the old number and return at once, so they cannot mix
    // their answers into this read's state.
    ++m_generation;
    m_reading = true;
    m_nextmap.reset();
    m_values.clear();
    m_chain = {};
    m_autoNextMap.reset();
    askValue(QByteArrayLiteral("nextmap"));
}

void RotationReader::askValue(const QByteArray& name)
{
    const int generation = m_generation;
    const auto failed = [this](const QString& why) {
        m_reading = false;
        emit readFailed(why);
    };
    const bool asked = m_session.ask(
        valueQuery({}, name),
        [this, name, generation, failed](const AskedAnswers::Answer& answer) {
            if (generation != m_generation)
                return;
            if (!answer.answered)
                return failed(tr("The server did not answer when asked for %1.").arg(toText(name)));
            std::optional<QByteArray> value;
            if (const std::optional<CvarAnswer> found = cvarAnswer(answer.text, name))
                value = found->value;
            else if (!unknownVariable(answer.text, name))
                return failed(tr("The server's answer for %1 is not a value: %2")
                        .arg(toText(name), toText(answer.text.left(200).trimmed())));
            // The first answer of a read is always nextmap, because m_nextmap was reset. Later
            // answers go to m_values under a lower-case name; a variable the server does not know
            // is stored as an empty optional.
            if (!m_nextmap)
                m_nextmap = value.value_or(QByteArray()); // a server without nextmap has no rotation
            else
                m_values.insert(name.toLower(), value);
            step();
        },
        this, RequestPriority::Admin, kAskerOnly);
    if (!asked)
        failed(tr("Too many requests wait for the server; try again."));
}

void RotationReader::step()
{
    // followRotation walks from nextmap through the values known so far. When it reaches a name
    // not yet asked, that one name is asked, and step runs again on its answer, so the chain is
    // read one variable per round trip.
    const RotationStep next = followRotation(*m_nextmap, m_values);
    if (next.missing)
        return askValue(*next.missing);
    m_chain = next.chain;
    askExtras();
}

void RotationReader::askExtras()
{
    const int generation = m_generation;
    m_session.ask(
        valueQuery({}, "g_autonextmap"),
        [this, generation](const AskedAnswers::Answer& answer) {
            if (generation != m_generation)
                return;
            const std::optional<CvarAnswer> found = answer.answered ? cvarAnswer(answer.text, "g_autonextmap") : std::nullopt;
            // No answer or no value leaves the optional empty. A value of "0" or blank after
            // trimming gives false; "1" or "2" gives true.
            if (found)
                m_autoNextMap = found->value.trimmed() != "0" && !found->value.trimmed().isEmpty();
        },
        this, RequestPriority::Admin, kAskerOnly);
    // chainRead waits for this answer, so reading() stays true until cvarlist has come back.
    m_session.ask(
        "cvarlist",
        [this, generation](const AskedAnswers::Answer& answer) {
            if (generation != m_generation)
                return;
            // The names are replaced, not merged, so a variable cleared since the last read no
            // longer counts as taken.
            m_taken.clear();
            for (const ListedVariable& variable : listedVariables(answer.text))
                if (!variable.value.isEmpty())
                    m_taken.insert(variable.name.toLower());
            m_reading = false;
            emit chainRead(m_chain);
        },
        this, RequestPriority::Admin, kAskerOnly);
}

void RotationReader::write(const RotationWrite& write)
{
    // A write that carries a problem is dropped without any signal.
    if (m_writing || !write.problem.isEmpty())
        return;
    m_writing = true;
    m_toSend = write.all();
    m_total = int(m_toSend.size());
    m_sent = 0;
    // The command at index sets.size() of write.all() counts as the one that moves nextmap. With
    // three sets, that is the fourth command.
    m_nextmapAt = int(write.sets.size());
    m_switched = false;
    sendNext();
}

QByteArray RotationReader::oneOffCommand(const QByteArray& map) const
{
    QByteArray resume;
    // The resume target is the first chain entry that names a variable. It is left empty unless
    // the chain is of Kind::Chain.
    if (m_chain.kind == RotationChain::Kind::Chain)
        for (const RotationEntry& entry : m_chain.entries)
            if (!entry.variable.isEmpty()) {
                resume = entry.variable;
                break;
            }
    return nextMapCommand(map, resume);
}

void RotationReader::setNextMap(const QByteArray& map)
{
    if (m_writing)
        return;
    m_writing = true;
    m_toSend = {oneOffCommand(map)};
    m_total = 1;
    m_sent = 0;
    // The single command is at index 0, so its answer alone sets m_switched.
    m_nextmapAt = 0;
    m_switched = false;
    sendNext();
}

void RotationReader::sendNext()
{
    // Once every command has been answered, written reports the full count. An empty queue ends at
    // once with written(0, 0, false).
    if (m_sent >= m_toSend.size()) {
        m_writing = false;
        emit written(m_sent, m_total, m_switched);
        return;
    }
    const QByteArray command = m_toSend[m_sent];
    const auto stop = [this] {
        m_writing = false;
        emit written(m_sent, m_total, m_switched);
    };
    // Each command waits for the answer of the one before: one that is not answered may not have been taken,
    // and nextmap must not move onto a chain that may lack a level.
    const bool asked = m_session.ask(
        command,
        [this, stop](const AskedAnswers::Answer& answer) {
            if (!answer.answered)
                return stop();
            // m_switched is set only once the nextmap command itself is answered. An earlier stop
            // leaves it false.
            if (m_sent == m_nextmapAt)
                m_switched = true;
            ++m_sent;
            sendNext();
        },
        this, RequestPriority::Admin, AskedAnswers::Audience::Everyone);
    // A command the session would not queue is reported by written, not by commandSent.
    if (!asked)
        return stop();
    emit commandSent(command);
}

} // namespace core
