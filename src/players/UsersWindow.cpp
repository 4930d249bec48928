#include "players/UsersWindow.h"

#include <QAction>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <optional>
#include <utility>

#include "core/ColourCodes.h"
#include "core/Players.h"
#include "players/PopMenu.h"
#include "ui/ColourText.h"
#include "ui/Dialogs.h"
#include "ui/Twips.h"

namespace {

enum Column { IdColumn, ScoreColumn, PingColumn, NameColumn };
// The row's address column, as the server printed it, kept on the ID cell.
constexpr int kAddressRole = Qt::UserRole;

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
        // Below the rows (or in an empty list) the popup offers Refresh alone.
        if (QTreeWidgetItem* row = m_playerList->itemAt(at))
            m_playerList->setCurrentItem(row);
        else
            m_playerList->clearSelection();
        showPopup(m_playerList->viewport()->mapToGlobal(at));
    });

    m_refresh = new QAction(tr("Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("refreshUsers"));
    m_refresh->setShortcut(QKeySequence(Qt::Key_F5));
    m_refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_refresh, &QAction::triggered, this, &UsersWindow::refreshWanted);
    addAction(m_refresh);

    m_playerInfo = new QPlainTextEdit(this);
    m_playerInfo->setObjectName(QStringLiteral("playerInfo"));
    m_playerInfo->setReadOnly(true);
    m_playerInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_playerInfo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_playerInfo->hide();

    m_noList = new QLabel(QStringLiteral("users.txt holds no player list."), m_playerList->viewport());
    m_noList->setObjectName(QStringLiteral("noList"));
    m_noList->setAlignment(Qt::AlignCenter);
    m_noList->setWordWrap(true);
    m_noList->hide();
    auto* overlay = new QVBoxLayout(m_playerList->viewport());
    overlay->addWidget(m_noList);

    // The popup's actions as buttons too, where they can be seen: the row's actions follow the selection.
    auto button = [this](const QString& text, const char* name, const QString& tip, void (UsersWindow::*act)()) {
        auto* made = new QPushButton(text, this);
        made->setObjectName(QLatin1String(name));
        made->setToolTip(tip);
        made->setAutoDefault(false);
        connect(made, &QPushButton::clicked, this, act);
        return made;
    };
    m_refreshButton = button(tr("Refresh"), "usersRefresh", tr("Reads the server's player list again (F5)"),
        &UsersWindow::refreshWanted);
    m_infoButton = button(tr("Info"), "usersInfo", tr("Asks the server for the selected player's details"),
        &UsersWindow::sendInfo);
    m_tellButton = button(tr("Tell..."), "usersTell", tr("Sends a message to the selected player alone"),
        &UsersWindow::tellPlayer);
    m_kickButton = button(tr("Kick..."), "usersKick", tr("Kicks the selected player off the server, after a question"),
        &UsersWindow::kickPlayer);
    m_banButton = button(tr("Ban address..."), "usersBan", QString(), &UsersWindow::banPlayerAddress);
    connect(m_playerList, &QTreeWidget::itemSelectionChanged, this, &UsersWindow::updateButtons);
    updateButtons();

    resize(twipsToPixels(7032), twipsToPixels(3600));
}

QString UsersWindow::whyNoBan(const QTreeWidgetItem* row) const
{
    if (!row)
        return tr("Select a player first");
    const QByteArray column = core::stripColourCodes(row->data(IdColumn, kAddressRole).toByteArray()).trimmed();
    if (!core::bannableAddress(column).isEmpty())
        return {};
    if (column.compare("bot", Qt::CaseInsensitive) == 0)
        return tr("Off: a bot has no address to ban");
    if (column.compare("loopback", Qt::CaseInsensitive) == 0 || column.compare("localhost", Qt::CaseInsensitive) == 0)
        return tr("Off: this player plays on the server's own machine, which has no address to ban");
    if (column.isEmpty())
        return tr("Off: the server's list shows no address for this player");
    return tr("Off: the server bans IPv4 addresses only, and this player's is %1").arg(core::toText(column));
}

void UsersWindow::updateButtons()
{
    const QTreeWidgetItem* row = selectedRow();
    for (QPushButton* forRow : {m_infoButton, m_tellButton, m_kickButton})
        forRow->setEnabled(row != nullptr);
    const QString why = whyNoBan(row);
    m_banButton->setEnabled(why.isEmpty());
    m_banButton->setToolTip(why.isEmpty() ? tr("Bans the selected player's address, then kicks the player") : why);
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
        row->setData(IdColumn, kAddressRole, player.address);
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
    const QList<WaitingAction> actions = std::exchange(m_waiting, {});
    // Each box starts with what did not happen.
    const auto notDone = [](const WaitingAction& action) {
        return action.kick ? tr("Nobody was kicked") : tr("The message was not sent");
    };
    if (usable && !whole) {
        load();
        for (const WaitingAction& action : actions)
            tellLater(tr("%1: the server's player list came only in part, so it is not known "
                         "whether slot %2 still holds %3.")
                          .arg(notDone(action), core::toText(action.player.slot), core::toText(action.player.name)));
        return;
    }
    if (!usable) {
        for (const WaitingAction& action : actions)
            tellLater(tr("%1: the current player list could not be had from the server, so it is "
                         "not known whether slot %2 still holds %3.")
                          .arg(notDone(action), core::toText(action.player.slot), core::toText(action.player.name)));
        return;
    }
    load();
    if (!m_hasList) {
        for (const WaitingAction& action : actions)
            tellLater(tr("%1: the server's answer holds no player list, so it is not known whether "
                         "slot %2 still holds %3.")
                          .arg(notDone(action), core::toText(action.player.slot), core::toText(action.player.name)));
        return;
    }
    bool kicked = false;
    for (const WaitingAction& action : actions) {
        const Player& player = action.player;
        QByteArray nowThere;
        bool slotTaken = false;
        for (int i = 0; i < m_playerList->topLevelItemCount(); ++i) {
            const Player listed = playerOf(m_playerList->topLevelItem(i));
            if (listed.slot == player.slot) {
                slotTaken = true;
                nowThere = listed.name;
                break;
            }
        }
        if (slotTaken && nowThere == player.name) {
            if (action.kick) {
                m_session.sendRequest(core::kickRequest(m_session.prefix(), player.slot));
                kicked = true;
            } else if (m_session.send(action.command)) {
                emit commandSent(action.command);
            }
        } else if (slotTaken) {
            tellLater(tr("%1: slot %2 now holds %3, not %4. The list shows the server's current players.")
                          .arg(notDone(action), core::toText(player.slot), core::toText(nowThere),
                              core::toText(player.name)));
        } else {
            tellLater(tr("%1: %2 is no longer in slot %3, which is empty now. The list shows the "
                         "server's current players.")
                          .arg(notDone(action), core::toText(player.name), core::toText(player.slot)));
        }
    }
    // The kicked player's row goes once the server's list no longer holds it.
    if (kicked)
        emit freshListWanted();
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
    // One holder serves the Users windows of every server: its entries act for the window that shows it
    // now, never for another server's window too.
    holder->actFor({connect(holder->infoAction(), &QAction::triggered, this, &UsersWindow::sendInfo),
        connect(holder->kickAction(), &QAction::triggered, this, &UsersWindow::kickPlayer),
        connect(holder->tellAction(), &QAction::triggered, this, &UsersWindow::tellPlayer),
        connect(holder->banAction(), &QAction::triggered, this, &UsersWindow::banPlayerAddress),
        connect(holder->refreshAction(), &QAction::triggered, this, &UsersWindow::refreshWanted)});

    const QTreeWidgetItem* row = selectedRow();
    for (QAction* action : {holder->infoAction(), holder->kickAction(), holder->tellAction()})
        action->setEnabled(row != nullptr);
    // A bot has no address, nor has a player on the server's own machine: nothing to ban.
    holder->banAction()->setEnabled(
        row && !core::bannableAddress(row->data(IdColumn, kAddressRole).toByteArray()).isEmpty());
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
    QTreeWidgetItem* row = selectedRow();
    if (!row)
        return;
    const QByteArray name = core::toBytes(row->text(NameColumn));
    // The answer still shows in the console; the pane shows it here too, where the admin clicked.
    m_session.ask(
        core::infoCommand(name),
        [this, name](const core::AskedAnswers::Answer& answer) { showInfo(name, answer.text, answer.answered); }, this);
}

void UsersWindow::showInfo(const QByteArray& name, const QByteArray& answer, bool answered)
{
    QByteArray text = answer;
    while (text.endsWith('\n'))
        text.chop(1);
    const QString heading = tr("Info on %1").arg(core::toText(core::trimSpaces(name)));
    m_playerInfo->setPlainText(answered ? heading + QLatin1Char('\n') + core::toText(text)
                                        : heading + QLatin1Char('\n') + tr("The server did not answer."));
    if (m_playerInfo->isHidden()) {
        m_playerInfo->show();
        layoutList();
    }
}

void UsersWindow::tellPlayer()
{
    QTreeWidgetItem* row = selectedRow();
    if (!row)
        return;
    const Player player = playerOf(row);
    QString text;
    if (!m_dialogs.askText(this, tr("Tell"),
            tr("Message to %1 (slot %2) alone:").arg(core::toText(player.name), core::toText(player.slot)), text)
        || text.isEmpty())
        return;
    // The slot may hold someone else by now: like a kick, the message goes only once a fresh list shows the
    // same player there.
    m_waiting.append({player, core::tellCommand(player.slot, core::toBytes(text)), false});
    emit freshListWanted();
}

void UsersWindow::banPlayerAddress()
{
    QTreeWidgetItem* row = selectedRow();
    if (!row)
        return;
    const QByteArray address = core::bannableAddress(row->data(IdColumn, kAddressRole).toByteArray());
    if (address.isEmpty())
        return;
    const Player player = playerOf(row);
    QString question = tr("Ban the address %1 and kick %2 (slot %3)")
                           .arg(core::toText(address), core::toText(player.name), core::toText(player.slot));
    if (!m_serverName.isEmpty())
        question += QStringLiteral(" on ") + m_serverName;
    question += QLatin1Char('?');
    core::BanTerms terms;
    if (!m_dialogs.askBan(this, QStringLiteral("Warning"), question, terms))
        return;
    if (m_banSender) {
        QString why;
        if (!m_banSender(address, player.name, terms, &why)) {
            m_dialogs.inform(this, kProgramTitle, why, Dialogs::Icon::Warning);
            return;
        }
    } else {
        const QByteArray command = core::banAddressCommand(address);
        if (!m_session.send(command))
            return;
        emit commandSent(command);
    }
    emit banAdded();
    // The kick waits for a fresh list, as a confirmed Kick does: the ban stands either way.
    m_waiting.append({player, {}, true});
    emit freshListWanted();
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
        m_waiting.append({player, {}, true});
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
    // The row of buttons stands at the foot, in the height the list (and the pane) would otherwise take.
    constexpr int kGap = 4;
    const int buttonHeight = m_refreshButton->sizeHint().height();
    const float buttonRow = float(pixelsToTwips(buttonHeight + 2 * kGap));
    const float height = qMax(0.0f, qMin(H - kMargin, float(pixelsToTwips(this->height()))) - buttonRow);
    // Once Info has answered, its pane takes the lower two fifths.
    const float listHeight = !m_playerInfo->isHidden() ? height * 3.0f / 5.0f : height;
    m_playerList->setGeometry(0, 0, twipsToPixels(listWidth), twipsToPixels(listHeight));
    if (!m_playerInfo->isHidden())
        m_playerInfo->setGeometry(
            0, twipsToPixels(listHeight), twipsToPixels(listWidth), twipsToPixels(height) - twipsToPixels(listHeight));
    int x = kGap;
    const int buttonTop = twipsToPixels(height) + kGap;
    for (QPushButton* button : {m_refreshButton, m_infoButton, m_tellButton, m_kickButton, m_banButton}) {
        const int buttonWidth = button->sizeHint().width();
        button->setGeometry(x, buttonTop, buttonWidth, buttonHeight);
        x += buttonWidth + kGap;
    }
    for (int column = IdColumn; column <= PingColumn; ++column)
        m_playerList->setColumnWidth(column, twipsToPixels(listWidth * 2.0f / 20.0f));
    m_playerList->setColumnWidth(NameColumn, lengthToPixels(listWidth * 14.0f / 20.0f - kNameAllowance));
}
