/*
 * Sends one console command to many servers at once and shows what became of each. The window
 * holds a command line, an all-or-ticked choice, a tick list and a results grid. ServerTicks turns
 * a core::ServerListModel, shared or the window's own, into a one-column checkable list whose
 * ticks are keyed by section. send() collects the targets, asks first for a command that changes
 * servers, adds one grid row per target and hands the run to core::SendToMany. The sender's
 * runServerChanged signal then redraws that server's row through showServer, and the summary line
 * with it. m_firstRows ties each run to the grid row where its rows begin, so rows of older runs
 * stay put.
 */
#include "sendmany/SendToServersWindow.h"

#include <QAbstractProxyModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/ConsoleCommand.h"
#include "core/ServerListModel.h"
#include "core/ServerPoller.h"
#include "core/ServersFile.h"
#include "core/SharedState.h"
#include "ui/ColourText.h"
#include "ui/Dialogs.h"

namespace {

// Sections name the servers: ticks, lookups in the servers file and row mapping all go by this
// role's value.
constexpr int kSectionRole = core::ServerListModel::SectionRole;

// Text for the State column; a NotSent server also carries its reason, as in "not sent: <reason>".
// A state outside the switch gives an empty string.
QString stateText(const core::SendToMany::Server& server)
{
    using State = core::SendToMany::State;
    switch (server.state) {
    case State::Waiting:
        return SendToServersWindow::tr("waiting");
    case State::Sent:
        return SendToServersWindow::tr("sent");
    case State::Answered:
        return SendToServersWindow::tr("answered");
    case State::NoAnswer:
        return SendToServersWindow::tr("no answer");
    case State::PasswordRefused:
        return SendToServersWindow::tr("refused password");
    case State::NotSent:
        return SendToServersWindow::tr("not sent: %1").arg(server.reason);
    }
    return {};
}

} // namespace

// The servers to tick: a column of the list of servers, each row named by the server's title, with a tick kept
// by section, so that it stays with its server when the list is read again. A row changes only when the list is
// read again (the title comes from the file): the poller's news, which redraws the list's rows many times a
// minute, is not passed on.
class SendToServersWindow::ServerTicks : public QAbstractProxyModel {
public:
    using QAbstractProxyModel::QAbstractProxyModel;

    // The whole swap sits inside one reset, so the view never reads rows of the old source under
    // the new count. The old connections are dropped first, so a previous source's resets no
    // longer reach this proxy. With nullptr the list is empty, because rowCount is then 0.
    void setSourceModel(QAbstractItemModel* source) override
    {
        beginResetModel();
        for (const QMetaObject::Connection& connection : std::as_const(m_connections))
            disconnect(connection);
        m_connections.clear();
        QAbstractProxyModel::setSourceModel(source);
        m_source = source;
        if (source) {
            // The list only ever changes as a whole.
            m_connections = {
                connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); }),
                connect(source, &QAbstractItemModel::modelReset, this,
                    [this] {
                        // Pruned before endResetModel, so the view's first reads after the reset
                        // see only ticks of listed servers.
                        keepListedTicks();
                        endResetModel();
                    }),
                connect(source, &QObject::destroyed, this,
                    [this] {
                        beginResetModel();
                        // The raw pointer is cleared inside a reset of the proxy's own, so nothing
                        // reads the source while it is being destroyed.
                        m_source = nullptr;
                        endResetModel();
                    }),
            };
        }
        // With a new source, ticks of sections listed in both lists survive and all others drop;
        // this is how setServerModel keeps ticks.
        keepListedTicks();
        endResetModel();
    }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        // A flat list: hasIndex checks the row against rowCount and the column against the single
        // column, and no internal pointer is needed.
        return hasIndex(row, column, parent) ? createIndex(row, column) : QModelIndex();
    }
    QModelIndex parent(const QModelIndex&) const override { return {}; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // Rows follow the source one to one; a child index, or no source, gives zero rows.
        return parent.isValid() || !m_source ? 0 : m_source->rowCount();
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 1; }
    QModelIndex mapToSource(const QModelIndex& index) const override
    {
        // Every proxy row maps to the source's name column of the same row, and the title and
        // section roles are read there.
        return index.isValid() && m_source ? m_source->index(index.row(), core::ServerListModel::NameColumn)
                                           : QModelIndex();
    }
    QModelIndex mapFromSource(const QModelIndex& source) const override
    {
        // Any column of a source row maps to the proxy's one column.
        return source.isValid() ? index(source.row(), 0) : QModelIndex();
    }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid())
            return {};
        // Shows the title role, not the name column's display text.
        if (role == Qt::DisplayRole)
            return mapToSource(index).data(core::ServerListModel::TitleRole);
        // The check state comes only from m_ticked, never from the source, so redraws of the
        // source cannot change it.
        if (role == Qt::CheckStateRole)
            return int(isTicked(index) ? Qt::Checked : Qt::Unchecked);
        return QAbstractProxyModel::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Without ItemIsSelectable, a click only toggles the tick.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren
                               : Qt::NoItemFlags;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override
    {
        if (!index.isValid() || role != Qt::CheckStateRole)
            return false;
        // The tick is stored by section, not by row: when the list is read again and a server
        // lands on another row, its tick follows it. Rows with the same section would share one
        // tick.
        const QByteArray section = sectionOf(index);
        if (value.toInt() == Qt::Checked)
            m_ticked.insert(section);
        else
            m_ticked.remove(section);
        // The window listens to this signal to switch to "Ticked servers".
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }

    QByteArray sectionOf(const QModelIndex& index) const { return index.data(kSectionRole).toByteArray(); }
    bool isTicked(const QModelIndex& index) const { return m_ticked.contains(sectionOf(index)); }

private:
    // A server gone from the list takes its tick with it.
    void keepListedTicks()
    {
        // Rebuilt rather than pruned in place. For example, ticked {a, b, c} over a list now
        // holding a and c leaves {a, c}.
        QSet<QByteArray> listed;
        for (int row = 0; row < rowCount(); ++row)
            if (const QByteArray section = sectionOf(index(row, 0)); m_ticked.contains(section))
                listed.insert(section);
        m_ticked = listed;
    }

    QAbstractItemModel* m_source = nullptr;
    QList<QMetaObject::Connection> m_connections;
    QSet<QByteArray> m_ticked;
};

// The session opener and password lookup are moved into the sender, which opens each target's
// session itself.
SendToServersWindow::SendToServersWindow(core::ServersFile& servers, core::SendToMany::OpenSession openSession,
    core::SendToMany::PasswordLookup passwords, Dialogs& dialogs, QWidget* owner, core::ServerListModel* serverModel)
    : QWidget(owner, Qt::Window), m_servers(servers), m_dialogs(dialogs),
      m_sender(std::move(openSession), std::move(passwords))
{
    setObjectName(QStringLiteral("sendToServersWindow"));
    setWindowTitle(tr("Send to servers"));

    m_commandLine = new QLineEdit(this);
    m_commandLine->setObjectName(QStringLiteral("sendCommand"));
    m_commandLine->setPlaceholderText(tr("Command"));
    m_sendButton = new QPushButton(tr("Send"), this);
    m_sendButton->setObjectName(QStringLiteral("sendButton"));
    m_allServers = new QRadioButton(tr("All servers"), this);
    m_allServers->setObjectName(QStringLiteral("sendAll"));
    // All servers is the default, so ticks only matter once the ticked choice is checked.
    m_allServers->setChecked(true);
    m_tickedServers = new QRadioButton(tr("Ticked servers"), this);
    m_tickedServers->setObjectName(QStringLiteral("sendTicked"));
    m_ticks = new ServerTicks(this);
    m_serverChoice = new QListView(this);
    m_serverChoice->setObjectName(QStringLiteral("sendServerChoice"));
    m_serverChoice->setUniformItemSizes(true);
    m_serverChoice->setModel(m_ticks);
    m_results = new QTreeWidget(this);
    m_results->setObjectName(QStringLiteral("sendResults"));
    // The four columns follow the order of the Column enum.
    m_results->setColumnCount(4);
    m_results->setHeaderLabels({tr("Server"), tr("State"), tr("Answer"), tr("Command")});
    // Rows vary in height because the child row holding a whole answer can span several lines.
    m_results->setUniformRowHeights(false);
    m_results->setWordWrap(false);
    m_results->setRootIsDecorated(true);
    m_results->header()->setSectionResizeMode(ServerColumn, QHeaderView::ResizeToContents);
    m_results->header()->setSectionResizeMode(StateColumn, QHeaderView::ResizeToContents);
    m_results->header()->setStretchLastSection(true);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("sendSummary"));

    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(m_commandLine, 1);
    commandRow->addWidget(m_sendButton);
    auto* choiceRow = new QHBoxLayout;
    choiceRow->addWidget(m_allServers);
    choiceRow->addWidget(m_tickedServers);
    choiceRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(commandRow);
    layout->addLayout(choiceRow);
    layout->addWidget(m_serverChoice, 1);
    layout->addWidget(m_results, 2);
    layout->addWidget(m_summary);

    // Both Enter and the button go through send(), which ignores a blank command.
    connect(m_commandLine, &QLineEdit::returnPressed, this, &SendToServersWindow::send);
    connect(m_sendButton, &QPushButton::clicked, this, &SendToServersWindow::send);
    // Ticking a server means sending to the ticked ones (only a tick changes a row).
    connect(m_ticks, &QAbstractItemModel::dataChanged, this, &SendToServersWindow::tickedChanged);
    // The sender reports each change by run and index; that row is rewritten in place and the
    // count redrawn.
    connect(&m_sender, &core::SendToMany::runServerChanged, this, [this](int run, int index) {
        showServer(run, index);
        showSummary();
    });

    resize(640, 480);
    // Called last: ServerTicks and its view exist by now, and with a null serverModel the window's
    // own list is built here.
    setServerModel(serverModel);
}

// Members such as m_ownModel are destroyed before QWidget's destructor deletes child objects like
// ServerTicks. Detaching here keeps the proxy from reading a model that is already gone.
SendToServersWindow::~SendToServersWindow()
{
    // The list lets go of the model before the window's own goes.
    m_ticks->setSourceModel(nullptr);
}

void SendToServersWindow::setServerModel(core::ServerListModel* model)
{
    // Returns early for the model already in use, or when asked for an own list while one exists,
    // so repeated nullptr calls build only one own list.
    if ((model && model == m_model) || (!model && m_ownModel))
        return;
    // The old shared model's destroyed handler must not call back into this window once another
    // model is in use.
    disconnect(m_modelGone);
    // The window's own list goes once the view shows the new one, then the poller it was made over.
    std::unique_ptr<core::ServerListModel> previousModel = std::move(m_ownModel);
    std::unique_ptr<core::ServerPoller> previousPoller = std::move(m_ownPoller);
    if (!model) {
        // The new poller is made before the model, which is built over it by reference.
        m_ownPoller = std::make_unique<core::ServerPoller>(
            [](const core::HostAddress&, quint16, QObject*, std::function<void()>) {});
        m_ownModel = std::make_unique<core::ServerListModel>(m_servers, *m_ownPoller);
        model = m_ownModel.get();
    }
    m_model = model;
    // Switching the proxy's source keeps the ticks of servers that are also in the new list.
    m_ticks->setSourceModel(model);
    // Should a shared list go first after all, the window ticks from a list of its own rather than from none.
    // Told after the ticks' list, which lets go of a model that goes.
    if (!m_ownModel)
        m_modelGone = connect(model, &QObject::destroyed, this, [this] { setServerModel(nullptr); });
    // The old model is reset explicitly here, before previousPoller leaves scope. Locals go in
    // reverse order, which would otherwise drop the poller first, so the old model never outlives
    // the poller it was made over.
    previousModel.reset();
}

void SendToServersWindow::refreshServers()
{
    // With a shared model nothing happens here.
    if (m_ownModel)
        m_ownModel->reload();
}

void SendToServersWindow::tickedChanged()
{
    // Any tick change, unticking included, selects the ticked choice.
    m_tickedServers->setChecked(true);
}

void SendToServersWindow::send()
{
    // Trimmed first, so a command of only spaces counts as empty and nothing is sent.
    const QByteArray command = core::toBytes(m_commandLine->text().trimmed());
    if (command.isEmpty())
        return;
    QList<core::ServerEntry> targets;
    // Targets are taken in list order. With All servers checked, every row is a target whatever
    // its tick. A section the servers file no longer finds is skipped.
    for (int row = 0; row < m_ticks->rowCount(); ++row) {
        const QModelIndex server = m_ticks->index(row, 0);
        if (m_allServers->isChecked() || m_ticks->isTicked(server))
            if (const core::ServerEntry* entry = m_servers.find(m_ticks->sectionOf(server)))
                targets.append(*entry);
    }
    // Also reached with All servers checked over an empty list; the message is the same.
    if (targets.isEmpty()) {
        m_dialogs.inform(
            this, kProgramTitle, tr("Tick the servers to send the command to."), Dialogs::Icon::Information);
        return;
    }
    QStringList names;
    for (const core::ServerEntry& entry : targets)
        names.append(core::serverTitle(entry));
    // Only commands that core::changesServer flags are confirmed. The question hides the password
    // and names each target on its own line, with the count given as "1 server" or, for three
    // targets, "3 servers".
    if (core::changesServer(command)) {
        const QString count = targets.size() == 1 ? tr("1 server") : tr("%1 servers").arg(targets.size());
        const QString question = tr("Send \"%1\" to %2?").arg(core::toText(core::withPasswordHidden(command)), count)
            + QStringLiteral("\n\n") + names.join(QLatin1Char('\n'));
        // As every dangerous command is confirmed: the stop icon, No the default.
        if (!m_dialogs.askYesNo(this, QStringLiteral("Warning"), question, Dialogs::Icon::Critical))
            return;
    }

    // Below the commands sent before, which keep their rows: a command sent while they wait goes behind them.
    m_firstRows.append(m_results->topLevelItemCount());
    // The rows exist before m_sender.send, so any runServerChanged for this run finds them. One
    // first-row entry is appended per call, so entry r pairs with sender run r.
    const QString shownCommand = core::toText(core::withPasswordHidden(command));
    for (const QString& name : names) {
        auto* row = new QTreeWidgetItem(m_results);
        row->setText(ServerColumn, name);
        row->setText(CommandColumn, shownCommand);
    }
    m_sender.send(command, targets);
    const int run = m_sender.runCount() - 1;
    // Fills the State and Answer cells of the new rows at once, one for each index of
    // m_sender.servers().
    for (int index = 0; index < m_sender.servers().size(); ++index)
        showServer(run, index);
    // Scrolls to the last top-level row, the newest run's last server.
    m_results->scrollToItem(m_results->topLevelItem(m_results->topLevelItemCount() - 1));
    showSummary();
}

void SendToServersWindow::showServer(int run, int index)
{
    // A run or index with no row in the grid is ignored.
    if (run < 0 || run >= m_firstRows.size() || run >= m_sender.runCount()
        || index >= m_sender.run(run).servers.size())
        return;
    // The row is the run's first row plus the index: run 1 starting at row 3, index 2, is row 5.
    QTreeWidgetItem* row = m_results->topLevelItem(m_firstRows[run] + index);
    if (!row)
        return;
    const core::SendToMany::Server& server = m_sender.run(run).servers[index];
    row->setText(StateColumn, stateText(server));
    bool more = false;
    // answerPreview keeps the first kPreviewLines lines and sets `more` when the answer goes on.
    const QByteArray preview = core::answerPreview(server.answer, kPreviewLines, &more);
    row->setText(AnswerColumn, ui::shownText(preview));
    row->setToolTip(AnswerColumn, more ? tr("Open the row for the whole answer") : QString());
    // The whole answer, one line under the row, once there is more than the row shows.
    delete row->takeChild(0);
    if (more) {
        // Line ends are made plain and trailing newlines dropped, so the child row ends at the
        // last line: "a\r\nb\r\n\r\n" becomes "a\nb".
        QByteArray whole = server.answer;
        whole.replace("\r\n", "\n");
        while (whole.endsWith('\n'))
            whole.chop(1);
        auto* answer = new QTreeWidgetItem(row);
        answer->setText(ServerColumn, ui::shownText(whole));
        // Spans every column, so the whole answer is not clipped to the Server column's width.
        answer->setFirstColumnSpanned(true);
    }
}

void SendToServersWindow::showSummary()
{
    // Only Answered counts. Sent, NoAnswer, refused and not-sent servers all count as not
    // answered, as in "2 of 5 servers answered".
    int answered = 0;
    for (const core::SendToMany::Server& server : m_sender.servers())
        if (server.state == core::SendToMany::State::Answered)
            ++answered;
    const QString command = core::toText(core::withPasswordHidden(m_sender.command()));
    QString text = tr("\"%1\": %2 of %3 servers answered").arg(command).arg(answered).arg(m_sender.servers().size());
    if (m_sender.running())
        text += tr(", waiting for the rest");
    m_summary->setText(text);
}
