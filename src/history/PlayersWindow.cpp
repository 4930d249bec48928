/*
 * Builds the players window: a search over the player history with a ban button and the bans of
 * the selected address, beside an editor for the watch list. Changes to the search text refill the
 * results, and so do new sightings from the history, at most once a second; the selected row is
 * kept across refills. The ban button only emits banAddressWanted with the row's server key,
 * address and name. The watch editor saves the new list to its file, replaces the shared list and
 * emits watchListChanged.
 */
#include "history/PlayersWindow.h"

#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/Players.h"
#include "core/SharedState.h"
#include "ui/ColourText.h"
#include "ui/Dialogs.h"

namespace {

QString shownTime(const QDateTime& time)
{
    // Times are shown in local time, to the minute.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

} // namespace

PlayersWindow::PlayersWindow(core::PlayerHistory& history, core::WatchList& watchList, const QString& watchListPath,
    Dialogs& dialogs, QWidget* owner)
    : QWidget(owner, Qt::Window), m_history(history), m_watchList(watchList), m_watchListPath(watchListPath),
      m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("playersWindow"));
    setWindowTitle(tr("Players"));

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("playerSearch"));
    m_search->setPlaceholderText(tr("Name or address"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, &PlayersWindow::showResults);

    m_results = new QTreeWidget;
    m_results->setObjectName(QStringLiteral("playerResults"));
    m_results->setHeaderLabels({tr("Name"), tr("Address"), tr("Server"), tr("First seen"), tr("Last seen")});
    m_results->setRootIsDecorated(false);
    m_results->setUniformRowHeights(true);
    m_results->setAllColumnsShowFocus(true);
    m_results->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_results->setItemDelegateForColumn(NameColumn, new ui::ColourCodeDelegate(m_results));
    m_results->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    m_problem = new QLabel;
    m_problem->setObjectName(QStringLiteral("historyProblem"));
    m_problem->setWordWrap(true);
    m_problem->hide();

    auto* searchPart = new QWidget;
    auto* searchLayout = new QVBoxLayout(searchPart);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    auto* searchLine = new QHBoxLayout;
    auto* searchLabel = new QLabel(tr("&Search:"));
    searchLabel->setBuddy(m_search);
    searchLine->addWidget(searchLabel);
    searchLine->addWidget(m_search);
    searchLayout->addLayout(searchLine);
    searchLayout->addWidget(m_problem);
    searchLayout->addWidget(m_results);
    // A player found here may be long gone: the ban is for the address, on the server it was seen on.
    m_ban = new QPushButton(tr("&Ban address..."));
    m_ban->setObjectName(QStringLiteral("banPlayerAddress"));
    m_ban->setEnabled(false);
    connect(m_ban, &QPushButton::clicked, this, &PlayersWindow::banSelected);
    // The ban button is on only for a row whose address bannableAddress accepts; no row, an empty
    // address or a rejected one leaves it off. The bans list follows the selection.
    connect(m_results, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        m_ban->setEnabled(current
            && !core::bannableAddress(core::toBytes(current->text(AddressColumn))).isEmpty());
        showBansOfSelected();
    });
    auto* resultButtons = new QHBoxLayout;
    resultButtons->addStretch();
    resultButtons->addWidget(m_ban);
    searchLayout->addLayout(resultButtons);
    m_bans = new QTreeWidget;
    m_bans->setObjectName(QStringLiteral("playerBans"));
    m_bans->setHeaderLabels({tr("Banned"), tr("Ends"), tr("State"), tr("Reason"), tr("By"), tr("Server")});
    m_bans->setRootIsDecorated(false);
    m_bans->setUniformRowHeights(true);
    m_bans->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_bans->setMaximumHeight(110);
    auto* bansLabel = new QLabel(tr("Bans of the selected address (made from this program):"));
    bansLabel->setBuddy(m_bans);
    searchLayout->addWidget(bansLabel);
    searchLayout->addWidget(m_bans);

    auto* watchBox = new QGroupBox(tr("Watch list"));
    m_watchView = new QListWidget;
    m_watchView->setObjectName(QStringLiteral("watchList"));
    m_watchEntry = new QLineEdit;
    m_watchEntry->setObjectName(QStringLiteral("watchEntry"));
    m_watchEntry->setPlaceholderText(tr("A name or an address"));
    m_addWatch = new QPushButton(tr("&Watch"));
    m_addWatch->setObjectName(QStringLiteral("addWatch"));
    m_removeWatch = new QPushButton(tr("&Remove"));
    m_removeWatch->setObjectName(QStringLiteral("removeWatch"));
    connect(m_addWatch, &QPushButton::clicked, this, &PlayersWindow::addWatch);
    connect(m_watchEntry, &QLineEdit::returnPressed, this, &PlayersWindow::addWatch);
    connect(m_removeWatch, &QPushButton::clicked, this, &PlayersWindow::removeWatch);
    // A result double-clicked is watched by its address, or by its name where it has none.
    connect(m_results, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* row) {
        const QString address = row->text(AddressColumn);
        m_watchEntry->setText(address.isEmpty() ? row->text(NameColumn) : address);
        m_watchEntry->setFocus();
    });
    auto* watchLayout = new QVBoxLayout(watchBox);
    watchLayout->addWidget(m_watchView);
    watchLayout->addWidget(m_watchEntry);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_addWatch);
    buttons->addWidget(m_removeWatch);
    watchLayout->addLayout(buttons);

    auto* splitter = new QSplitter;
    splitter->addWidget(searchPart);
    splitter->addWidget(watchBox);
    // The search side takes three parts of the width and the watch list one.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    // Results follow what is seen while the window is open.
    m_refresh.setSingleShot(true);
    // The single-shot timer starts only when it is idle, so a burst of recorded() signals is one
    // refresh, a second after the first of them.
    m_refresh.setInterval(1000);
    connect(&m_refresh, &QTimer::timeout, this, &PlayersWindow::showResults);
    connect(&m_history, &core::PlayerHistory::recorded, this, [this] {
        if (!m_refresh.isActive())
            m_refresh.start();
    });
    showResults();
    showWatchList();
    resize(900, 420);
}

void PlayersWindow::showResults()
{
    // Without an open history, the results are disabled and the reason is shown.
    if (!m_history.isOpen()) {
        m_problem->setText(tr("The player history is not available: %1").arg(m_history.errorString()));
        m_problem->show();
        m_results->setEnabled(false);
        return;
    }
    // The row the admin is on stays selected when the results are shown again.
    const QTreeWidgetItem* current = m_results->currentItem();
    // Rows are rebuilt, so the selected one is found again by name, address and shown server text;
    // when several rows share all three, the last one is selected.
    const QStringList kept = current
        ? QStringList{current->text(NameColumn), current->text(AddressColumn), current->text(ServerColumn)}
        : QStringList();
    m_results->clear();
    QList<QTreeWidgetItem*> rows;
    QTreeWidgetItem* reselect = nullptr;
    for (const core::PlayerSighting& seen : m_history.search(m_search->text())) {
        // The server column shows the key alone when there is no other name; otherwise it shows
        // "name (key)", so name "Arena" with key "s1" shows "Arena (s1)".
        const QString server = seen.serverName.isEmpty() || seen.serverName == seen.server
            ? seen.server
            : seen.serverName + QStringLiteral(" (") + seen.server + QLatin1Char(')');
        auto* row = new QTreeWidgetItem(QStringList{core::toText(seen.name), core::toText(seen.address), server,
            shownTime(seen.firstSeen), shownTime(seen.lastSeen)});
        // The bare server key is kept in the item's data because the shown text may carry the
        // name; banSelected sends this key.
        row->setData(ServerColumn, Qt::UserRole, seen.server);
        if (!kept.isEmpty() && kept == QStringList{row->text(NameColumn), row->text(AddressColumn), server})
            reselect = row;
        rows.append(row);
    }
    m_results->addTopLevelItems(rows);
    if (reselect)
        m_results->setCurrentItem(reselect);
}

void PlayersWindow::banSelected()
{
    const QTreeWidgetItem* row = m_results->currentItem();
    if (!row)
        return;
    // Nothing is emitted for an address that bannableAddress rejects.
    const QByteArray address = core::bannableAddress(core::toBytes(row->text(AddressColumn)));
    if (!address.isEmpty())
        emit banAddressWanted(
            row->data(ServerColumn, Qt::UserRole).toString(), address, core::toBytes(row->text(NameColumn)));
}

void PlayersWindow::showWatchList()
{
    m_watchView->clear();
    for (const QByteArray& entry : m_watchList.entries())
        m_watchView->addItem(core::toText(entry));
}

void PlayersWindow::saveWatchList(const QList<QByteArray>& entries)
{
    // The new WatchList drops blanks and repeats. It is saved before it replaces the shared list,
    // and a failed save is reported, but the new list still replaces m_watchList.
    core::WatchList changed(entries);
    QString error;
    if (!changed.save(m_watchListPath, &error)) {
        // Kept for this run all the same; the admin is told it will not outlive it.
        m_dialogs.inform(this, kProgramTitle,
            tr("The watch list could not be saved to %1: %2.\nIt is watched until Quillmark ends.")
                .arg(QDir::toNativeSeparators(m_watchListPath), error),
            Dialogs::Icon::Warning);
    }
    m_watchList = changed;
    showWatchList();
    // Emitted once m_watchList holds the new list, so listeners read the new entries.
    emit watchListChanged();
}

void PlayersWindow::addWatch()
{
    // Trimmed as setEntries trims, so the contains check compares against entries as they are
    // stored.
    const QByteArray entry = core::toBytes(m_watchEntry->text()).trimmed();
    if (entry.isEmpty())
        return;
    // The field is cleared even when the entry is already watched.
    m_watchEntry->clear();
    if (m_watchList.entries().contains(entry))
        return;
    saveWatchList(m_watchList.entries() + QList<QByteArray>{entry});
}

void PlayersWindow::removeWatch()
{
    const int row = m_watchView->currentRow();
    // showWatchList fills one item per entry, in order, so the view's row indexes
    // m_watchList.entries() directly.
    if (row < 0 || row >= m_watchList.entries().size())
        return;
    QList<QByteArray> entries = m_watchList.entries();
    entries.removeAt(row);
    saveWatchList(entries);
}

void PlayersWindow::showBansOfSelected()
{
    m_bans->clear();
    const QTreeWidgetItem* current = m_results->currentItem();
    const QByteArray address = current ? core::toBytes(current->text(AddressColumn)) : QByteArray();
    // A row without an address shows no bans.
    if (address.isEmpty())
        return;
    // Bans are looked up by the bannable form of the address, the same form the ban button emits.
    for (const core::BanRecord& ban : m_history.bans({}, core::bannableAddress(address))) {
        QString state;
        // Lifted and gone bans also show their settledAt time.
        switch (ban.state) {
        case core::BanRecord::State::Active:
            state = tr("on");
            break;
        case core::BanRecord::State::Lifted:
            state = tr("lifted %1").arg(shownTime(ban.settledAt));
            break;
        case core::BanRecord::State::Gone:
            state = tr("removed by someone else (seen %1)").arg(shownTime(ban.settledAt));
            break;
        }
        // A ban that is not timed shows "permanent" in place of an end time.
        m_bans->addTopLevelItem(new QTreeWidgetItem({shownTime(ban.bannedAt),
            ban.timed() ? shownTime(ban.endsAt) : tr("permanent"), state, ban.reason, ban.bannedBy, ban.server}));
    }
}
