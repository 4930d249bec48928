#include "servers/ServerListPane.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

#include "core/PasswordStore.h"
#include "core/ServerPoller.h"
#include "core/ServersFile.h"
#include "core/SharedState.h"
#include "ui/ColourText.h"
#include "ui/Dialogs.h"

namespace {

constexpr int kSectionRole = Qt::UserRole;

QString addressText(const core::ServerEntry& entry)
{
    return QStringLiteral("%1:%2").arg(QString::fromLatin1(entry.host).trimmed(), QString::number(entry.port, 'g', 10));
}

// The name shown: the admin's own, else the name the server gives itself, else its address.
QByteArray shownName(const core::ServerEntry& entry, const core::ServerPoller::ServerState& state)
{
    if (!entry.name.isEmpty())
        return entry.name;
    if (!state.status.hostName().isEmpty())
        return state.status.hostName();
    return core::toBytes(addressText(entry));
}

// "humans+bots/most", e.g. "3+4/16": bots apart, as admins count a game.
QString playersText(const core::ServerStatus& status)
{
    QString text = QStringLiteral("%1+%2").arg(status.humanCount()).arg(status.botCount());
    if (status.maxClients() > 0)
        text += QLatin1Char('/') + QString::number(status.maxClients());
    return text;
}

// The answered fields into the entry; a password kept elsewhere leaves the entry's as it is, for the password
// store to take out of the file once the keyring has it.
void takeFields(core::ServerEntry& entry, const ServerEntryFields& fields)
{
    entry.name = fields.name;
    entry.host = fields.server.host;
    entry.port = fields.server.port;
    if (fields.passwordInFile)
        entry.password = fields.server.password;
}

quint16 portOf(double port)
{
    const double rounded = std::nearbyint(port);
    return rounded >= 1 && rounded <= 65535 ? quint16(rounded) : quint16(27960);
}

} // namespace

ServerListPane::ServerListPane(core::ServersFile& servers, core::ServerPoller& poller, core::PasswordStore& passwords,
    Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_servers(servers), m_poller(poller), m_passwords(passwords), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("serverList"));

    m_table = new QTreeWidget(this);
    m_table->setObjectName(QStringLiteral("serverTable"));
    m_table->setRootIsDecorated(false);
    m_table->setUniformRowHeights(true);
    m_table->setAllColumnsShowFocus(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setHeaderLabels(
        {tr("Name"), tr("Address"), tr("Map"), tr("Players"), tr("Ping"), tr("State"), tr("Broadcast")});
    m_table->headerItem()->setToolTip(PlayersColumn, tr("Humans + bots / most players"));
    m_table->setItemDelegateForColumn(NameColumn, new ui::ColourCodeDelegate(m_table));
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    m_table->installEventFilter(this);

    createActions();
    auto* tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("serverTools"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->addActions({m_add, m_edit, m_remove, m_moveUp, m_moveDown});

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tools);
    layout->addWidget(m_table);

    connect(m_table, &QTreeWidget::itemDoubleClicked, this,
        [this](QTreeWidgetItem* item) { emit openRequested(item->data(NameColumn, kSectionRole).toByteArray()); });
    connect(m_table, &QTreeWidget::currentItemChanged, this, &ServerListPane::updateActions);
    connect(m_table, &QTreeWidget::customContextMenuRequested, this, &ServerListPane::showContextMenu);
    connect(&m_poller, &core::ServerPoller::serverChanged, this, &ServerListPane::updateRow);
    m_silenceClock.setInterval(1000);
    connect(&m_silenceClock, &QTimer::timeout, this, &ServerListPane::updateSilentRows);
    m_silenceClock.start();

    refresh();
}

void ServerListPane::createActions()
{
    auto action = [this](const QString& text, const char* name, void (ServerListPane::*slot)()) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    m_open = new QAction(tr("&Open"), this);
    m_open->setObjectName(QStringLiteral("openServer"));
    connect(m_open, &QAction::triggered, this, [this] {
        if (const QByteArray section = currentSection(); !section.isEmpty())
            emit openRequested(section);
    });
    m_add = action(tr("&Add..."), "addServer", &ServerListPane::addServer);
    m_edit = action(tr("&Edit..."), "editServer", &ServerListPane::editServer);
    m_remove = action(tr("&Remove"), "removeServer", &ServerListPane::removeServer);
    m_moveUp = action(tr("Move &up"), "moveServerUp", &ServerListPane::moveUp);
    m_moveDown = action(tr("Move &down"), "moveServerDown", &ServerListPane::moveDown);
    m_remove->setToolTip(tr("Removes the selected server from the list (the first server, console.ini's, stays)"));
}

void ServerListPane::showContextMenu(const QPoint& position)
{
    QMenu menu(this);
    menu.addAction(m_open);
    menu.addSeparator();
    menu.addActions({m_add, m_edit, m_remove});
    menu.addSeparator();
    menu.addActions({m_moveUp, m_moveDown});
    menu.exec(m_table->viewport()->mapToGlobal(position));
}

bool ServerListPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !currentSection().isEmpty()) {
            emit openRequested(currentSection());
            return true;
        }
        if (key == Qt::Key_Delete && m_remove->isEnabled()) {
            removeServer();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ServerListPane::refresh()
{
    const QByteArray selected = currentSection();
    m_table->clear();
    for (const core::ServerEntry& entry : m_servers.servers()) {
        auto* item = new QTreeWidgetItem(m_table);
        item->setData(NameColumn, kSectionRole, entry.section);
        updateRow(entry.section);
    }
    setCurrentSection(selected);
    if (!m_table->currentItem() && m_table->topLevelItemCount() > 0)
        m_table->setCurrentItem(m_table->topLevelItem(0));
    updateActions();
}

void ServerListPane::setBroadcasting(const QByteArray& section, bool broadcasting)
{
    if (broadcasting)
        m_broadcasting.insert(section);
    else
        m_broadcasting.remove(section);
    updateRow(section);
}

QByteArray ServerListPane::currentSection() const
{
    const QTreeWidgetItem* item = m_table->currentItem();
    return item ? item->data(NameColumn, kSectionRole).toByteArray() : QByteArray();
}

void ServerListPane::setCurrentSection(const QByteArray& section)
{
    if (QTreeWidgetItem* item = itemOf(section))
        m_table->setCurrentItem(item);
}

QTreeWidgetItem* ServerListPane::itemOf(const QByteArray& section) const
{
    for (int i = 0; i < m_table->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_table->topLevelItem(i);
        if (item->data(NameColumn, kSectionRole).toByteArray() == section)
            return item;
    }
    return nullptr;
}

int ServerListPane::currentIndex() const
{
    QTreeWidgetItem* item = m_table->currentItem();
    return item ? m_table->indexOfTopLevelItem(item) : -1;
}

void ServerListPane::updateActions()
{
    const int index = currentIndex();
    const int count = m_table->topLevelItemCount();
    m_open->setEnabled(index >= 0);
    m_edit->setEnabled(index >= 0);
    // The first server is console.ini's: it stays, and stays first.
    m_remove->setEnabled(index >= 1);
    m_moveUp->setEnabled(index >= 2);
    m_moveDown->setEnabled(index >= 1 && index < count - 1);
}

void ServerListPane::updateRow(const QByteArray& section)
{
    QTreeWidgetItem* item = itemOf(section);
    const core::ServerEntry* entry = m_servers.find(section);
    if (!item || !entry)
        return;
    using State = core::ServerPoller::State;
    const core::ServerPoller::ServerState state = m_poller.state(section);
    const bool answered = state.pingMs >= 0; // what the last answer told, if one ever came

    item->setText(NameColumn, QString::fromLatin1(shownName(*entry, state)));
    item->setText(AddressColumn, addressText(*entry));
    item->setText(MapColumn, answered ? QString::fromLatin1(state.status.map()) : QString());
    item->setText(PlayersColumn, answered ? playersText(state.status) : QString());
    item->setText(PingColumn, answered ? tr("%1 ms").arg(state.pingMs) : QString());
    QString stateText;
    switch (state.state) {
    case State::Waiting:
        stateText = tr("waiting");
        break;
    case State::Up:
        stateText = tr("up");
        break;
    case State::NoAnswer:
        stateText = tr("no answer for %1 s").arg(qMax<qint64>(0, m_poller.msSinceAnswer(section)) / 1000);
        break;
    case State::UnknownHost:
        stateText = tr("unknown host");
        break;
    }
    item->setText(StateColumn, stateText);
    item->setToolTip(StateColumn, state.problem);
    item->setText(BroadcastColumn, m_broadcasting.contains(section) ? tr("on") : QString());

    // A server that does not answer is drawn grey: what the row shows is old news.
    const bool silent = state.state == State::NoAnswer || state.state == State::UnknownHost;
    const QVariant colour = silent ? QVariant(palette().brush(QPalette::Disabled, QPalette::Text)) : QVariant();
    for (int column = 0; column < m_table->columnCount(); ++column)
        item->setData(column, Qt::ForegroundRole, colour);
}

void ServerListPane::updateSilentRows()
{
    for (const core::ServerEntry& entry : m_servers.servers())
        if (m_poller.state(entry.section).state == core::ServerPoller::State::NoAnswer)
            updateRow(entry.section);
}

void ServerListPane::warn(const QString& what, const QString& error)
{
    m_dialogs.inform(this, kProgramTitle, tr("%1: %2.").arg(what, error), Dialogs::Icon::Warning);
}

void ServerListPane::listChanged(const QByteArray& selected)
{
    m_poller.setServers(core::pollerServers(m_servers.servers()));
    refresh();
    setCurrentSection(selected);
    emit serversChanged();
}

void ServerListPane::keepPassword(const QByteArray& section, const ServerEntryFields& fields)
{
    const QPointer<ServerListPane> guard(this);
    m_passwords.setPassword(section, fields.server.password,
        fields.passwordInFile ? core::PasswordPlace::SettingsFile : core::PasswordPlace::Keyring,
        [this, guard](bool kept, const QString& error) {
            if (guard && !kept)
                warn(tr("The password could not be kept"), error);
        });
}

void ServerListPane::addServer()
{
    ServerEntryFields fields;
    if (!m_dialogs.askServerEntry(this, tr("Add a server - Quillmark"), fields))
        return;
    core::ServerEntry entry;
    takeFields(entry, fields);
    QString error;
    const QByteArray section = m_servers.add(entry, &error);
    if (section.isEmpty()) {
        warn(tr("The server could not be added to %1").arg(m_servers.filePath()), error);
        return;
    }
    if (!fields.passwordInFile)
        keepPassword(section, fields);
    listChanged(section);
}

void ServerListPane::editServer()
{
    const QByteArray section = currentSection();
    if (section.isEmpty())
        return;
    // The password is offered as it is kept: the keyring answers later.
    const QPointer<ServerListPane> guard(this);
    m_passwords.password(section, [this, guard, section](std::optional<QByteArray> password) {
        if (guard)
            askAndUpdate(section, password.value_or(QByteArray()));
    });
}

void ServerListPane::askAndUpdate(const QByteArray& section, const QByteArray& password)
{
    const core::ServerEntry* old = m_servers.find(section);
    if (!old)
        return;
    ServerEntryFields fields{old->name, {old->host, portOf(old->port), password}, old->password.has_value()};
    if (!m_dialogs.askServerEntry(this, tr("Edit the server - Quillmark"), fields))
        return;
    old = m_servers.find(section); // the list may have changed while the question was open
    if (!old)
        return;
    core::ServerEntry entry = *old;
    takeFields(entry, fields);
    QString error;
    if (!m_servers.update(entry, &error)) {
        warn(tr("The server could not be changed in %1").arg(m_servers.filePath()), error);
        return;
    }
    keepPassword(section, fields);
    listChanged(section);
    emit serverEdited(section);
}

void ServerListPane::removeServer()
{
    const int index = currentIndex();
    const QByteArray section = currentSection();
    const core::ServerEntry* entry = m_servers.find(section);
    if (index < 1 || !entry)
        return;
    const QString name = ui::shownText(shownName(*entry, m_poller.state(section)));
    if (!m_dialogs.askYesNo(this, tr("Remove the server"),
            tr("Remove \"%1\" (%2) from the list of servers?\nIts scheduled messages, player list and transcripts "
               "stay in the program's folder.")
                .arg(name, addressText(*entry)),
            Dialogs::Icon::Question))
        return;
    QString error;
    if (!m_servers.remove(section, &error)) {
        warn(tr("The server could not be removed from %1").arg(m_servers.filePath()), error);
        return;
    }
    const int count = int(m_servers.servers().size());
    listChanged(m_servers.servers()[qMin(index, count - 1)].section);
    emit serverRemoved(section);
}

void ServerListPane::moveUp()
{
    moveBy(-1);
}

void ServerListPane::moveDown()
{
    moveBy(1);
}

void ServerListPane::moveBy(int step)
{
    const QByteArray section = currentSection();
    const int index = currentIndex() + step;
    if (section.isEmpty() || index < 1 || index >= m_table->topLevelItemCount())
        return;
    QString error;
    if (!m_servers.move(section, index, &error)) {
        warn(tr("The server could not be moved in %1").arg(m_servers.filePath()), error);
        return;
    }
    listChanged(section);
}
