/*
 * Lists the servers of the servers file in a tree view, with a toolbar, a context menu and keys to
 * open, add, edit, remove and reorder them. A ServerListModel, the pane's own or a shared one,
 * reaches the view through GreyedRows, which greys silent servers; around each model reset the
 * current server is saved and restored by section. Every change writes the ServersFile first, then
 * listChanged hands the poller the new servers, reloads the model, selects a server and emits
 * serversChanged. Passwords go to the PasswordStore through callbacks guarded by QPointer, so they
 * do nothing once the pane is gone. Row 0 is fixed: it cannot be removed, and nothing moves above
 * it.
 */
#include "servers/ServerListPane.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>

#include "core/PasswordStore.h"
#include "core/ServerPoller.h"
#include "core/ServersFile.h"
#include "core/SharedState.h"
#include "ui/ColourText.h"
#include "ui/Dialogs.h"

namespace {

// Sections name the servers; double-click, Enter, selection and every file change go by this
// role's value.
constexpr int kSectionRole = core::ServerListModel::SectionRole;

// The rows of servers that do not answer drawn grey, in the pane's own palette: what they show is old news.
class GreyedRows : public QIdentityProxyModel {
public:
    // The pane is both parent and palette source, so it outlives the proxy.
    explicit GreyedRows(QWidget* pane) : QIdentityProxyModel(pane), m_pane(pane) { }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // Every role other than foreground passes through unchanged.
        if (role != Qt::ForegroundRole)
            return QIdentityProxyModel::data(index, role);
        // The brush is read on each call, so it follows palette changes. For servers that answer,
        // an empty QVariant leaves the view's default colour.
        return index.data(core::ServerListModel::SilentRole).toBool()
            ? QVariant(m_pane->palette().brush(QPalette::Disabled, QPalette::Text))
            : QVariant();
    }

private:
    QWidget* m_pane;
};

// The answered fields into the entry; a password kept elsewhere leaves the entry's as it is, for the password
// store to take out of the file once the keyring has it.
void takeFields(core::ServerEntry& entry, const ServerEntryFields& fields)
{
    // Name, host and port are always copied. The password is copied only when it is kept in the
    // file; otherwise the entry keeps what it had, which is the default for a new entry.
    entry.name = fields.name;
    entry.host = fields.server.host;
    entry.port = fields.server.port;
    if (fields.passwordInFile)
        entry.password = fields.server.password;
}

ServerEntryFields::Keyring keyringState(const core::PasswordStore& passwords)
{
    // NotAskedYet breaks to the final return, which also covers any value the switch does not
    // list.
    switch (passwords.keyring()) {
    case core::PasswordStore::Keyring::Answers:
        return ServerEntryFields::Keyring::Answers;
    case core::PasswordStore::Keyring::DoesNotAnswer:
        return ServerEntryFields::Keyring::DoesNotAnswer;
    case core::PasswordStore::Keyring::NotAskedYet:
        break;
    }
    return ServerEntryFields::Keyring::NotAskedYet;
}

quint16 portOf(double port)
{
    // Rounded to the nearest integer; anything outside 1..65535 gives 27960. For example 27961.4
    // gives 27961, while 0, 70000 or NaN (its comparisons are false) give 27960.
    const double rounded = std::nearbyint(port);
    return rounded >= 1 && rounded <= 65535 ? quint16(rounded) : quint16(27960);
}

} // namespace

ServerListPane::ServerListPane(core::ServersFile& servers, core::ServerPoller& poller, core::PasswordStore& passwords,
    Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_servers(servers), m_poller(poller), m_passwords(passwords), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("serverList"));

    // The pane starts with a list of its own over the same servers file and poller; setModel can
    // swap it for a shared one later.
    m_ownModel = std::make_unique<core::ServerListModel>(m_servers, m_poller);
    m_model = m_ownModel.get();
    m_rows = new GreyedRows(this);
    m_rows->setSourceModel(m_model);

    m_table = new QTreeView(this);
    m_table->setObjectName(QStringLiteral("serverTable"));
    m_table->setRootIsDecorated(false);
    m_table->setItemsExpandable(false);
    m_table->setUniformRowHeights(true);
    m_table->setAllColumnsShowFocus(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setModel(m_rows);
    // Names may hold colour codes, so the delegate draws them rather than spelling them.
    m_table->setItemDelegateForColumn(NameColumn, new ui::ColourCodeDelegate(m_table));
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter on the view handles Enter and Delete before the view does.
    m_table->installEventFilter(this);
    // Each column as wide as what it shows: the address with its port (which alone tells servers of one host
    // apart) and the state whole; the name and the map start so, and the admin may change them.
    QHeaderView* header = m_table->header();
    header->setStretchLastSection(false);
    // These columns follow their content on every change. Name and map are sized once per reset in
    // rowsReset, so the admin's widths last until the next one.
    for (const int column : {AddressColumn, PlayersColumn, PingColumn, StateColumn, BroadcastColumn})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);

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

    connect(m_table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // A row without a section is ignored.
        if (const QByteArray section = index.data(kSectionRole).toByteArray(); !section.isEmpty())
            emit openRequested(section);
    });
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this, &ServerListPane::updateActions);
    connect(m_table, &QWidget::customContextMenuRequested, this, &ServerListPane::showContextMenu);
    // The rows are read again (servers added, moved, edited; another model given): the same server stays
    // selected.
    connect(m_rows, &QAbstractItemModel::modelAboutToBeReset, this, &ServerListPane::rowsAboutToReset);
    connect(m_rows, &QAbstractItemModel::modelReset, this, &ServerListPane::rowsReset);

    // Run once by hand, so the first row is current and the actions are set before any reset
    // happens.
    rowsReset();
}

// Disconnecting first keeps the reset caused by detaching the source from running rowsAboutToReset
// and rowsReset on a pane being destroyed. The source is detached before member m_ownModel goes,
// which happens before the children are deleted.
ServerListPane::~ServerListPane()
{
    // The view lets go of the model before the pane's own goes.
    disconnect(m_rows, nullptr, this, nullptr);
    m_rows->setSourceModel(nullptr);
}

void ServerListPane::setModel(core::ServerListModel* model)
{
    // Returns early for the model already shown, or when asked for an own list while one exists.
    if ((model && model == m_model) || (!model && m_ownModel))
        return;
    // m_model is null only after a shared model's destroyed handler ran; there is then nothing to
    // disconnect.
    if (m_model)
        disconnect(m_model, &QObject::destroyed, this, nullptr);
    // Goes once the view shows the new one.
    const std::unique_ptr<core::ServerListModel> previous = std::move(m_ownModel);
    if (!model) {
        m_ownModel = std::make_unique<core::ServerListModel>(m_servers, m_poller);
        model = m_ownModel.get();
    }
    m_model = model;
    m_rows->setSourceModel(model);
    // Should a shared list go first after all, the pane shows a list of its own rather than none. Told after
    // the proxy, which lets go of a model that goes: nothing is read from it any more.
    if (!m_ownModel)
        connect(model, &QObject::destroyed, this, [this] {
            // Cleared first, so setModel neither disconnects from a dying object nor returns early
            // on model == m_model; with no own model, the null argument builds one.
            m_model = nullptr;
            setModel(nullptr);
        });
}

void ServerListPane::createActions()
{
    // Makes a named action owned by the pane and wired to a member slot; toolbar and menu share
    // the same action objects.
    auto action = [this](const QString& text, const char* name, void (ServerListPane::*slot)()) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    m_open = new QAction(tr("&Open"), this);
    m_open->setObjectName(QStringLiteral("openServer"));
    // Open emits a signal with the current section rather than calling a slot, so it is built
    // apart from the others.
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
    // The menu is built on each request from the shared actions, so their enabled states carry
    // over; exec blocks until it closes, and the position is mapped from the viewport.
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
    // Handled keys return true, so the view does not also act on them; all other events pass on.
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !currentSection().isEmpty()) {
            emit openRequested(currentSection());
            return true;
        }
        // Delete goes through the Remove action's state, so row 0 cannot be removed by key either.
        if (key == Qt::Key_Delete && m_remove->isEnabled()) {
            removeServer();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ServerListPane::refresh()
{
    // Reloads whichever list m_model points at, shared or the pane's own.
    m_model->reload();
}

void ServerListPane::rowsAboutToReset()
{
    // The section is kept rather than the row, because after a reset the same row may hold another
    // server.
    m_selectedBeforeReset = currentSection();
}

QSize ServerListPane::sizeHint() const
{
    // Room for every column as wide as its content.
    int width = 2 * m_table->frameWidth();
    for (int column = 0; column < m_table->header()->count(); ++column)
        width += m_table->header()->sectionSize(column);
    if (m_table->verticalScrollBar()->isVisible())
        width += m_table->verticalScrollBar()->width();
    return {qMax(width, QWidget::sizeHint().width()), QWidget::sizeHint().height()};
}

void ServerListPane::rowsReset()
{
    m_table->resizeColumnToContents(NameColumn);
    m_table->resizeColumnToContents(MapColumn);
    // The saved section is selected if it is still listed, then cleared so a later reset does not
    // reuse it; otherwise row 0 becomes current.
    setCurrentSection(m_selectedBeforeReset);
    m_selectedBeforeReset.clear();
    if (!m_table->currentIndex().isValid() && m_rows->rowCount() > 0)
        m_table->setCurrentIndex(m_rows->index(0, NameColumn));
    updateActions();
}

void ServerListPane::setBroadcasting(const QByteArray& section, bool broadcasting)
{
    // Passed straight to the model, which marks the row.
    m_model->setBroadcasting(section, broadcasting);
}

QByteArray ServerListPane::currentSection() const
{
    // Empty when no row is current.
    return m_table->currentIndex().data(kSectionRole).toByteArray();
}

void ServerListPane::setCurrentSection(const QByteArray& section)
{
    // A section the model does not list leaves the current row as it was.
    if (const int row = m_model->rowOf(section); row >= 0)
        m_table->setCurrentIndex(m_rows->index(row, NameColumn));
}

int ServerListPane::currentIndex() const
{
    const QModelIndex current = m_table->currentIndex();
    // -1 when there is no current row.
    return current.isValid() ? current.row() : -1;
}

void ServerListPane::updateActions()
{
    const int index = currentIndex();
    const int count = m_rows->rowCount();
    // With five rows and row 1 current: Remove and Move down are on, Move up is off (row 0 would
    // move). With row 4 current, Move down is off; with row 0 current, only Open and Edit are on.
    m_open->setEnabled(index >= 0);
    m_edit->setEnabled(index >= 0);
    // The first server is console.ini's: it stays, and stays first.
    m_remove->setEnabled(index >= 1);
    m_moveUp->setEnabled(index >= 2);
    m_moveDown->setEnabled(index >= 1 && index < count - 1);
}

void ServerListPane::warn(const QString& what, const QString& error)
{
    // Shown as "what: error.".
    m_dialogs.inform(this, kProgramTitle, tr("%1: %2.").arg(what, error), Dialogs::Icon::Warning);
}

// The new list is handed to the poller, the model reloaded and the given server made current, then
// serversChanged is emitted.
void ServerListPane::listChanged(const QByteArray& selected)
{
    // The poller first: the rows read their servers' states from it.
    m_poller.setServers(core::pollerServers(m_servers.servers()));
    refresh();
    setCurrentSection(selected);
    emit serversChanged();
}

void ServerListPane::keepPassword(const QByteArray& section, const ServerEntryFields& fields)
{
    // The store answers later, maybe after the pane is gone: the guard skips the warning then.
    const QPointer<ServerListPane> guard(this);
    // The place follows the dialog's choice: the settings file when the password is kept in the
    // file, otherwise the keyring.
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
    // The dialog is told what the keyring answered, so it can offer it or not.
    fields.keyring = keyringState(m_passwords);
    if (!m_dialogs.askServerEntry(this, tr("Add a server - Quillmark"), fields))
        return;
    core::ServerEntry entry;
    takeFields(entry, fields);
    QString error;
    const QByteArray section = m_servers.add(entry, &error);
    // An empty section means the file refused the entry; nothing else changes then.
    if (section.isEmpty()) {
        warn(tr("The server could not be added to %1").arg(m_servers.filePath()), error);
        return;
    }
    // A password kept in the file is already in the entry through takeFields; only one kept
    // elsewhere needs the store, and only once the section is known.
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
    // Two asynchronous steps before the dialog: the kept password, then a keyring probe. The guard
    // is checked at each, and a missing password is offered as empty.
    m_passwords.password(section, [this, guard, section](std::optional<QByteArray> password) {
        if (!guard)
            return;
        m_passwords.probeKeyring([this, guard, section, password] {
            if (guard)
                askAndUpdate(section, password.value_or(QByteArray()));
        });
    });
}

void ServerListPane::askAndUpdate(const QByteArray& section, const QByteArray& password)
{
    // A server gone meanwhile only ends the edit; editFinished is emitted on every path.
    const core::ServerEntry* old = m_servers.find(section);
    if (!old) {
        emit editFinished(section);
        return;
    }
    ServerEntryFields fields{
        old->name, {old->host, portOf(old->port), password}, old->password.has_value(), keyringState(m_passwords)};
    const bool asked = m_dialogs.askServerEntry(this, tr("Edit the server - Quillmark"), fields);
    old = m_servers.find(section); // the list may have changed while the question was open
    if (asked && old)
        updateServer(*old, fields);
    emit editFinished(section);
}

void ServerListPane::updateServer(const core::ServerEntry& old, const ServerEntryFields& fields)
{
    const QByteArray section = old.section;
    // Starts from a copy of the old entry, so anything the dialog does not show stays as it was.
    core::ServerEntry entry = old;
    takeFields(entry, fields);
    QString error;
    if (!m_servers.update(entry, &error)) {
        warn(tr("The server could not be changed in %1").arg(m_servers.filePath()), error);
        return;
    }
    // Unlike add, the store is given the password in both places, so moving it between file and
    // keyring reaches the store.
    keepPassword(section, fields);
    listChanged(section);
    emit serverEdited(section);
}

void ServerListPane::removeServer()
{
    const int index = currentIndex();
    const QByteArray section = currentSection();
    const core::ServerEntry* entry = m_servers.find(section);
    // Row 0 is never removed, and neither is a row the file no longer finds.
    if (index < 1 || !entry)
        return;
    // Named as the row shows it, colour codes drawn rather than spelt.
    const QModelIndex row = m_table->currentIndex();
    const QString name = ui::shownText(core::toBytes(row.siblingAtColumn(NameColumn).data().toString()));
    const QString address = row.siblingAtColumn(AddressColumn).data().toString();
    if (!m_dialogs.askYesNo(this, tr("Remove the server"),
            tr("Remove \"%1\" (%2) from the list of servers?\nIts scheduled messages, player list and transcripts "
               "stay in the program's folder.")
                .arg(name, address),
            Dialogs::Icon::Question))
        return;
    // The copy outlives the removal and is what forget reads.
    const core::ServerEntry removed = *entry;
    QString error;
    if (!m_servers.remove(section, &error)) {
        warn(tr("The server could not be removed from %1").arg(m_servers.filePath()), error);
        return;
    }
    // Its keyring entry goes with it: no password stays behind for a server nobody administers here.
    m_passwords.forget(removed);
    const int count = int(m_servers.servers().size());
    // The same row stays current, clamped to the new last row: removing row 4 of 5 leaves four
    // servers and selects row 3. At least row 0 remains, so count is at least 1.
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
    // The target row must lie in 1..count-1: moving row 1 up gives 0 and is refused.
    const int index = currentIndex() + step;
    if (section.isEmpty() || index < 1 || index >= m_rows->rowCount())
        return;
    QString error;
    // The file takes the target row, and listChanged keeps the moved server current at its new
    // place.
    if (!m_servers.move(section, index, &error)) {
        warn(tr("The server could not be moved in %1").arg(m_servers.filePath()), error);
        return;
    }
    listChanged(section);
}
