/*
 * Checks whether console.ini names a server, writes values and a [server] section so readIni gives
 * them back unchanged, and tries a server's remote console once before anything is saved.
 * ServerCheck opens its own RconLink and sends "status" through the address's shared pacer once
 * the link opens. It sends again once after kResendMs and gives up at kCheckLimitMs. The first
 * datagram, a refusal of the link, or the limit ends the check through finish(), which cancels the
 * timers and the link before emitting finished.
 */
#include "core/ServerSetup.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include "core/Ini.h"
#include "core/RconLink.h"
#include "core/Reply.h"
#include "core/RequestPacer.h"
#include "core/SharedState.h"

namespace core {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

SettingsFileCheck checkSettingsFile(const QString& file)
{
    using Problem = SettingsFileCheck::Problem;
    // `folder` only means something for NotAFile, and `reason` only for Unreadable.
    const auto found = [](Problem problem, bool folder = false, const QString& reason = QString()) {
        return SettingsFileCheck{problem, folder, reason};
    };
    const QFileInfo info(file);
    if (!info.exists())
        return found(Problem::Missing);
    if (!info.isFile())
        return found(Problem::NotAFile, info.isDir());
    QFile settings(file);
    if (!settings.open(QIODevice::ReadOnly))
        return found(Problem::Unreadable, false, settings.errorString());
    const QByteArray content = settings.readAll();
    // A file of blanks and line ends is reported as Empty before any section is looked for.
    if (content.trimmed().isEmpty())
        return found(Problem::Empty);
    if (iniKeyNamesFrom("server", content).isEmpty())
        return found(Problem::NoServerSection);
    // kMissingValue is what the reader gives for an absent key, so comparing against it separates
    // a missing key from an empty one.
    if (readIniFrom("server", "IPAddress", content) == kMissingValue)
        return found(Problem::NoAddress);
    if (readIniFrom("server", "port", content) == kMissingValue)
        return found(Problem::NoPort);
    return found(Problem::None);
}

bool storableIniValue(const QByteArray& value)
{
    return value.size() <= kMaxIniValue && !value.contains('\r') && !value.contains('\n');
}

QByteArray iniValue(const QByteArray& value)
{
    // A value like " x" would lose its blank when read, and 'x' would lose its enclosing quotes.
    // Wrapping either in double quotes gives the reader an outer pair to strip, leaving the value
    // as it was.
    const bool blankEnds = !value.isEmpty() && (isBlank(value.front()) || isBlank(value.back()));
    const bool enclosed
        = value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    return blankEnds || enclosed ? '"' + value + '"' : value;
}

QByteArray settingsFileFor(const QByteArray& sample, const ServerSettings& server)
{
    // Name goes first when given, so keys the sample lacks are added in the order Name, IPAddress,
    // port, Password.
    QList<QPair<QByteArray, QByteArray>> entries = {{"IPAddress", iniValue(server.host)},
        {"port", QByteArray::number(server.port)}, {"Password", iniValue(server.password)}};
    if (!server.name.isEmpty())
        entries.prepend({"Name", iniValue(server.name)});
    QList<IniLine> lines = iniLines(sample);
    // The sample's first line end is reused so added lines match the file; with no sample or no
    // line end, CRLF is used.
    const QByteArray lineEnd = lines.isEmpty() || lines.first().end.isEmpty() ? QByteArray("\r\n") : lines.first().end;

    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size() && header < 0; ++i)
        if (iniSectionOf(lines[i].text).compare("server", Qt::CaseInsensitive) == 0)
            header = i;
    if (header < 0) {
        lines.prepend({"[server]", lineEnd});
        header = 0;
    }
    // The section runs up to the next header or the end of the file.
    qsizetype sectionEnd = header + 1;
    while (sectionEnd < lines.size() && iniSectionOf(lines[sectionEnd].text).isNull())
        ++sectionEnd;

    // Missing keys go right after the last key found or added. For "[server]" followed by
    // "port=1": Name and IPAddress go in at 1 and 2, port is then found at 3, and Password goes in
    // at 4.
    qsizetype insertAt = header + 1;
    for (const auto& [key, value] : entries) {
        bool found = false;
        for (qsizetype i = header + 1; i < sectionEnd; ++i) {
            if (iniKeyOf(lines[i].text).compare(key, Qt::CaseInsensitive) == 0) {
                // The first matching line is the one readIni takes; later ones are left for it to pass over.
                lines[i].text = iniKeyOf(lines[i].text) + '=' + value;
                insertAt = i + 1;
                found = true;
                break;
            }
        }
        if (!found) {
            lines.insert(insertAt, {key + '=' + value, lineEnd});
            ++insertAt;
            // The section grows with each inserted line, so later keys are still searched up to
            // its real end.
            ++sectionEnd;
        }
    }

    QByteArray out;
    for (const IniLine& line : lines)
        out += line.text + line.end;
    return out;
}

ServerCheck::ServerCheck(QObject* parent) : QObject(parent)
{
    // The timer is single-shot and started only once, after the link opens, so at most one resend
    // happens.
    m_resend.setSingleShot(true);
    m_resend.setInterval(kResendMs);
    connect(&m_resend, &QTimer::timeout, this, &ServerCheck::sendRequest);
    m_limit.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the check gives the server its whole time.
    m_limit.setTimerType(Qt::PreciseTimer);
    m_limit.setInterval(kCheckLimitMs);
    connect(&m_limit, &QTimer::timeout, this, [this] { finish(Outcome::NoAnswer, QString()); });
}

ServerCheck::~ServerCheck() = default;

void ServerCheck::cancel()
{
    m_resend.stop();
    m_limit.stop();
    if (m_link) {
        // cancel() can run inside a handler of this link's own signal (finish from
        // datagramsReceived), so the link is deleted later rather than while it is still emitting.
        m_link->deleteLater();
        m_link = nullptr;
    }
}

void ServerCheck::start(const ServerSettings& server)
{
    cancel();
    m_request = rconPrefix(server.password) + "status";

    // A link of its own: the check must not share a socket (or its answers) with anything else.
    m_link = new RconLink(this);
    // Each handler checks that its link is still the current one, so signals from a link replaced
    // by a later start() are ignored.
    RconLink* link = m_link;
    connect(link, &RconLink::opened, this, [this, link] {
        if (link != m_link)
            return;
        sendRequest();
        m_resend.start();
    });
    connect(link, &RconLink::openFailed, this, [this, link](const QString& reason) {
        if (link == m_link)
            finish(Outcome::CannotReach, reason);
    });
    connect(link, &RconLink::unreachable, this, [this, link](const QString& reason) {
        if (link == m_link)
            finish(Outcome::CannotReach, reason);
    });
    connect(link, &RconLink::datagramsReceived, this, [this, link](const QList<QByteArray>& datagrams) {
        // A datagram may end the check, and the link with it: the rest of the batch is then for nobody.
        for (const QByteArray& datagram : datagrams) {
            if (link != m_link)
                return;
            datagramArrived(datagram);
        }
    });
    // The limit starts before open(), so the time the link takes to open counts against it too.
    m_limit.start();
    link->open(server.host, server.port);
}

void ServerCheck::sendRequest()
{
    if (!m_link)
        return;
    // The check's own socket still counts against the server's allowance for this machine's address.
    QPointer<RconLink> link = m_link;
    RequestPacers::instance().forServer(m_link->peerAddress(), m_link->peerPort())->enqueue(
        RequestPriority::Admin,
        [this, link] {
            // By the time the pacer runs this, the link may have been deleted or replaced by a
            // newer check's.
            if (link && link == m_link)
                m_link->send(m_request);
        },
        m_link);
}

void ServerCheck::datagramArrived(const QByteArray& datagram)
{
    static const QByteArray kPrintHeader = QByteArray(4, char(0xFF)) + "print";
    // Only the first datagram is judged: anything without the print header counts as not a game
    // server.
    if (!datagram.startsWith(kPrintHeader)) {
        finish(Outcome::NotAGameServer, QString());
        return;
    }
    const QByteArray text = replyText(datagram);
    const QString words = toText(text.trimmed());
    // The refusal phrases are searched in the full reply text; only the words handed on are
    // trimmed.
    if (text.contains("Bad rconpassword."))
        finish(Outcome::BadPassword, words);
    else if (text.contains("No rconpassword set on the server."))
        finish(Outcome::NoPasswordSet, words);
    else
        finish(Outcome::Accepted, words);
}

void ServerCheck::finish(Outcome outcome, const QString& detail)
{
    // Cancelling before emitting means no timer or link outlives the check, so a handler of
    // finished may start a new one at once.
    cancel();
    emit finished(outcome, detail);
}

} // namespace core
