/*
 * Carries out one command-line run: it finds the settings folder, picks the servers, gets a
 * password, sends each command or the status query to every chosen server at once, and prints what
 * came back. exec sets the order: folder, commands, shared pacing, server list, targets,
 * confirmation, password. It then starts every Target and runs a local event loop, which ends when
 * finish has moved every Target out of Waiting or when the deadline fires. Listed servers use the
 * directory's runtimes, while other servers get a runtime of their own. askNext sends each
 * Target's commands one after another; in the interactive mode a LineEditor feeds typed lines into
 * the same chain. report prints the results and picks the exit status.
 */
#include "cli/CliRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

#include "cli/CliOutput.h"
#include "cli/LineEditor.h"
#include "core/ColourCodes.h"
#include "core/ConnectionState.h"
#include "core/ConsoleCommand.h"
#include "core/FilesFolder.h"
#include "core/Ini.h"
#include "core/RequestPacer.h"
#include "core/SendToMany.h"
#include "core/ServerDirectory.h"
#include "core/ServerRuntime.h"
#include "core/SharedState.h"
#include "core/TaskSchedule.h"

namespace cli {

namespace {

// Used when an address given with -s has no port.
constexpr int kDefaultPort = 27960;
// How the console log tells the command line's commands from those typed in the window.
constexpr const char* kLogMark = "  (from the command line)";
// The interactive mode's typed lines, apart from the window's (history.txt): another program's Up keys.
constexpr const char* kHistoryFile = "cli-history.txt";

// Messages go to standard error, so standard output holds only answers or JSON.
void say(const QString& message)
{
    std::fprintf(stderr, "quillmark-cli: %s\n", message.toLocal8Bit().constData());
}

// Writes the bytes unchanged, with no conversion.
void writeOut(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

bool isTerminal(int fd)
{
    return ::isatty(fd) == 1;
}

// The terminal's settings while echo is off, put back should the run be interrupted at the prompt.
termios g_savedTerminal{};

// Puts the terminal back, restores the signal's default action and raises it again, so the process
// still ends with that signal's status.
void restoreTerminalAndEnd(int signal)
{
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A line typed on the terminal without echo; nothing when standard input is no terminal or nothing was typed.
std::optional<QByteArray> promptPassword(const QString& forWhom)
{
    // Without a terminal nobody can type a password.
    if (!isTerminal(STDIN_FILENO))
        return std::nullopt;
    std::fprintf(stderr, "rcon password for %s: ", forWhom.toLocal8Bit().constData());
    std::fflush(stderr);
    termios old{};
    // If the settings cannot be read, a line is still read, but echo stays on and no handlers are
    // set.
    const bool hidden = ::tcgetattr(STDIN_FILENO, &old) == 0;
    using Handler = void (*)(int);
    Handler oldInt = SIG_DFL;
    Handler oldTerm = SIG_DFL;
    if (hidden) {
        // Saved, and the handlers set, before echo goes off, so an interrupt after tcsetattr
        // always finds settings to put back.
        g_savedTerminal = old;
        oldInt = std::signal(SIGINT, restoreTerminalAndEnd);
        oldTerm = std::signal(SIGTERM, restoreTerminalAndEnd);
        termios quiet = old;
        // Echo is off but ECHONL is on, so pressing Enter still moves to a new line.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    char c = 0;
    // Reads one byte at a time, so nothing past the line end is taken from standard input. The
    // loop stops at end of input, at a line feed or at 4096 bytes.
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n' && line.size() < 4096)
        line.append(c);
    // The settings and the previous handlers are restored whether or not anything was typed.
    if (hidden) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        std::signal(SIGINT, oldInt);
        std::signal(SIGTERM, oldTerm);
    }
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return std::nullopt;
    return core::toBytes(QString::fromLocal8Bit(line));
}

// A yes on the terminal, to a question on standard error.
bool askYes(const QString& question)
{
    // Only "y" or "yes", in any case and after trimming, counts as yes; end of input or anything
    // else is a no.
    std::fprintf(stderr, "%s [y/N] ", question.toLocal8Bit().constData());
    std::fflush(stderr);
    QByteArray line;
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n' && line.size() < 64)
        line.append(c);
    line = line.trimmed().toLower();
    return line == "y" || line == "yes";
}

// host, host:port, [v6]:port or a bare IPv6 address; false when it is none of them.
bool readAddress(const QString& text, QByteArray* host, int* port)
{
    // "[::1]:27961" gives host "::1" and port 27961. "example.org" gets port 27960. A bare "::1"
    // has more than one colon, so it is all host with the default port.
    QString h = text;
    QString p;
    if (h.startsWith(QLatin1Char('['))) {
        const qsizetype close = h.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        p = h.mid(close + 1);
        h = h.mid(1, close - 1);
        // "[::1]x" is refused; "[::1]:" leaves an empty port, which means the default.
        if (!p.isEmpty() && !p.startsWith(QLatin1Char(':')))
            return false;
        p = p.mid(1);
    } else if (h.count(QLatin1Char(':')) == 1) {
        p = h.section(QLatin1Char(':'), 1);
        h = h.section(QLatin1Char(':'), 0, 0);
    }
    if (h.isEmpty())
        return false;
    // Only ASCII letters and digits, '.', '-', ':' and '_' are allowed, so "a b" or "é.org" is
    // refused.
    for (const QChar c : h)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-')
            && c != QLatin1Char(':') && c != QLatin1Char('_'))
            return false;
    *port = kDefaultPort;
    if (!p.isEmpty()) {
        bool ok = false;
        *port = p.toInt(&ok);
        // "host:abc", "host:0" and "host:70000" are all refused.
        if (!ok || *port < 1 || *port > 65535)
            return false;
    }
    *host = h.toLatin1();
    return true;
}

// The name without colour codes, or "host:port" when that leaves nothing.
QString shownName(const core::ServerEntry& entry)
{
    const QString name = QString::fromLatin1(core::stripColourCodes(entry.name)).trimmed();
    if (!name.isEmpty())
        return name;
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(entry.host)).arg(entry.port);
}

bool hasAddress(const core::ServerEntry& entry)
{
    // kMissingValue marks a host that was never set.
    return !entry.host.isEmpty() && entry.host != core::kMissingValue && entry.port >= 1 && entry.port <= 65535;
}

} // namespace

Run::Run(Options options, QObject* parent) : QObject(parent), m_options(std::move(options))
{
}

Run::~Run()
{
    m_editor.reset();
    // The runtimes, whose asks point at the targets, go first.
    m_directory.reset();
    // Only Targets named by an address that no listed server has own a runtime.
    for (auto& target : m_targets) {
        if (!target->ownRuntime)
            continue;
        target->ownRuntime.reset();
        // A server named on the command line has no schedule or player list of its own to keep: the empty
        // folders its runtime made for them go (its console log stays).
        const QString files = core::serverFilesFolder(m_folder, target->entry.section);
        // rmdir removes only empty folders, so a folder holding anything stays. The parent
        // "servers" folder goes too only when it did not exist before the run.
        if (QDir().rmdir(files) && !m_hadServersFolder)
            QDir().rmdir(QFileInfo(files).path());
    }
}

int Run::fail(const QString& message)
{
    say(message);
    // Every failure before sending ends with the usage status.
    return kUsage;
}

// Returns an empty path on failure. `error` is set only for a bad --config-dir.
QString Run::chooseFolder(QString* error) const
{
    if (!m_options.configDir.isEmpty()) {
        const QFileInfo dir(m_options.configDir);
        if (!dir.isDir()) {
            *error = QStringLiteral("--config-dir %1 is no folder").arg(m_options.configDir);
            return {};
        }
        // Absolute, so the paths built from it do not depend on the current directory.
        return dir.absoluteFilePath();
    }
    // The window program's rule: beside the executable when a console.ini lies there, else the user's folder.
    const QString folder = core::filesFolder(
        QCoreApplication::applicationDirPath(), QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    core::makeOwnFolder(folder);
    return folder;
}

// Every command is checked and reported before any decision, so all problem lines are listed at
// once. One line that the server would read otherwise stops them all unless --force is given.
bool Run::readCommands(QString* error)
{
    QStringList texts;
    if (m_options.commandsFromStdin) {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            *error = QStringLiteral("standard input cannot be read");
            return false;
        }
        texts = commandLines(QString::fromLocal8Bit(in.readAll()));
        if (texts.isEmpty()) {
            *error = QStringLiteral("no command on standard input");
            return false;
        }
    } else {
        // The words are joined with single spaces, so the shell's quoting is lost: the words "say"
        // and "a  b" give "say a  b".
        texts.append(m_options.words.join(QLatin1Char(' ')));
    }
    bool held = false;
    for (const QString& text : texts) {
        const QByteArray command = core::toBytes(text);
        const core::ServerReading reading = core::howServerReads(command);
        if (reading.changed()) {
            say(QStringLiteral("the server would read \"%1\" as \"%2\" (%3)%4")
                    .arg(QString::fromLatin1(core::withPasswordHidden(command)),
                        QString::fromLatin1(core::withPasswordHidden(reading.asRead)),
                        reading.changes.join(QStringLiteral("; ")),
                        m_options.force ? QStringLiteral("; sent anyway (--force)") : QString()));
            held = held || !m_options.force;
        }
        m_commands.append(command);
    }
    if (held) {
        *error = QStringLiteral("nothing sent: give --force to send it as it is");
        return false;
    }
    return true;
}

// A -s value is looked up in this order: section name (any case), then the name without colour
// codes, then an address matching a listed server, then a new unlisted entry. `add` drops
// duplicates by section, so "-s a -s a" sends only once.
bool Run::resolveTargets(QString* error)
{
    const QList<core::ServerEntry>& list = m_directory->servers().servers();
    auto add = [this](const core::ServerEntry& entry, bool listed) {
        for (const auto& target : m_targets)
            if (target->entry.section == entry.section)
                return;
        auto target = std::make_unique<Target>();
        target->entry = entry;
        target->listed = listed;
        target->name = shownName(entry);
        m_targets.push_back(std::move(target));
    };
    if (m_options.all) {
        for (const core::ServerEntry& entry : list)
            if (hasAddress(entry))
                add(entry, true);
        if (m_targets.empty()) {
            *error = QStringLiteral("the list in %1 holds no server with an address").arg(m_folder);
            return false;
        }
        return true;
    }
    if (m_options.servers.isEmpty()) {
        // With no -s and no --all, the first entry is used, and it must have an address.
        if (list.isEmpty() || !hasAddress(list.first())) {
            *error = QStringLiteral("no server is set up in %1 (console.ini's [server]); name one with -s host[:port]")
                         .arg(m_folder);
            return false;
        }
        add(list.first(), true);
        return true;
    }
    for (const QString& wanted : m_options.servers) {
        const QString key = wanted.trimmed();
        const core::ServerEntry* found = nullptr;
        for (const core::ServerEntry& entry : list)
            if (QString::fromLatin1(entry.section).compare(key, Qt::CaseInsensitive) == 0)
                found = &entry;
        // Names are compared only when no section matched.
        for (const core::ServerEntry& entry : list)
            if (!found && !entry.name.isEmpty()
                && QString::fromLatin1(core::stripColourCodes(entry.name)).trimmed().compare(key, Qt::CaseInsensitive)
                    == 0)
                found = &entry;
        QByteArray host;
        int port = 0;
        if (!found && readAddress(key, &host, &port)) {
            // A server of the list by its address keeps its own password and log.
            for (const core::ServerEntry& entry : list)
                if (!found && entry.host.compare(host, Qt::CaseInsensitive) == 0 && entry.port == port)
                    found = &entry;
            if (!found) {
                core::ServerEntry entry;
                entry.section = "command line " + host + ' ' + QByteArray::number(port);
                entry.host = host;
                entry.port = port;
                add(entry, false);
                continue;
            }
        }
        if (!found) {
            *error = QStringLiteral("no server \"%1\" in the list, and it is no host[:port]").arg(wanted);
            return false;
        }
        // Found by name or section, but the entry has no usable host or port.
        if (!hasAddress(*found)) {
            *error = QStringLiteral("the server \"%1\" has no address set").arg(wanted);
            return false;
        }
        add(*found, true);
    }
    return true;
}

// An empty result with `error` empty means no password was given, and each server then falls back
// to its kept password or a prompt. An empty result with `error` set is a failure. An empty
// environment variable counts as unset.
std::optional<QByteArray> Run::givenPassword(QString* error) const
{
    const QString fromEnvironment = qEnvironmentVariable("QUILLMARK_RCON_PASSWORD");
    if (!fromEnvironment.isEmpty())
        return core::toBytes(fromEnvironment);
    if (m_options.passwordFile.isEmpty())
        return std::nullopt;
    QFile file(m_options.passwordFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the password file %1 cannot be read: %2").arg(file.fileName(), file.errorString());
        return std::nullopt;
    }
    // Only the first line is read, up to 4096 bytes; its LF or CR LF end is removed.
    QByteArray line = file.readLine(4096);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty()) {
        *error = QStringLiteral("the password file %1 holds no password on its first line").arg(file.fileName());
        return std::nullopt;
    }
    // Only a warning: the password is still used.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        say(QStringLiteral("warning: others may read the password file %1 (chmod 600 it)").arg(file.fileName()));
    return core::toBytes(QString::fromLocal8Bit(line));
}

bool Run::confirmChanges(QString* error)
{
    // A single server, or --yes, needs no confirmation.
    if (m_targets.size() < 2 || m_options.yes)
        return true;
    QByteArray changing;
    for (const QByteArray& command : std::as_const(m_commands))
        if (core::changesServer(command)) {
            changing = command;
            break;
        }
    if (changing.isNull())
        return true;
    const QString shown = QString::fromLatin1(core::withPasswordHidden(changing));
    // Asks only when the commands are not coming from standard input and both standard input and
    // standard error are terminals; otherwise it refuses with a hint about --yes.
    if (!m_options.commandsFromStdin && isTerminal(STDIN_FILENO) && isTerminal(STDERR_FILENO)) {
        if (askYes(QStringLiteral("\"%1\" changes the servers. Send it to all %2?").arg(shown).arg(m_targets.size())))
            return true;
        *error = QStringLiteral("nothing sent");
        return false;
    }
    *error = QStringLiteral("\"%1\" changes the servers and would go to %2 of them: give --yes to send it")
                 .arg(shown)
                 .arg(m_targets.size());
    return false;
}

int Run::exec()
{
    QString error;
    m_folder = chooseFolder(&error);
    if (m_folder.isEmpty())
        return fail(error);
    // The query, the interactive mode and the listing need no commands read in advance.
    if (!m_options.query && !m_options.interactive && !m_options.listServers && !readCommands(&error))
        return fail(error);
    // The window program may run on this folder too: together they keep within each server's allowance.
    core::RequestPacers::instance().shareWithFolder(m_folder);
    // Noted before any runtime is made: the destructor removes the servers folder only when it was
    // absent here.
    m_hadServersFolder = QFileInfo::exists(QDir(m_folder).filePath(QStringLiteral("servers")));
    m_directory = std::make_unique<core::ServerDirectory>(m_folder);
    m_directory->load();
    // A problem with the list is reported but does not stop the run.
    if (const QString problem = m_directory->servers().problem(); !problem.isEmpty())
        say(problem);
    if (m_options.listServers) {
        // What -s takes: the name, or the section of a server without one.
        for (const core::ServerEntry& entry : m_directory->servers().servers()) {
            if (!hasAddress(entry))
                continue;
            const QByteArray name = core::stripColourCodes(entry.name).trimmed();
            writeOut((name.isEmpty() ? entry.section : name) + '\n');
        }
        std::fflush(stdout);
        return kAllAnswered;
    }
    if (!resolveTargets(&error))
        return fail(error);
    // --all or several -s with no command are refused.
    if (m_options.interactive && m_targets.size() != 1)
        return fail(QStringLiteral("the interactive mode talks to one server: give one -s, or a command"));
    // The status query needs no password.
    if (!m_options.query) {
        if (!confirmChanges(&error))
            return fail(error);
        // `error` is set only on a real failure; an empty result without an error leaves the
        // password to be found for each server.
        m_password = givenPassword(&error);
        if (!error.isEmpty())
            return fail(error);
    }
    // --raw always turns colours off. With auto, colours are on only when standard output is a
    // terminal.
    m_colours = !m_options.raw
        && (m_options.colour == Options::Colour::Always
            || (m_options.colour == Options::Colour::Auto && isTerminal(STDOUT_FILENO)));

    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &Run::timedOut);
    // Typing has no time limit: each answer is bounded by the session's own answer time.
    if (!m_options.interactive)
        m_deadline.start(int(m_options.timeoutSeconds * 1000));
    // Some targets may finish at once, for example with no password.
    for (auto& target : m_targets) {
        if (m_options.query)
            startQuery(*target);
        else
            startRcon(*target);
    }
    // A quit() called before exec() is lost, so the loop is entered only while some target still
    // waits; otherwise it would never end.
    bool waiting = false;
    for (const auto& target : m_targets)
        waiting = waiting || target->state == State::Waiting;
    if (waiting)
        m_loop.exec();
    return report();
}

void Run::startRcon(Target& target)
{
    // A listed server's runtime comes from the directory through a callback, which may run later.
    if (target.listed) {
        m_directory->openRuntime(target.entry.section,
            [this, &target](core::ServerRuntime* runtime, bool missing) { runtimeReady(target, runtime, missing); });
        return;
    }
    // The given password comes first, then a prompt.
    std::optional<QByteArray> password = m_password;
    if (!password)
        password = prompted(target.name);
    if (!password) {
        finish(
            target, State::NotSent, QStringLiteral("no password (set QUILLMARK_RCON_PASSWORD or use --password-file)"));
        return;
    }
    target.ownRuntime = std::make_unique<core::ServerRuntime>(target.entry, m_folder);
    target.runtime = target.ownRuntime.get();
    // Its scheduled messages and timed tasks are the window program's to send, not this run's.
    target.runtime->messTimer().stop();
    target.runtime->tasks().timer().stop();
    // Connects with this entry and password, then starts watching the link.
    target.runtime->connectTo(target.entry, *password);
    watchLink(target);
}

std::optional<QByteArray> Run::prompted(const QString& forWhom)
{
    std::optional<QByteArray> typed = promptPassword(forWhom);
    // The time-out is the servers', not the typist's: it starts again once the password is in.
    if (m_deadline.isActive())
        m_deadline.start();
    return typed;
}

void Run::runtimeReady(Target& target, core::ServerRuntime* runtime, bool passwordMissing)
{
    // The deadline may already have finished this target while the runtime was being opened.
    if (target.state != State::Waiting)
        return;
    if (!runtime) {
        finish(target, State::NotSent, QStringLiteral("the server is no longer in the list"));
        return;
    }
    target.runtime = runtime;
    // Its scheduled messages and timed tasks are the window program's to send, not this run's.
    runtime->messTimer().stop();
    runtime->tasks().timer().stop();
    // A given password replaces the kept one, both in the runtime's state and in its session.
    if (m_password) {
        runtime->state().serverAddr.password = *m_password;
        runtime->session().setPassword(*m_password);
        runtime->session().setPasswordMissing(false);
    } else {
        // A password the directory reports as missing, or one set to kMissingValue, counts as
        // none, and a prompt follows.
        QByteArray kept = passwordMissing ? QByteArray() : runtime->state().serverAddr.password;
        if (kept == core::kMissingValue)
            kept.clear();
        if (kept.isEmpty()) {
            const std::optional<QByteArray> typed = prompted(target.name);
            if (!typed) {
                finish(target, State::NotSent,
                    QStringLiteral("no password (set QUILLMARK_RCON_PASSWORD, use --password-file, or keep one in "
                                   "the program's settings)"));
                return;
            }
            runtime->state().serverAddr.password = *typed;
            runtime->session().setPassword(*typed);
            runtime->session().setPasswordMissing(false);
        }
    }
    watchLink(target);
}

// The lambdas hold `target` by reference: each Target lives in its own unique_ptr in m_targets for
// the whole run, so the reference stays valid.
void Run::watchLink(Target& target)
{
    core::ServerSession& session = target.runtime->session();
    // Noted here and checked when the answer arrives.
    connect(&session, &core::ServerSession::passwordRefused, this, [&target] { target.refused = true; });
    connect(&session, &core::ServerSession::requestRefused, this,
        [this, &target](const QByteArray&, const QString& reason) {
            if (m_options.interactive)
                say(reason);
            else if (target.state == State::Waiting)
                finish(target, State::NoAnswer, reason);
        });
    // The system refused what left (nothing listens at the port, no route): no answer will come. Typing goes
    // on: the server may be back for the next line.
    connect(&session, &core::ServerSession::unreachable, this, [this, &target](const QString& reason) {
        if (m_options.interactive)
            say(reason);
        else if (target.state == State::Waiting)
            finish(target, State::NoAnswer, reason);
    });
    // A failure to open ends the target even in the interactive mode.
    connect(&session, &core::ServerSession::openFailed, this, [this, &target](const QString& reason) {
        if (target.state == State::Waiting)
            finish(target, State::NoAnswer, reason);
    });
    connect(&session, &core::ServerSession::opened, this, [this, &target] {
        // The command chain starts only once, whether the link was already open below or opens
        // later.
        if (!std::exchange(target.started, true))
            askNext(target);
    });
    // A runtime shared with the directory may already be connected.
    if (session.link().isOpen()) {
        target.started = true;
        askNext(target);
    } else if (!session.openFailure().isEmpty()) {
        finish(target, State::NoAnswer, session.openFailure());
    }
}

void Run::askNext(Target& target)
{
    if (target.state != State::Waiting)
        return;
    // Once every command has been sent, the interactive mode reads the next line and any other
    // mode ends as Answered.
    if (target.next >= m_commands.size()) {
        if (m_options.interactive)
            readLines(target);
        else
            finish(target, State::Answered);
        return;
    }
    // Commands go one at a time; `next` is this target's own position in the shared m_commands.
    const QByteArray command = m_commands[target.next++];
    // Logged with the password hidden, and marked as coming from the command line.
    target.runtime->logCommand(core::withPasswordHidden(command) + kLogMark);
    const bool queued = target.runtime->session().ask(
        command,
        [this, &target, command](const core::AskedAnswers::Answer& answer) {
            if (target.state != State::Waiting)
                return;
            // A refusal ends the target whatever comes next: with three commands, a refused first
            // one means the other two are never sent.
            if (target.refused || core::isPasswordRefusal(answer.text)) {
                // Each wrong password uses up the allowance the server shares among its admins: no more.
                finish(target, State::Refused, QStringLiteral("the server refused the password"));
                return;
            }
            const QString shownCommand = QString::fromLatin1(core::withPasswordHidden(command));
            // Outside the interactive mode, a command with no answer ends the target, and the
            // commands after it are never sent.
            if (!answer.answered) {
                // Typing goes on: the server may answer the next line.
                if (!m_options.interactive) {
                    finish(target, State::NoAnswer, QStringLiteral("no answer to \"%1\"").arg(shownCommand));
                    return;
                }
                say(QStringLiteral("no answer to \"%1\"").arg(shownCommand));
            } else {
                if (answer.cut)
                    say(QStringLiteral("%1: the answer to \"%2\" was cut at %3 bytes")
                            .arg(target.name, shownCommand)
                            .arg(answer.text.size()));
                // The interactive mode prints each answer at once; otherwise answers are kept for
                // report.
                if (m_options.interactive)
                    printAnswer(answer.text);
                else
                    target.answers.append({command, answer.text});
            }
            // The next command once this ask has ended, not from within its ending.
            QMetaObject::invokeMethod(
                this, [this, &target] { askNext(target); }, Qt::QueuedConnection);
        },
        this, core::RequestPriority::Admin, core::AskedAnswers::Audience::Everyone);
    // The ask could not be queued, so no answer will come.
    if (!queued)
        finish(target, State::NoAnswer, QStringLiteral("the link to the server is not open"));
}

void Run::readLines(Target& target)
{
    // The editor is made once; each later call asks it for the next line.
    if (m_editor) {
        m_editor->next();
        return;
    }
    // A QPointer, because the runtime may be gone by the time Tab is pressed; completion then gets
    // no names.
    const QPointer<core::ServerRuntime> runtime = target.runtime;
    // The server's names are asked the first time Tab is pressed (through the pacer, once), not before: a
    // session that never completes a word costs the server nothing.
    auto askNames = [runtime](std::function<void(const QList<QByteArray>&)> done) {
        if (runtime)
            runtime->withCompletionNames(std::move(done));
        else
            done({});
    };
    // The prompt is "name> ". The timeout is passed in milliseconds, as for the deadline.
    m_editor = std::make_unique<LineEditor>(QDir(m_folder).filePath(QLatin1String(kHistoryFile)),
        (target.name + QStringLiteral("> ")).toLocal8Bit(), askNames, int(m_options.timeoutSeconds * 1000));
    connect(m_editor.get(), &LineEditor::lineEntered, this,
        [this, &target](const QByteArray& typed) { lineTyped(target, typed); });
    connect(m_editor.get(), &LineEditor::inputEnded, this, [this, &target] {
        // Ctrl+D leaves the cursor after the prompt: the shell's own starts on a line of its own.
        std::fputc('\n', stdout);
        std::fflush(stdout);
        // Ctrl+D ends as Answered, so the run exits with status 0.
        finish(target, State::Answered);
    });
    m_editor->start();
}

void Run::lineTyped(Target& target, const QByteArray& typed)
{
    if (target.state != State::Waiting)
        return;
    // A quit line such as ":q" ends the session as Answered.
    if (LineEditor::isQuitLine(typed)) {
        finish(target, State::Answered);
        return;
    }
    // Blanks after the last word mean nothing to the server; completion leaves one there.
    QString text = QString::fromLocal8Bit(typed);
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    // A blank line sends nothing and the prompt comes back.
    if (text.trimmed().isEmpty()) {
        m_editor->next();
        return;
    }
    const QByteArray command = core::toBytes(text);
    const core::ServerReading reading = core::howServerReads(command);
    if (reading.changed()) {
        say(QStringLiteral("the server would read \"%1\" as \"%2\" (%3)%4")
                .arg(QString::fromLatin1(core::withPasswordHidden(command)),
                    QString::fromLatin1(core::withPasswordHidden(reading.asRead)),
                    reading.changes.join(QStringLiteral("; ")),
                    m_options.force ? QStringLiteral("; sent anyway (--force)")
                                    : QStringLiteral("; not sent (start with --force to send such lines)")));
        // Without --force the line is dropped and typing goes on.
        if (!m_options.force) {
            m_editor->next();
            return;
        }
    }
    // Appended to the shared list, so askNext picks it up through the target's `next` index.
    m_commands.append(command);
    askNext(target);
}

void Run::printAnswer(const QByteArray& text) const
{
    // Raw output keeps the bytes as received and adds no line end; otherwise a final line end is
    // added.
    QByteArray out = m_options.raw ? text : terminalText(text, m_colours);
    if (!out.isEmpty() && !out.endsWith('\n') && !m_options.raw)
        out += '\n';
    writeOut(out);
    std::fflush(stdout);
}

void Run::startQuery(Target& target)
{
    // Its own poller, so its first query goes at once; asked again each second until the time-out, in case a
    // datagram was lost.
    target.poller = std::make_unique<core::ServerPoller>(core::pacedGate());
    // Asks once a second until the target finishes or the deadline fires.
    target.poller->setIntervalMs(1000);
    target.poller->setServers({{target.entry.section, target.entry.host, target.entry.port}});
    connect(target.poller.get(), &core::ServerPoller::serverChanged, this, [this, &target] {
        if (target.state != State::Waiting)
            return;
        const core::ServerPoller::ServerState polled = target.poller->state(target.entry.section);
        // Only an answer (Up) or an unknown host finishes the target; any other state keeps it
        // waiting until the deadline.
        if (polled.state == core::ServerPoller::State::Up) {
            target.status = polled.status;
            target.pingMs = polled.pingMs;
            finish(target, State::Answered);
        } else if (polled.state == core::ServerPoller::State::UnknownHost) {
            finish(target, State::NoAnswer, polled.problem);
        }
    });
    target.poller->start();
}

void Run::finish(Target& target, State state, const QString& reason)
{
    // The reading thread waits for its last line to be dealt with: it ends here, the terminal restored.
    if (m_editor)
        m_editor->stop();
    target.state = state;
    target.reason = reason;
    if (target.poller)
        target.poller->stop();
    for (const auto& other : m_targets)
        if (other->state == State::Waiting)
            return;
    m_loop.quit();
}

void Run::timedOut()
{
    const QString reason = QStringLiteral("no answer within %1 s").arg(m_options.timeoutSeconds);
    for (const auto& target : m_targets)
        if (target->state == State::Waiting)
            finish(*target, State::NoAnswer, reason);
    // Quits directly as well, so the loop ends even if no target was waiting.
    m_loop.quit();
}

// A refused or unsent password gives status 2 even when other servers answered. Three targets with
// two answers and one silence give status 4.
int Run::exitCode() const
{
    int answered = 0;
    for (const auto& target : m_targets) {
        if (target->state == State::Refused || target->state == State::NotSent)
            return kPassword;
        answered += target->state == State::Answered;
    }
    if (answered == int(m_targets.size()))
        return kAllAnswered;
    return answered == 0 ? kNoAnswer : kSomeAnswered;
}

int Run::report() const
{
    // Results go to standard output first; a line for each server that did not answer follows on
    // standard error.
    if (m_options.query)
        m_options.json ? printQueryJson() : printQuery();
    else
        m_options.json ? printJson() : printPlain();
    std::fflush(stdout);
    for (const auto& target : m_targets) {
        if (target->state == State::Answered)
            continue;
        const char* what = target->state == State::Refused ? "refused password"
            : target->state == State::NotSent              ? "not sent"
                                                           : "no answer";
        say(QStringLiteral("%1 (%2:%3): %4%5")
                .arg(target->name, QString::fromLatin1(target->entry.host))
                .arg(target->entry.port)
                .arg(
                    QLatin1String(what), target->reason.isEmpty() ? QString() : QStringLiteral(": ") + target->reason));
    }
    return exitCode();
}

namespace {

// Answered outranks refused, and refused outranks not sent.
QString stateText(bool answered, bool refused, bool notSent)
{
    if (answered)
        return QStringLiteral("answered");
    if (refused)
        return QStringLiteral("refused password");
    return notSent ? QStringLiteral("not sent") : QStringLiteral("no answer");
}

} // namespace

QJsonObject Run::serverObject(const Target& target)
{
    QJsonObject server{
        {QStringLiteral("name"), target.name},
        {QStringLiteral("address"), QString::fromLatin1(target.entry.host)},
        {QStringLiteral("port"), target.entry.port},
        {QStringLiteral("state"),
            stateText(target.state == State::Answered, target.state == State::Refused, target.state == State::NotSent)},
    };
    // "reason" appears only for a server that did not answer.
    if (target.state != State::Answered && !target.reason.isEmpty())
        server.insert(QStringLiteral("reason"), target.reason);
    return server;
}

void Run::writeHeading(const Target& target) const
{
    // With several servers, each one's output goes under a line naming it.
    writeOut(QStringLiteral("== %1 (%2:%3)\n")
                 .arg(target.name, QString::fromLatin1(target.entry.host))
                 .arg(target.entry.port)
                 .toLocal8Bit());
}

void Run::printPlain() const
{
    const bool several = m_targets.size() > 1;
    for (const auto& target : m_targets) {
        if (several)
            writeHeading(*target);
        // Only the answers are printed; the commands are not echoed.
        for (const auto& [command, text] : target->answers)
            printAnswer(text);
    }
}

// "lines" joins the lines of every answer. "answers" is added only when there was more than one
// command. The fields of each "status" command go into both its answer and its server, so a later
// status overwrites an earlier one on the server.
void Run::printJson() const
{
    QJsonArray servers;
    for (const auto& target : m_targets) {
        QJsonObject server = serverObject(*target);
        QJsonArray lines;
        QJsonArray answers;
        for (const auto& [command, text] : target->answers) {
            const QJsonArray answerLines = cli::answerLines(text, false);
            for (const QJsonValue& line : answerLines)
                lines.append(line);
            QJsonObject answer{{QStringLiteral("command"), QString::fromLatin1(core::withPasswordHidden(command))},
                {QStringLiteral("lines"), answerLines}};
            if (core::commandWord(command).compare("status", Qt::CaseInsensitive) == 0) {
                const QJsonObject status = statusFields(text);
                for (auto it = status.begin(); it != status.end(); ++it) {
                    answer.insert(it.key(), it.value());
                    server.insert(it.key(), it.value());
                }
            }
            answers.append(answer);
        }
        server.insert(QStringLiteral("lines"), lines);
        if (m_commands.size() > 1)
            server.insert(QStringLiteral("answers"), answers);
        servers.append(server);
    }
    writeOut(QJsonDocument(servers).toJson(QJsonDocument::Indented));
}

void Run::printQuery() const
{
    const bool several = m_targets.size() > 1;
    for (const auto& target : m_targets) {
        if (several)
            writeHeading(*target);
        // A server that did not answer keeps its heading but gets no body; report gives the reason
        // on standard error.
        if (target->state != State::Answered)
            continue;
        const core::ServerStatus& status = target->status;
        QByteArray out;
        out += "name     " + terminalText(status.hostName(), m_colours) + '\n';
        out += "map      " + terminalText(status.map(), m_colours) + '\n';
        out += QStringLiteral("players  %1 (%2 humans, %3 bots) of %4\n")
                   .arg(status.players.size())
                   .arg(status.humanCount())
                   .arg(status.botCount())
                   .arg(status.maxClients())
                   .toLocal8Bit();
        out += QStringLiteral("ping     %1 ms\n").arg(target->pingMs).toLocal8Bit();
        for (const core::StatusPlayer& player : status.players)
            out += QStringLiteral("  %1 %2 ").arg(player.score, 5).arg(player.ping, 4).toLocal8Bit()
                + terminalText(player.name, m_colours) + (player.isBot() ? " (bot)\n" : "\n");
        writeOut(out);
    }
}

void Run::printQueryJson() const
{
    QJsonArray servers;
    for (const auto& target : m_targets) {
        QJsonObject server = serverObject(*target);
        if (target->state != State::Answered) {
            servers.append(server);
            continue;
        }
        const core::ServerStatus& status = target->status;
        QJsonArray players;
        for (const core::StatusPlayer& player : status.players)
            players.append(
                QJsonObject{{QStringLiteral("name"), QString::fromLatin1(core::stripColourCodes(player.name))},
                    {QStringLiteral("score"), player.score}, {QStringLiteral("ping"), player.ping},
                    {QStringLiteral("bot"), player.isBot()}});
        server.insert(QStringLiteral("hostname"), QString::fromLatin1(core::stripColourCodes(status.hostName())));
        server.insert(QStringLiteral("map"), QString::fromLatin1(status.map()));
        server.insert(QStringLiteral("humans"), status.humanCount());
        server.insert(QStringLiteral("bots"), status.botCount());
        server.insert(QStringLiteral("max"), status.maxClients());
        server.insert(QStringLiteral("ping"), target->pingMs);
        server.insert(QStringLiteral("players"), players);
        servers.append(server);
    }
    writeOut(QJsonDocument(servers).toJson(QJsonDocument::Indented));
}

} // namespace cli
