#include "sendmany/SendToServersWindow.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/ConsoleCommand.h"
#include "core/ServersFile.h"
#include "core/SharedState.h"
#include "ui/ColourText.h"
#include "ui/Dialogs.h"

namespace {

constexpr int kSectionRole = Qt::UserRole;

// "Name (address:port)", the name without its colour codes; the section's name for a server without one.
QString serverTitle(const core::ServerEntry& entry)
{
    const QString name = entry.name.isEmpty() ? core::toText(entry.section) : ui::shownText(entry.name);
    return QStringLiteral("%1 (%2:%3)")
        .arg(name, QString::fromLatin1(entry.host).trimmed(), QString::number(entry.port, 'g', 10));
}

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

SendToServersWindow::SendToServersWindow(core::ServersFile& servers, core::SendToMany::OpenSession openSession,
    core::SendToMany::PasswordLookup passwords, Dialogs& dialogs, QWidget* owner)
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
    m_allServers->setChecked(true);
    m_tickedServers = new QRadioButton(tr("Ticked servers"), this);
    m_tickedServers->setObjectName(QStringLiteral("sendTicked"));
    m_serverChoice = new QListWidget(this);
    m_serverChoice->setObjectName(QStringLiteral("sendServerChoice"));
    m_results = new QTreeWidget(this);
    m_results->setObjectName(QStringLiteral("sendResults"));
    m_results->setColumnCount(3);
    m_results->setHeaderLabels({tr("Server"), tr("State"), tr("Answer")});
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

    connect(m_commandLine, &QLineEdit::returnPressed, this, &SendToServersWindow::send);
    connect(m_sendButton, &QPushButton::clicked, this, &SendToServersWindow::send);
    // Ticking a server means sending to the ticked ones.
    connect(m_serverChoice, &QListWidget::itemChanged, this, &SendToServersWindow::tickedChanged);
    connect(&m_sender, &core::SendToMany::serverChanged, this, [this](int index) {
        showServer(index);
        showSummary();
    });

    resize(640, 480);
    refreshServers();
}

void SendToServersWindow::refreshServers()
{
    QSet<QByteArray> ticked;
    for (int row = 0; row < m_serverChoice->count(); ++row)
        if (m_serverChoice->item(row)->checkState() == Qt::Checked)
            ticked.insert(m_serverChoice->item(row)->data(kSectionRole).toByteArray());
    const QSignalBlocker quiet(m_serverChoice);
    m_serverChoice->clear();
    for (const core::ServerEntry& entry : m_servers.servers()) {
        auto* item = new QListWidgetItem(serverTitle(entry), m_serverChoice);
        item->setData(kSectionRole, entry.section);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(ticked.contains(entry.section) ? Qt::Checked : Qt::Unchecked);
    }
}

void SendToServersWindow::tickedChanged()
{
    m_tickedServers->setChecked(true);
}

void SendToServersWindow::send()
{
    const QByteArray command = core::toBytes(m_commandLine->text().trimmed());
    if (command.isEmpty())
        return;
    QList<core::ServerEntry> targets;
    for (int row = 0; row < m_serverChoice->count(); ++row) {
        const QListWidgetItem* item = m_serverChoice->item(row);
        if (m_allServers->isChecked() || item->checkState() == Qt::Checked)
            if (const core::ServerEntry* entry = m_servers.find(item->data(kSectionRole).toByteArray()))
                targets.append(*entry);
    }
    if (targets.isEmpty()) {
        m_dialogs.inform(
            this, kProgramTitle, tr("Tick the servers to send the command to."), Dialogs::Icon::Information);
        return;
    }
    QStringList names;
    for (const core::ServerEntry& entry : targets)
        names.append(serverTitle(entry));
    if (core::changesServer(command)) {
        const QString count = targets.size() == 1 ? tr("1 server") : tr("%1 servers").arg(targets.size());
        const QString question = tr("Send \"%1\" to %2?").arg(core::toText(core::withPasswordHidden(command)), count)
            + QStringLiteral("\n\n") + names.join(QLatin1Char('\n'));
        // As every dangerous command is confirmed: the stop icon, No the default.
        if (!m_dialogs.askYesNo(this, QStringLiteral("Warning"), question, Dialogs::Icon::Critical))
            return;
    }

    m_results->clear();
    for (const QString& name : names) {
        auto* row = new QTreeWidgetItem(m_results);
        row->setText(ServerColumn, name);
    }
    m_sender.send(command, targets);
    for (int index = 0; index < m_sender.servers().size(); ++index)
        showServer(index);
    showSummary();
}

void SendToServersWindow::showServer(int index)
{
    QTreeWidgetItem* row = m_results->topLevelItem(index);
    if (!row || index >= m_sender.servers().size())
        return;
    const core::SendToMany::Server& server = m_sender.servers()[index];
    row->setText(StateColumn, stateText(server));
    bool more = false;
    const QByteArray preview = core::answerPreview(server.answer, kPreviewLines, &more);
    row->setText(AnswerColumn, ui::shownText(preview));
    row->setToolTip(AnswerColumn, more ? tr("Open the row for the whole answer") : QString());
    // The whole answer, one line under the row, once there is more than the row shows.
    delete row->takeChild(0);
    if (more) {
        QByteArray whole = server.answer;
        whole.replace("\r\n", "\n");
        while (whole.endsWith('\n'))
            whole.chop(1);
        auto* answer = new QTreeWidgetItem(row);
        answer->setText(ServerColumn, ui::shownText(whole));
        answer->setFirstColumnSpanned(true);
    }
}

void SendToServersWindow::showSummary()
{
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
