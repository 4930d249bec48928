#include "players/UsersWindow.h"

#include <QHeaderView>
#include <QMetaObject>
#include <QLabel>
#include <QMenu>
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

UsersWindow::UsersWindow(core::MyProc& state, core::ServerSession& session, Dialogs& dialogs, QWidget* owner)
    : QWidget(owner, Qt::Window), m_state(state), m_dialogs(dialogs), m_session(session)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Users"));

    Plist = new QTreeWidget(this);
    Plist->setObjectName(QStringLiteral("Plist"));
    Plist->setHeaderLabels({QStringLiteral("ID"), QStringLiteral("score"), QStringLiteral("ping"),
                            QStringLiteral("name")});
    Plist->setRootIsDecorated(false);
    Plist->setItemsExpandable(false);
    Plist->setUniformRowHeights(true);
    Plist->setAllColumnsShowFocus(true);
    Plist->setSelectionMode(QAbstractItemView::SingleSelection);
    Plist->setSelectionBehavior(QAbstractItemView::SelectRows);
    Plist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Plist->header()->setStretchLastSection(false);
    Plist->header()->setSectionsMovable(false);
    for (int column = IdColumn; column <= NameColumn; ++column)
        Plist->setColumnWidth(column, twipsToPixels(2540));
    // Names are drawn with their colour codes as colours; the rows keep the server's bytes.
    Plist->setItemDelegateForColumn(NameColumn, new ui::ColourCodeDelegate(Plist));

    connect(Plist, &QTreeWidget::itemClicked, this, [this] { showPopup(QCursor::pos()); });
    // The context-menu click and key reach the same popup, on the row under the mouse or the current one.
    Plist->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Plist, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QTreeWidgetItem* row = Plist->itemAt(at);
        if (!row)
            return;
        Plist->setCurrentItem(row);
        showPopup(Plist->viewport()->mapToGlobal(at));
    });

    m_noList = new QLabel(QStringLiteral("users.txt holds no player list."), Plist->viewport());
    m_noList->setObjectName(QStringLiteral("noList"));
    m_noList->setAlignment(Qt::AlignCenter);
    m_noList->setWordWrap(true);
    m_noList->hide();
    auto* overlay = new QVBoxLayout(Plist->viewport());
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
    Plist->clear();
    Plist->addTopLevelItems(rows);
    if (reselect)
        Plist->setCurrentItem(reselect);
    m_noList->setVisible(!m_hasList);
}

UsersWindow::Player UsersWindow::playerOf(const QTreeWidgetItem* row)
{
    return {core::toBytes(row->text(IdColumn)), core::toBytes(row->text(NameColumn))};
}

void UsersWindow::freshListArrived(bool usable)
{
    const QList<Player> kicks = std::exchange(m_waitingKicks, {});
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
        for (int i = 0; i < Plist->topLevelItemCount(); ++i) {
            const Player listed = playerOf(Plist->topLevelItem(i));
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
    const QList<QTreeWidgetItem*> selected = Plist->selectedItems();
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
    if (m_dialogs.askYesNo(this, QStringLiteral("Warning"), core::toText(core::kickQuestion(player.slot, player.name)),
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
    const QSize outer = frameGeometry().size();
    const float W = float(pixelsToTwips(outer.width()));
    const float H = float(pixelsToTwips(outer.height()));
    const float listWidth = qMax(0.0f, qMin(W - 128.0f, float(pixelsToTwips(width()))));
    const float listHeight = qMax(0.0f, qMin(H - 128.0f, float(pixelsToTwips(height()))));
    Plist->setGeometry(0, 0, twipsToPixels(listWidth), twipsToPixels(listHeight));
    for (int column = IdColumn; column <= PingColumn; ++column)
        Plist->setColumnWidth(column, twipsToPixels(listWidth * 2.0f / 20.0f));
    Plist->setColumnWidth(NameColumn, qMax(0, twipsToPixels(listWidth * 14.0f / 20.0f - 64.0f)));
}
