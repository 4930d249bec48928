/*
 * Builds the rows of the server table from the servers file and the poller's state, and keeps them
 * current. reload() rebuilds every row and the section-to-row hash; the poller's serverChanged
 * signal reruns readState() for one row and redraws that row alone. setBroadcasting() and
 * setPasswordState() keep per-section flags in containers that outlive reloads, and redraw one
 * cell. readState() collects the rows in NoAnswer in m_silentRows, and updateSilenceClock() runs
 * the one-second timer only while that set is not empty; each tick redraws those rows' State cell,
 * so the count of silent seconds climbs without asking the poller again.
 */
#include "core/ServerListModel.h"

#include <utility>

#include "core/ColourCodes.h"
#include "core/ServersFile.h"

namespace core {

namespace {

QString addressText(const ServerEntry& entry)
{
    // These arguments select the floating-point overload of QString::number, with up to ten
    // significant digits, so a port such as 27960 prints whole, not in exponent form.
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(entry.host).trimmed(), QString::number(entry.port, 'g', 10));
}

// "humans+bots/most", e.g. "3+4/16": bots apart, as admins count a game.
QString playersText(const ServerStatus& status)
{
    QString text = QStringLiteral("%1+%2").arg(status.humanCount()).arg(status.botCount());
    // A server that gives no limit (zero or less) shows only "3+4".
    if (status.maxClients() > 0)
        text += QLatin1Char('/') + QString::number(status.maxClients());
    return text;
}

} // namespace

QString serverTitle(const ServerEntry& entry)
{
    // Tabs as blanks, as names are drawn.
    QString name = QString::fromLatin1(entry.name.isEmpty() ? entry.section : stripColourCodes(entry.name));
    name.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return QStringLiteral("%1 (%2)").arg(name, addressText(entry));
}

ServerListModel::ServerListModel(ServersFile& servers, ServerPoller& poller, QObject* parent)
    : QAbstractTableModel(parent), m_servers(servers), m_poller(poller)
{
    // Every silentSinceMs is a point on this clock, so it must run before the first readState().
    m_clock.start();
    // On the second: a coarse timer's slack would now and then skip a second of the count.
    m_silenceClock.setTimerType(Qt::PreciseTimer);
    m_silenceClock.setInterval(1000);
    connect(&m_silenceClock, &QTimer::timeout, this, &ServerListModel::showSilence);
    connect(&m_poller, &ServerPoller::serverChanged, this, &ServerListModel::serverChanged);
    // Rows exist from construction, before any view attaches.
    reload();
}

int ServerListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ServerListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const
{
    // Invalid indexes and indexes with a parent get an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    using State = ServerPoller::State;
    switch (role) {
    case Qt::DisplayRole:
        switch (Column(index.column())) {
        case NameColumn:
            return row.name;
        case AddressColumn:
            return row.address;
        case MapColumn:
            return row.map;
        case PlayersColumn:
            return row.players;
        case PingColumn:
            return row.ping;
        case StateColumn:
            switch (row.state) {
            case State::Waiting:
                return tr("waiting");
            case State::Up:
                // A section absent from m_passwords counts as Taken, so a server that answers
                // shows "up" unless its password was marked refused or missing.
                switch (m_passwords.value(row.section, Password::Taken)) {
                case Password::Refused:
                    return tr("wrong password");
                case Password::Missing:
                    return tr("no password");
                case Password::Taken:
                    break;
                }
                return tr("up");
            case State::NoAnswer:
                // Seconds are truncated: with silentSinceMs 5000 and the clock at 17400, (17400 -
                // 5000) / 1000 gives "no answer for 12 s".
                return tr("no answer for %1 s").arg((m_clock.elapsed() - row.silentSinceMs) / 1000);
            case State::UnknownHost:
                return tr("unknown host");
            }
            return {};
        case BroadcastColumn:
            return row.broadcasting ? tr("on") : QString();
        }
        return {};
    case Qt::ToolTipRole:
        // Why the host is unknown.
        if (index.column() == StateColumn && !row.problem.isEmpty())
            return row.problem;
        return {};
    case SectionRole:
        return row.section;
    case SilentRole:
        // An unknown host counts as silent too, though only NoAnswer rows count their seconds.
        return row.state == State::NoAnswer || row.state == State::UnknownHost;
    case TitleRole:
        return row.title;
    default:
        return {};
    }
}

QVariant ServerListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return {};
    if (role == Qt::ToolTipRole && section == PlayersColumn)
        return tr("Humans + bots / most players");
    if (role != Qt::DisplayRole)
        return {};
    switch (Column(section)) {
    case NameColumn:
        return tr("Name");
    case AddressColumn:
        return tr("Address");
    case MapColumn:
        return tr("Map");
    case PlayersColumn:
        return tr("Players");
    case PingColumn:
        return tr("Ping");
    case StateColumn:
        return tr("State");
    case BroadcastColumn:
        return tr("Broadcast");
    }
    return {};
}

Qt::ItemFlags ServerListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ServerListModel::reload()
{
    beginResetModel();
    const QList<ServerEntry>& entries = m_servers.servers();
    // The rows, the section hash and the silent set are rebuilt together: the hash and the set
    // hold row numbers, which mean nothing after a reset.
    m_rows.clear();
    m_rows.reserve(size_t(entries.size()));
    m_rowOf.clear();
    m_rowOf.reserve(entries.size());
    m_silentRows.clear();
    for (const ServerEntry& entry : entries) {
        Row row;
        row.section = entry.section;
        row.ownName = entry.name;
        row.address = addressText(entry);
        row.title = serverTitle(entry);
        // Broadcasting comes from the set rather than the old row, so the flag survives the
        // rebuild.
        row.broadcasting = m_broadcasting.contains(entry.section);
        m_rowOf.insert(entry.section, int(m_rows.size()));
        m_rows.push_back(std::move(row));
    }
    // States are read only once all rows are in place; inside the reset no per-row dataChanged is
    // sent.
    for (int row = 0; row < int(m_rows.size()); ++row)
        readState(row);
    endResetModel();
    // Starts or stops the clock for the new silent set.
    updateSilenceClock();
}

QByteArray ServerListModel::sectionAt(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].section : QByteArray();
}

void ServerListModel::setBroadcasting(const QByteArray& section, bool broadcasting)
{
    // The set changes even for a section with no row, so a later reload still shows the flag.
    if (broadcasting)
        m_broadcasting.insert(section);
    else
        m_broadcasting.remove(section);
    const int row = rowOf(section);
    // Nothing to redraw when the row already shows this value.
    if (row < 0 || m_rows[size_t(row)].broadcasting == broadcasting)
        return;
    m_rows[size_t(row)].broadcasting = broadcasting;
    const QModelIndex cell = index(row, BroadcastColumn);
    emit dataChanged(cell, cell, {Qt::DisplayRole});
}

void ServerListModel::setPasswordState(const QByteArray& section, Password password)
{
    if (m_passwords.value(section, Password::Taken) == password)
        return;
    // Taken is the default, so the hash keeps only refused and missing passwords.
    if (password == Password::Taken)
        m_passwords.remove(section);
    else
        m_passwords.insert(section, password);
    if (const int row = rowOf(section); row >= 0) {
        const QModelIndex cell = index(row, StateColumn);
        emit dataChanged(cell, cell, {Qt::DisplayRole});
    }
}

void ServerListModel::serverChanged(const QByteArray& section)
{
    const int row = rowOf(section);
    if (row < 0)
        return;
    readState(row);
    // Every column is redrawn: name, map, players, ping and state can all change with one answer.
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
    updateSilenceClock();
}

void ServerListModel::readState(int rowIndex)
{
    Row& row = m_rows[size_t(rowIndex)];
    const ServerPoller::ServerState state = m_poller.state(row.section);
    // A negative ping means no answer ever came, so map, players and ping stay blank below.
    const bool answered = state.pingMs >= 0; // what the last answer told, if one ever came
    row.state = state.state;
    // The admin's own name, else the name the server gives itself, else its address.
    if (!row.ownName.isEmpty())
        row.name = QString::fromLatin1(row.ownName);
    else if (const QByteArray hostName = state.status.hostName(); !hostName.isEmpty())
        row.name = QString::fromLatin1(hostName);
    else
        row.name = row.address;
    row.map = answered ? QString::fromLatin1(state.status.map()) : QString();
    row.players = answered ? playersText(state.status) : QString();
    row.ping = answered ? tr("%1 ms").arg(state.pingMs) : QString();
    row.problem = state.problem;
    if (state.state == ServerPoller::State::NoAnswer) {
        // Its silence began when it last answered (or was first asked): counted on from there by the model's
        // clock, so that the seconds shown need not ask the poller again.
        row.silentSinceMs = m_clock.elapsed() - qMax<qint64>(0, m_poller.msSinceAnswer(row.section));
        m_silentRows.insert(rowIndex);
    } else {
        // A row that answers again leaves the set, so the clock can stop once none is silent.
        m_silentRows.remove(rowIndex);
    }
}

void ServerListModel::updateSilenceClock()
{
    if (m_silentRows.isEmpty())
        m_silenceClock.stop();
    else if (!m_silenceClock.isActive())
        m_silenceClock.start();
}

void ServerListModel::showSilence()
{
    // A copy: a view may reload the model from within dataChanged.
    const QSet<int> rows = m_silentRows;
    for (int row : rows) {
        // Skips a row number that no longer exists.
        if (row >= int(m_rows.size()))
            continue;
        const QModelIndex cell = index(row, StateColumn);
        emit dataChanged(cell, cell, {Qt::DisplayRole});
    }
}

} // namespace core
