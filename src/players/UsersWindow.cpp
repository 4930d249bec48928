#include "players/UsersWindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <optional>
#include <utility>

#include "core/Players.h"
#include "players/PopMenu.h"
#include "ui/ColourText.h"
#include "ui/Dialogs.h"
#include "ui/Twips.h"

namespace {

enum Column { IdColumn, ScoreColumn, PingColumn, NameColumn };

} // namespace

UsersWindow::UsersWindow(core::SharedState& state, core::ServerSession& session, Dialogs& dialogs, QWidget* owner)
    : QWidget(owner, Qt::Window), m_state(state), m_dialogs(dialogs), m_session(session)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Users"));

    m_playerList = new QTreeWidget(this);
    m_playerList->setObjectName(QStringLiteral("Plist"));
    m_playerList->setHeaderLabels(
        {QStringLiteral("ID"), QStringLiteral("score"), QStringLiteral("ping"), QStringLiteral("name")});
    m_playerList->setRootIsDecorated(false);
    m_playerList->setItemsExpandable(false);
    m_playerList->setUniformRowHeights(true);
    m_playerList->setAllColumnsShowFocus(true);
    m_playerList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_playerList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_playerList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_playerList->header()->setStretchLastSection(false);
    m_playerList->header()->setSectionsMovable(false);
    for (int column = IdColumn; column <= NameColumn; ++column)
        m_playerList->setColumnWidth(column, twipsToPixels(2540));
    // Names are drawn with their colour codes as colours; the rows keep the server's bytes.
    m_playerList->setItemDelegateForColumn(NameColumn, new ui::ColourCodeDelegate(m_playerList));

    connect(m_playerList, &QTreeWidget::itemClicked, this, [this] { showPopup(QCursor::pos()); });
    // The context-menu click and key reach the same popup, on the row under the mouse or the current one.
    m_playerList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_playerList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* row = m_playerList->itemAt(at);
        if (!row)
            return;
        m_playerList->setCurrentItem(row);
        showPopup(m_playerList->viewport()->mapToGlobal(at));
    });

    m_noList = new QLabel(QStringLiteral("users.txt holds no player list."), m_playerList->viewport());
    m_noList->setObjectName(QStringLiteral("noList"));
    m_noList->setAlignment(Qt::AlignCenter);
    m_noList->setWordWrap(true);
    m_noList->hide();
    auto* overlay = new QVBoxLayout(m_playerList->viewport());
    overlay->addWidget(m_noList);

    resize(twipsToPixels(7032), twipsToPixels(3600));
}

void UsersWindow::load()
{
    const QTreeWidgetItem* selected = selectedRow();
    const std::optional<Player> kept = selected ? std::optional<Player>(playerOf(selected)) : std::nullopt;

    const core::PlayerList players = core::loadPlayerList(m_state.usersPath);
    m_hasList = players.hasList;
    QList<QTreeWidgetItem*> rows;
    rows.reserve(players.rows.size());
    QTreeWidgetItem* reselect = nullptr;
    for (const core::PlayerRow& player : players.rows) {
        auto* row = new QTreeWidgetItem(QStringList{core::toText(player.slot), core::toText(player.score),
            core::toText(player.ping), core::toText(player.name)});
        if (kept && kept->slot == player.slot && kept->name == player.name)
            reselect = row;
        rows.append(row);
    }
    m_playerList->clear();
    m_playerList->addTopLevelItems(rows);
    if (reselect)
        m_playerList->setCurrentItem(reselect);
    m_noList->setVisible(!m_hasList);
}

UsersWindow::Player UsersWindow::playerOf(const QTreeWidgetItem* row)
{
    return {core::toBytes(row->text(IdColumn)), core::toBytes(row->text(NameColumn))};
}

void UsersWindow::freshListArrived(bool usable, bool whole)
{
    const QList<Player> kicks = std::exchange(m_waitingKicks, {});
    if (usable && !whole) {
        load();
        for (const Player& kick : kicks)
            tellLater(tr("Nobody was kicked: the server's player list came only in part, so it is not known "
                         "whether slot %1 still holds %2.")
                          .arg(core::toText(kick.slot), core::toText(kick.name)));
        return;
    }
    if (!usable) {
        for (const Player& kick : kicks)
            tellLater(tr("Nobody was kicked: the current player list could not be had from the server, so it is "
                         "not known whether slot %1 still holds %2.")
                          .arg(core::toText(kick.slot), core::toText(kick.name)));
        return;
    }
    load();
    if (!m_hasList) {
        for (const Player& kick : kicks)
            tellLater(tr("Nobody was kicked: the server's answer holds no player list, so it is not known whether "
                         "slot %1 still holds %2.")
                          .arg(core::toText(kick.slot), core::toText(kick.name)));
        return;
    }
    for (const Player& kick : kicks) {
        QByteArray nowThere;
        bool slotTaken = false;
        for (int i = 0; i < m_playerList->topLevelItemCount(); ++i) {
            const Player listed = playerOf(m_playerList->topLevelItem(i));
            if (listed.slot == kick.slot) {
                slotTaken = true;
                nowThere = listed.name;
                break;
            }
        }
        if (slotTaken && nowThere == kick.name) {
            m_session.sendRequest(core::kickRequest(m_session.prefix(), kick.slot));
        } else if (slotTaken) {
            tellLater(tr("Nobody was kicked: slot %1 now holds %2, not %3. The list shows the server's current "
                         "players.")
                          .arg(core::toText(kick.slot), core::toText(nowThere), core::toText(kick.name)));
        } else {
            tellLater(tr("Nobody was kicked: %1 is no longer in slot %2, which is empty now. The list shows the "
                         "server's current players.")
                          .arg(core::toText(kick.name), core::toText(kick.slot)));
        }
    }
}

void UsersWindow::tellLater(const QString& text)
{
    // Called while a reply or a timer is being handled: a box shown here would hold them up.
    QMetaObject::invokeMethod(
        this, [this, text] { m_dialogs.inform(this, kProgramTitle, text, Dialogs::Icon::Warning); },
        Qt::QueuedConnection);
}

QMenu* UsersWindow::popupMenu()
{
    PopMenu* holder = PopMenu::on(parentWidget() ? parentWidget() : this);
    connect(holder->infoAction(), &QAction::triggered, this, &UsersWindow::sendInfo, Qt::UniqueConnection);
    connect(holder->kickAction(), &QAction::triggered, this, &UsersWindow::kickPlayer, Qt::UniqueConnection);
    return holder->menu();
}

void UsersWindow::showPopup(const QPoint& globalPos)
{
    popupMenu()->popup(globalPos);
}

QTreeWidgetItem* UsersWindow::selectedRow() const
{
    const QList<QTreeWidgetItem*> selected = m_playerList->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void UsersWindow::sendInfo()
{
    if (QTreeWidgetItem* row = selectedRow())
        m_session.sendRequest(core::infoRequest(m_session.prefix(), core::toBytes(row->text(NameColumn))));
}

void UsersWindow::kickPlayer()
{
    QTreeWidgetItem* row = selectedRow();
    if (!row)
        return;
    // The row may be older than the server's list: players leave and others take their slots. So the kick
    // goes out only after a fresh list shows the same player in the same slot (freshListArrived).
    const Player player = playerOf(row);
    // With several servers open, the question says which one the kick goes to.
    QString question = core::toText(core::kickQuestion(player.slot, player.name));
    if (!m_serverName.isEmpty())
        question += QStringLiteral(" on ") + m_serverName;
    if (m_dialogs.askYesNo(this, QStringLiteral("Warning"), question,
            Dialogs::Icon::Critical)) {
        m_waitingKicks.append(player);
        emit freshListWanted();
    }
}

void UsersWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutList();
}

void UsersWindow::showEvent(QShowEvent* event)
{
    if (!m_placed && parentWidget()) {
        // First shown centred over the frame that owns it.
        m_placed = true;
        QRect frame = frameGeometry();
        frame.moveCenter(parentWidget()->window()->frameGeometry().center());
        move(frame.topLeft());
    }
    QWidget::showEvent(event);
}

void UsersWindow::layoutList()
{
    // The rules are stated on the window's outer size; the list is kept within the client area, so that a
    // title bar and borders never hide its last row and scroll bar.
    // The list keeps kMargin from the right and bottom edges; ID, score and ping take a tenth of its width
    // each, the name seven tenths less kNameAllowance (room for the scroll bar).
    constexpr float kMargin = 128.0f;
    constexpr float kNameAllowance = 64.0f;
    const QSizeF outer = outerSizeInTwips(this);
    const float W = float(outer.width());
    const float H = float(outer.height());
    const float listWidth = qMax(0.0f, qMin(W - kMargin, float(pixelsToTwips(width()))));
    const float listHeight = qMax(0.0f, qMin(H - kMargin, float(pixelsToTwips(height()))));
    m_playerList->setGeometry(0, 0, twipsToPixels(listWidth), twipsToPixels(listHeight));
    for (int column = IdColumn; column <= PingColumn; ++column)
        m_playerList->setColumnWidth(column, twipsToPixels(listWidth * 2.0f / 20.0f));
    m_playerList->setColumnWidth(NameColumn, lengthToPixels(listWidth * 14.0f / 20.0f - kNameAllowance));
}
