#include "players/UsersWindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/Players.h"
#include "players/PopMenu.h"
#include "shell/Dialogs.h"
#include "shell/Twips.h"

namespace {

enum Column { IdColumn, ScoreColumn, PingColumn, NameColumn };

} // namespace

UsersWindow::UsersWindow(core::MyProc& state, Dialogs& dialogs, core::SendRequest send, QWidget* owner)
    : QWidget(owner, Qt::Window), m_state(state), m_dialogs(dialogs), m_send(std::move(send))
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
    const core::PlayerList players = core::loadPlayerList(m_state.usersPath);
    m_hasList = players.hasList;
    QList<QTreeWidgetItem*> rows;
    rows.reserve(players.rows.size());
    for (const core::PlayerRow& player : players.rows) {
        rows.append(new QTreeWidgetItem(QStringList{core::toText(player.slot), core::toText(player.score),
                                                    core::toText(player.ping), core::toText(player.name)}));
    }
    Plist->addTopLevelItems(rows);
    m_noList->setVisible(!m_hasList);
}

QByteArray UsersWindow::ParseStringX(const QByteArray& lcString, qint16 nPos) const
{
    return core::parseStringX(lcString, nPos);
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
        m_send(core::infoRequest(m_state.rconPrefix, core::toBytes(row->text(NameColumn))));
}

void UsersWindow::kickPlayer()
{
    QTreeWidgetItem* row = selectedRow();
    if (!row)
        return;
    const QByteArray slot = core::toBytes(row->text(IdColumn));
    if (m_dialogs.askYesNo(this, QStringLiteral("Warning"), core::toText(core::kickQuestion(slot)),
                           Dialogs::Icon::Critical)) {
        m_send(core::kickRequest(m_state.rconPrefix, slot));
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
