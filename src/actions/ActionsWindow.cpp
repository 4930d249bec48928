/*
 * A top-level window that lists the logged actions of every known server, with a server choice and
 * a text filter to narrow the list, and an export of the rows shown to CSV. reload calls the
 * server source for the current servers and reads each log into m_actions, keyed by section, then
 * rebuilds the choice box and the list. actionRecorded rereads only the log of the matching
 * server, or reloads everything when the section is not known. fillList is where the tree, the
 * count label, the export button and m_shown are rebuilt, and exportCsv writes m_shown, so the
 * file holds exactly the rows on screen.
 */
#include "actions/ActionsWindow.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "core/ColourCodes.h"
#include "core/SharedState.h"
#include "core/TextFile.h"
#include "ui/Dialogs.h"

ActionsWindow::ActionsWindow(Servers servers, Dialogs& dialogs, QWidget* owner)
    : QWidget(owner, Qt::Window), m_servers(std::move(servers)), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("actionsWindow"));
    setWindowTitle(tr("Actions"));
    // exportCsv asks for its path through this member; by default that is the standard save
    // dialog.
    m_fileQuestion = [](QWidget* parent, const QString& proposed) {
        return QFileDialog::getSaveFileName(parent, tr("Export actions as CSV"), proposed, tr("CSV files (*.csv)"));
    };

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* serverLabel = new QLabel(tr("&Server:"), this);
    m_serverChoice = new QComboBox(this);
    m_serverChoice->setObjectName(QStringLiteral("actionsServer"));
    serverLabel->setBuddy(m_serverChoice);
    auto* filterLabel = new QLabel(tr("&Filter:"), this);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("actionsFilter"));
    m_filter->setPlaceholderText(tr("command, user, answer, outcome..."));
    m_filter->setClearButtonEnabled(true);
    filterLabel->setBuddy(m_filter);
    top->addWidget(serverLabel);
    top->addWidget(m_serverChoice);
    top->addWidget(filterLabel);
    top->addWidget(m_filter, 1);
    layout->addLayout(top);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("actionsList"));
    m_list->setHeaderLabels({tr("Time"), tr("Server"), tr("User"), tr("Command"), tr("Outcome"), tr("Answer")});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setColumnWidth(TimeColumn, 140);
    m_list->setColumnWidth(ServerColumn, 110);
    m_list->setColumnWidth(UserColumn, 70);
    m_list->setColumnWidth(CommandColumn, 180);
    m_list->setColumnWidth(OutcomeColumn, 100);
    layout->addWidget(m_list, 1);

    auto* bottom = new QHBoxLayout;
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("actionsCount"));
    m_export = new QPushButton(tr("&Export CSV..."), this);
    m_export->setObjectName(QStringLiteral("exportActions"));
    m_export->setAutoDefault(false);
    m_export->setToolTip(tr("Writes the actions shown to a CSV file"));
    bottom->addWidget(m_count, 1);
    bottom->addWidget(m_export);
    layout->addLayout(bottom);

    // A server change and each edit of the filter redraw the list from the actions already read;
    // neither rereads the logs.
    connect(m_serverChoice, &QComboBox::currentIndexChanged, this, &ActionsWindow::fillList);
    connect(m_filter, &QLineEdit::textChanged, this, &ActionsWindow::fillList);
    connect(m_export, &QPushButton::clicked, this, &ActionsWindow::exportCsv);

    resize(820, 420);
    // Called last, because reload fills widgets that must already exist.
    reload();
}

void ActionsWindow::reload()
{
    // Everything is cleared first, so a server that is no longer returned drops its actions and
    // old unreadable-log notes do not linger.
    m_known = m_servers();
    m_actions.clear();
    m_unreadable.clear();
    for (const Server& server : std::as_const(m_known))
        readServer(server);
    fillServerChoice();
    fillList();
}

void ActionsWindow::readServer(const Server& server)
{
    QList<core::Action> actions;
    QString error;
    // An unreadable log is noted for the count label, but its section is still given an entry.
    if (!core::readActionsFile(server.logPath, actions, &error))
        m_unreadable.append(tr("%1 (%2: %3)").arg(server.name, server.logPath, error));
    // insert replaces the section's earlier list, so rereading one server does not duplicate its
    // actions.
    m_actions.insert(server.section, actions);
}

// Only the log whose section matches is reread; the choice box is left untouched.
void ActionsWindow::actionRecorded(const QByteArray& section)
{
    for (const Server& server : std::as_const(m_known)) {
        if (server.section == section) {
            readServer(server);
            fillList();
            return;
        }
    }
    // A server the window does not know yet (added since it opened).
    reload();
}

// The choice is remembered by its data rather than its index, so it survives servers being added
// or removed. If it is gone, index 0 (All servers) is taken. That item carries an empty
// QByteArray, which fillList treats as "no server filter".
void ActionsWindow::fillServerChoice()
{
    const QByteArray chosen = m_serverChoice->currentData().toByteArray();
    // Without this, clear() and each addItem could emit currentIndexChanged and run fillList on a
    // half-filled box.
    const QSignalBlocker still(m_serverChoice);
    m_serverChoice->clear();
    m_serverChoice->addItem(tr("All servers"), QByteArray());
    for (const Server& server : std::as_const(m_known))
        m_serverChoice->addItem(server.name, server.section);
    const int index = m_serverChoice->findData(chosen);
    m_serverChoice->setCurrentIndex(index < 0 ? 0 : index);
}

void ActionsWindow::showServer(const QByteArray& section)
{
    // An unknown section falls back to All servers; an actual index change redraws the list
    // through the currentIndexChanged connection.
    const int index = m_serverChoice->findData(section);
    m_serverChoice->setCurrentIndex(index < 0 ? 0 : index);
}

// The trimmed filter is matched case-insensitively as a substring of any field, with the time in
// the Time column's format. The answer is matched with its colour codes, as the tooltip shows it.
// For example, "kick" passes a row whose command holds "Kick".
bool ActionsWindow::passes(const core::ActionRow& row) const
{
    const QString filter = m_filter->text().trimmed();
    if (filter.isEmpty())
        return true;
    const core::Action& action = row.action;
    for (const QString& field : {row.server, core::toText(action.user), core::toText(action.command),
             QString::fromLatin1(core::outcomeWord(action.outcome)), core::toText(action.answer),
             action.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))})
        if (field.contains(filter, Qt::CaseInsensitive))
            return true;
    return false;
}

void ActionsWindow::fillList()
{
    const QByteArray chosen = m_serverChoice->currentData().toByteArray();
    QList<core::ActionRow> rows;
    // total counts the chosen servers' actions before filtering, so the label can show how many of
    // them pass.
    int total = 0;
    for (const Server& server : std::as_const(m_known)) {
        if (!chosen.isEmpty() && server.section != chosen)
            continue;
        for (const core::Action& action : m_actions.value(server.section)) {
            ++total;
            core::ActionRow row{server.name, action};
            if (passes(row))
                rows.append(row);
        }
    }
    // Newest first; actions of one moment keep the order they were logged in.
    std::stable_sort(rows.begin(), rows.end(),
        [](const core::ActionRow& a, const core::ActionRow& b) { return a.action.time > b.action.time; });
    // Kept for shownRows and exportCsv, already sorted and filtered.
    m_shown = rows;

    m_list->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const core::ActionRow& row : std::as_const(rows)) {
        const core::Action& action = row.action;
        // The Answer column shows the answer without colour codes; the tooltip keeps it as logged.
        auto* item
            = new QTreeWidgetItem(QStringList{action.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                row.server, core::toText(action.user), core::toText(action.command),
                QString::fromLatin1(core::outcomeWord(action.outcome)),
                core::toText(core::stripColourCodes(action.answer))});
        item->setToolTip(AnswerColumn, core::toText(action.answer));
        items.append(item);
    }
    m_list->addTopLevelItems(items);

    // For example, 12 actions with 3 passing give "12 actions", then "3 of 12 actions".
    QString count = total == 1 ? tr("1 action") : tr("%1 actions").arg(total);
    if (rows.size() != total)
        count = tr("%1 of %2").arg(rows.size()).arg(count);
    if (!m_unreadable.isEmpty())
        count += QStringLiteral("  \u2014  ") + tr("not readable: %1").arg(m_unreadable.join(QStringLiteral("; ")));
    m_count->setText(count);
    // Export is enabled only while at least one row is shown.
    m_export->setEnabled(!rows.isEmpty());
}

QList<core::ActionRow> ActionsWindow::shownRows() const
{
    return m_shown;
}

void ActionsWindow::exportCsv()
{
    // The proposed name sits in the home folder and carries today's date in ISO form.
    const QString proposed = QDir::home().filePath(
        QStringLiteral("quillmark-actions-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate)));
    const QString path = m_fileQuestion(this, proposed);
    // An empty path means the save question was cancelled, and nothing is written.
    if (path.isEmpty())
        return;
    // On failure replaceFile fills this, and the warning shows it after the path.
    QString error;
    // Commands and who sent them: the owner's only, as the logs are.
    if (!core::replaceFile(path, core::actionsCsv(m_shown), &error, core::Fallback::None, core::Access::OwnerOnly))
        m_dialogs.inform(this, kProgramTitle, tr("The actions could not be exported to %1: %2.").arg(path, error),
            Dialogs::Icon::Warning);
}
