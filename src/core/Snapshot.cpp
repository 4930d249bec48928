/*
 * Writes a server's variables as a config text the server can load, with a commented header, reads
 * such text back, and files it in a per-section folder under a UTC time name. snapshotText and
 * readSnapshot share the header prefixes and the `set` line form, and readSnapshot attaches a
 * latched comment only to the variable just before it. saveSnapshot and listSnapshots share
 * snapshotFolder, and listing parses only the first 1024 bytes of each file for its header.
 * VariablesReader fills its list through the session: one cvarlist, then, when asked, one value
 * query per latchable variable in sequence, ending in a single variablesRead signal.
 */
#include "core/Snapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "core/FilesFolder.h"
#include "core/PropValue.h"
#include "core/ServerLists.h"
#include "core/ServerSession.h"
#include "core/SharedState.h"
#include "core/TextFile.h"

namespace core {

namespace {

// Header line prefixes shared by snapshotText and readSnapshot: a change here also changes what
// files already written read back as.
const QByteArray kTitle = "// Quillmark snapshot";
const QByteArray kServer = "// server: ";
const QByteArray kTime = "// time: ";
const QByteArray kMap = "// map: ";
// Followed by the same `name "value"` form as a set line, so nameAndValue reads both.
const QByteArray kLatched = "// latched for the next map: set ";

// `name "value"` out of what follows "set ": the value between the first quote after the name and the last.
std::optional<std::pair<QByteArray, QByteArray>> nameAndValue(const QByteArray& rest)
{
    // A name must come before the first blank, so no blank, or a blank at the very start, gives
    // nothing. Example: `sv_hostname "a "b" c"` gives the name sv_hostname and the value `a "b"
    // c`, because the value ends at the line's last quote.
    const qsizetype blank = rest.indexOf(' ');
    if (blank <= 0)
        return std::nullopt;
    const qsizetype open = rest.indexOf('"', blank);
    const qsizetype close = rest.lastIndexOf('"');
    if (open < 0 || close <= open)
        return std::nullopt;
    return std::pair{rest.left(blank), rest.mid(open + 1, close - open - 1)};
}

// A section names a folder: no separator, and not a way up.
QString folderName(const QByteArray& section)
{
    // Both kinds of slash become '_', so `a/b` makes `a_b`. An empty name, `.` and `..` get a
    // leading '_' (for example `_..`), so the folder always stays one level inside snapshots/.
    QString name = QString::fromLatin1(section);
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("_") + name;
    return name;
}

} // namespace

bool isSecretVariable(const QByteArray& name)
{
    return name.compare("rconpassword", Qt::CaseInsensitive) == 0
        || name.compare("sv_privatePassword", Qt::CaseInsensitive) == 0;
}

QByteArray snapshotText(const SnapshotHeader& header, const QList<ServerVariable>& variables)
{
    QByteArray text = kTitle + '\n';
    text += kServer + header.server + '\n';
    // ISO 8601 in UTC, so the ISO parse in readSnapshot gives back the same instant.
    text += kTime + header.time.toUTC().toString(Qt::ISODate).toLatin1() + '\n';
    text += kMap + header.map + '\n';
    text += "// Loadable as a config (exec); the rcon and private-slot passwords are left out.\n";
    for (const ServerVariable& variable : variables) {
        // A secret variable is dropped whole: neither its set line nor its latched line is
        // written.
        if (isSecretVariable(variable.name))
            continue;
        text += "set " + variable.name + " \"" + variable.value + "\"\n";
        // The latched line comes straight after its own set line; readSnapshot relies on that
        // order.
        if (variable.latched)
            text += kLatched + variable.name + " \"" + *variable.latched + "\"\n";
    }
    return text;
}

Snapshot readSnapshot(const QByteArray& text)
{
    Snapshot snapshot;
    for (QByteArray line : text.split('\n')) {
        // Lines are split on LF only, so a CR left by a CRLF editor is cut off before the prefixes
        // are compared.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith(kServer)) {
            snapshot.header.server = line.mid(kServer.size());
        } else if (line.startsWith(kTime)) {
            snapshot.header.time = QDateTime::fromString(QString::fromLatin1(line.mid(kTime.size())), Qt::ISODate);
        } else if (line.startsWith(kMap)) {
            snapshot.header.map = line.mid(kMap.size());
        } else if (line.startsWith(kLatched)) {
            const auto found = nameAndValue(line.mid(kLatched.size()));
            // A latched line whose name differs from the last set line's, or one that comes before
            // any set line, is dropped.
            if (found && !snapshot.variables.isEmpty() && snapshot.variables.last().name == found->first)
                snapshot.variables.last().latched = found->second;
        } else if (line.startsWith("set ")) {
            // The file holds no flags, so variables read back have empty flags.
            if (const auto found = nameAndValue(line.mid(4)))
                snapshot.variables.append(ServerVariable{found->first, found->second, {}, std::nullopt});
        }
    }
    return snapshot;
}

QString snapshotFolder(const QString& programFolder, const QByteArray& section)
{
    return QDir(programFolder).filePath(QStringLiteral("snapshots/") + folderName(section));
}

QString snapshotFileName(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) + QStringLiteral(".cfg");
}

bool saveSnapshot(const QString& programFolder, const QByteArray& section, const QDateTime& time, const QByteArray& text,
    QString* file, QString* error)
{
    const QString folder = snapshotFolder(programFolder, section);
    if (!makeOwnFolder(folder)) {
        if (error)
            *error = QStringLiteral("cannot make the folder %1").arg(QDir::toNativeSeparators(folder));
        return false;
    }
    // Two snapshots in one second keep both.
    QString path = QDir(folder).filePath(snapshotFileName(time));
    // In the same second, a second file becomes NAME_2.cfg, then _3, and so on up to _99.
    for (int n = 2; QFileInfo::exists(path) && n < 100; ++n)
        path = QDir(folder).filePath(snapshotFileName(time).chopped(4) + QStringLiteral("_%1.cfg").arg(n));
    if (file)
        *file = path;
    return replaceFile(path, text, error, Fallback::None, Access::OwnerOnly);
}

QList<SnapshotFile> listSnapshots(const QString& programFolder, const QByteArray& section)
{
    QList<SnapshotFile> files;
    const QDir folder(snapshotFolder(programFolder, section));
    // The names are UTC timestamps, so a reversed name sort puts the newest first. '_' sorts after
    // '.', so the _2 file of a second comes before the plain one.
    for (const QString& name : folder.entryList({QStringLiteral("*.cfg")}, QDir::Files, QDir::Name | QDir::Reversed)) {
        QFile file(folder.filePath(name));
        // A file that cannot be opened is passed over, and the rest are still listed.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The header is at the top: a few hundred bytes tell it.
        SnapshotFile entry{file.fileName(), readSnapshot(file.read(1024)).header};
        files.append(entry);
    }
    return files;
}

VariablesReader::VariablesReader(ServerSession& session, QObject* parent) : QObject(parent), m_session(session) {}

void VariablesReader::read(bool askLatched)
{
    // Each read takes a new generation. Callbacks from an earlier read see the mismatch and
    // return, so a second read() discards the first one's pending answers.
    const int generation = ++m_generation;
    m_reading = true;
    m_variables.clear();
    m_latchable.clear();
    const bool asked = m_session.ask(
        "cvarlist",
        [this, generation, askLatched](const AskedAnswers::Answer& answer) {
            if (generation != m_generation)
                return;
            // An unanswered request and an answer that parses to no variables both end the read
            // with ok false and an empty list.
            const QList<ListedVariable> listed = answer.answered ? listedVariables(answer.text) : QList<ListedVariable>();
            if (listed.isEmpty()) {
                m_reading = false;
                emit variablesRead(false,
                    answer.answered ? tr("The server's answer is not a list of variables: %1")
                                          .arg(toText(answer.text.trimmed().left(200)))
                                    : tr("The server did not answer cvarlist."),
                    {});
                return;
            }
            for (const ListedVariable& variable : listed) {
                // m_latchable holds indices into m_variables. Each is taken before the append, so
                // it points at the variable added next.
                if (askLatched && variable.latchable())
                    m_latchable.append(m_variables.size());
                m_variables.append(ServerVariable{variable.name, variable.value, variable.flags, std::nullopt});
            }
            askNextLatched();
        },
        this, RequestPriority::Admin, AskedAnswers::Audience::AskerOnly);
    // ask returning false means the request was not queued, so the reader stops at once with ok
    // false.
    if (!asked) {
        m_reading = false;
        emit variablesRead(false, tr("Too many requests wait for the server; try again."), {});
    }
}

void VariablesReader::askNextLatched()
{
    // One at a time, each when the one before is answered.
    if (m_latchable.isEmpty())
        return finish();
    const qsizetype index = m_latchable.takeFirst();
    const QByteArray name = m_variables[index].name;
    const int generation = m_generation;
    const bool asked = m_session.ask(
        valueQuery({}, name),
        [this, generation, index, name](const AskedAnswers::Answer& answer) {
            if (generation != m_generation)
                return;
            // The single answer replaces the cvarlist value. A latched value is kept only when it
            // differs from the value in force.
            if (const std::optional<CvarAnswer> found = answer.answered ? cvarAnswer(answer.text, name) : std::nullopt) {
                m_variables[index].value = found->value;
                if (found->latched && *found->latched != found->value)
                    m_variables[index].latched = found->latched;
            }
            // Goes on to the next latchable variable whether or not this answer was usable.
            askNextLatched();
        },
        this, RequestPriority::Admin, AskedAnswers::Audience::AskerOnly);
    // A follow-up that is not queued ends the read with ok true and the values gathered so far.
    if (!asked)
        finish();
}

void VariablesReader::finish()
{
    m_reading = false;
    // m_reading is cleared before the emit, so a slot may call read() again.
    emit variablesRead(true, {}, m_variables);
}

} // namespace core
