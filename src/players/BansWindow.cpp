#include "players/BansWindow.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMetaObject>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "core/ServerSession.h"
#include "core/SharedState.h"
#include "core/TimedBans.h"
#include "ui/Dialogs.h"

namespace {

enum Column { NumberColumn, AddressColumn, KindColumn, EndsColumn, ReasonColumn, ByColumn };

QString kindText(const core::BanEntry& entry)
{
    return entry.exception ? BansWindow::tr("exception") : BansWindow::tr("ban");
}

// The first line of an answer that is not a ban list, to say what the server said instead.
QString firstLine(const QByteArray& text)
{
    return core::toText(text.trimmed().split('\n').value(0));
}

} // namespace

BansWindow::BansWindow(core::ServerSession& session, Dialogs& dialogs, QWidget* owner)
    : QWidget(owner, Qt::Window), m_session(session), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("bansWindow"));
    setWindowTitle(tr("Bans"));

    m_table = new QTreeWidget(this);
    m_table->setObjectName(QStringLiteral("bansTable"));
    m_table->setHeaderLabels({tr("#"), tr("address"), tr("kind"), tr("ends"), tr("reason"), tr("banned by")});
    m_table->setRootIsDecorated(false);
    m_table->setItemsExpandable(false);
    m_table->setUniformRowHeights(true);
    m_table->setAllColumnsShowFocus(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every column as wide as what it shows (an end's date and time whole), the reason taking the rest.
    m_table->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->header()->setSectionResizeMode(ReasonColumn, QHeaderView::Stretch);
    m_table->header()->setStretchLastSection(false);
    connect(m_table, &QTreeWidget::itemSelectionChanged, this, &BansWindow::updateButtons);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("bansStatus"));
    m_status->setWordWrap(true);

    m_remove = new QPushButton(tr("&Remove..."), this);
    m_remove->setObjectName(QStringLiteral("removeBan"));
    connect(m_remove, &QPushButton::clicked, this, &BansWindow::removeSelected);
    m_refresh = new QPushButton(tr("Read &again"), this);
    m_refresh->setObjectName(QStringLiteral("refreshBans"));
    connect(m_refresh, &QPushButton::clicked, this, &BansWindow::refresh);
    auto* refreshKey = new QAction(this);
    refreshKey->setShortcut(QKeySequence(Qt::Key_F5));
    refreshKey->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(refreshKey, &QAction::triggered, this, &BansWindow::refresh);
    addAction(refreshKey);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_remove);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    layout->addLayout(buttons);

    updateButtons();
    resize(720, 320);
}

void BansWindow::setTimedBans(core::TimedBans* bans, std::function<QString()> serverKey)
{
    m_timedBans = bans;
    m_serverKey = std::move(serverKey);
    if (!m_timedBans)
        return;
    // A lift changes the server's list; a new ban or a marked one changes what the rows say.
    connect(m_timedBans, &core::TimedBans::bansChanged, this, [this](const QString& server) {
        if (!m_serverKey || server != m_serverKey())
            return;
        // What this window's own read marked needs the rows redrawn only; anything else may have changed the
        // server's list.
        if (m_markingFromList)
            fillTable();
        else if (!m_busy)
            refresh();
    });
}

void BansWindow::refresh()
{
    m_status->setText(tr("Reading the ban list..."));
    const quint64 askedAfter = m_timedBans ? m_timedBans->listAsked() : 0;
    // The window's own read: the table shows it, the console gets one line.
    if (!m_session.ask(
            "listbans",
            [this, askedAfter](const core::AskedAnswers::Answer& answer) {
                showList(answer.answered, answer.text, askedAfter);
            },
            this, core::RequestPriority::Admin, core::AskedAnswers::Audience::AskerOnly)) {
        m_busy = false;
        m_status->setText(tr("The ban list could not be asked for: the server's link is not open."));
        updateButtons();
    }
}

void BansWindow::showList(bool answered, const QByteArray& text, quint64 askedAfter)
{
    m_busy = false;
    if (!answered) {
        m_status->setText(tr("The server did not answer: the list shows what it held before."));
        updateButtons();
        return;
    }
    const QList<core::BanEntry> entries = core::readBanList(text);
    // An empty list is answered with nothing at all; any other text without entries is no ban list (a
    // refused password), and an empty table would pass it off as one.
    if (entries.isEmpty() && !text.trimmed().isEmpty()) {
        m_status->setText(tr("The server's answer holds no ban list: %1").arg(firstLine(text)));
        updateButtons();
        return;
    }

    // A kept ban this list no longer holds was taken off by someone else: marked so, never put back.
    m_entries = entries;
    if (m_timedBans && m_serverKey) {
        m_markingFromList = true;
        m_timedBans->listSeen(m_serverKey(), entries, askedAfter);
        m_markingFromList = false;
    }
    fillTable();

    qsizetype bans = 0;
    for (const core::BanEntry& entry : m_entries)
        bans += entry.exception ? 0 : 1;
    const qsizetype exceptions = m_entries.size() - bans;
    QString summary = bans == 1 ? tr("1 ban") : tr("%1 bans").arg(bans);
    if (exceptions > 0)
        summary += exceptions == 1 ? tr(", 1 exception") : tr(", %1 exceptions").arg(exceptions);
    m_status->setText(m_entries.isEmpty() ? tr("No bans.") : summary);
    emit listRead(tr("read the ban list: %1").arg(m_entries.isEmpty() ? tr("no bans") : summary));
    updateButtons();
}

void BansWindow::fillTable()
{
    // The selection stays on the same entry, found by what the row shows (the list may be new by now).
    const QTreeWidgetItem* selected = m_table->selectedItems().value(0);
    const QString keptAddress = selected ? selected->text(AddressColumn) : QString();
    const QString keptKind = selected ? selected->text(KindColumn) : QString();
    const bool hadSelection = selected != nullptr;
    const QList<core::BanRecord> keptBans
        = m_timedBans && m_serverKey ? m_timedBans->activeBans(m_serverKey()) : QList<core::BanRecord>{};
    const QLocale locale;
    m_table->clear();
    QTreeWidgetItem* reselect = nullptr;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const core::BanEntry& entry = m_entries[i];
        QStringList columns{QString::number(entry.number), core::toText(entry.address), kindText(entry)};
        const auto record = std::find_if(keptBans.cbegin(), keptBans.cend(),
            [&entry](const core::BanRecord& ban) { return core::banEntryIsFor(entry, ban.address); });
        if (record != keptBans.cend()) {
            columns << (record->timed() ? locale.toString(record->endsAt.toLocalTime(), QLocale::ShortFormat)
                                        : tr("permanent"))
                    << record->reason << record->bannedBy;
        } else {
            // Made elsewhere (the server's console, another program): nothing is known of its end or reason.
            columns << QString() << QString() << QString();
        }
        auto* row = new QTreeWidgetItem(columns);
        row->setData(NumberColumn, Qt::UserRole, int(i));
        if (record != keptBans.cend())
            row->setToolTip(ByColumn, tr("banned on %1").arg(locale.toString(record->bannedAt.toLocalTime(),
                                                              QLocale::ShortFormat)));
        m_table->addTopLevelItem(row);
        if (hadSelection && keptAddress == core::toText(entry.address) && keptKind == kindText(entry))
            reselect = row;
    }
    if (reselect)
        m_table->setCurrentItem(reselect);
}

const core::BanEntry* BansWindow::selectedEntry() const
{
    const QList<QTreeWidgetItem*> selected = m_table->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    const int index = selected.first()->data(NumberColumn, Qt::UserRole).toInt();
    return index >= 0 && index < m_entries.size() ? &m_entries[index] : nullptr;
}

void BansWindow::updateButtons()
{
    m_remove->setEnabled(selectedEntry() != nullptr && !m_busy);
}

void BansWindow::removeSelected()
{
    const core::BanEntry* selected = selectedEntry();
    if (!selected || m_busy)
        return;
    const core::BanEntry chosen = *selected;
    const QString question = chosen.exception ? tr("Remove the exception for %1?").arg(core::toText(chosen.address))
                                              : tr("Remove the ban on %1?").arg(core::toText(chosen.address));
    if (!m_dialogs.askYesNo(this, QStringLiteral("Warning"), question, Dialogs::Icon::Warning))
        return;
    // The server numbers its entries by their place in the list, and a removal elsewhere shifts them: the
    // number goes out only once the list as it is now shows which number the chosen address has.
    m_busy = m_session.ask(
        "listbans",
        [this, chosen](
            const core::AskedAnswers::Answer& answer) { removeFromFreshList(chosen, answer.answered, answer.text); },
        this, core::RequestPriority::Admin, core::AskedAnswers::Audience::AskerOnly);
    if (!m_busy)
        m_status->setText(tr("Nothing was removed: the server's link is not open."));
    updateButtons();
}

void BansWindow::removeFromFreshList(const core::BanEntry& chosen, bool answered, const QByteArray& text)
{
    const QList<core::BanEntry> now = core::readBanList(text);
    const core::BanEntry* found = nullptr;
    for (const core::BanEntry& entry : now)
        if (entry.exception == chosen.exception && entry.address == chosen.address)
            found = &entry;
    if (!found) {
        const bool isList = answered && (!now.isEmpty() || text.trimmed().isEmpty());
        const QString why = isList
            ? tr("Nothing was removed: %1 is no longer in the server's list.").arg(core::toText(chosen.address))
            : tr("Nothing was removed: the server's current ban list could not be had, so "
                 "it is not known which number %1 has now.")
                  .arg(core::toText(chosen.address));
        // Called while a reply is being handled: a box shown here would hold it up.
        QMetaObject::invokeMethod(
            this, [this, why] { m_dialogs.inform(this, kProgramTitle, why, Dialogs::Icon::Warning); },
            Qt::QueuedConnection);
        showList(answered, text);
        return;
    }
    const QByteArray command = core::removeBanCommand(*found);
    const core::BanEntry removed = *found;
    // Its answer ("Deleting ban ...") is the admin's to read in the console; then the list is read again.
    if (m_session.ask(
            command,
            [this, removed](const core::AskedAnswers::Answer& answer) {
                // Before the list is read again, which would otherwise take it for someone else's removal.
                if (answer.answered && m_timedBans && m_serverKey)
                    m_timedBans->removedByHand(m_serverKey(), removed);
                refresh();
            },
            this))
        emit commandSent(command);
    else
        refresh();
}
