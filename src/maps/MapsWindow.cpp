/*
 * Builds the Maps window and fills it only from the server's own answers. refresh asks "dir maps
 * bsp" and "status" through AskedAnswers; showMaps puts each name in the list with its raw bytes
 * kept under kNameRole; showCurrentMap bolds the running map; applyFilter hides rows and, once a
 * list has arrived, shows the count. A change or restart goes out only after a Yes in a
 * critical-icon question. After a change, followChange asks "status" again every
 * m_followIntervalMs, at most m_followAttempts times, until the server names the wanted map.
 */
#include "maps/MapsWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/AskedAnswers.h"
#include "core/ServerLists.h"
#include "core/SharedState.h"
#include "ui/Dialogs.h"

namespace {

// Each item keeps the map name's raw bytes, because its shown text is a converted copy; mapNames,
// the bolding and the map command all read this role, not the text.
constexpr int kNameRole = Qt::UserRole;

// The list, the current map and the follow-up of a change are this window's to show; the console gets one
// line on the list, and shows the change itself.
constexpr auto kForThisWindow = core::AskedAnswers::Audience::AskerOnly;

// The first line of an answer, to say what the server said instead of a list.
QString firstLine(const QByteArray& text)
{
    // Example: "  Unknown command\nmore" gives "Unknown command"; the cut to 200 bytes keeps a
    // long answer from flooding the status line.
    const QByteArray line = text.trimmed().split('\n').value(0).trimmed();
    return core::toText(line.left(200));
}

} // namespace

MapsWindow::MapsWindow(core::AskedAnswers& asked, Dialogs& dialogs, QWidget* owner)
    : QWidget(owner, Qt::Window), m_asked(asked), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("maps"));
    setWindowTitle(tr("Maps"));

    m_current = new QLabel(this);
    m_current->setObjectName(QStringLiteral("currentMap"));
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("mapFilter"));
    m_filter->setPlaceholderText(tr("Filter"));
    m_filter->setClearButtonEnabled(true);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("mapList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("mapStatus"));
    m_status->setWordWrap(true);
    m_change = new QPushButton(tr("Change map"), this);
    m_change->setObjectName(QStringLiteral("changeMap"));
    m_restart = new QPushButton(tr("Restart map"), this);
    m_restart->setObjectName(QStringLiteral("restartMap"));
    m_refresh = new QPushButton(tr("Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("refreshMaps"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_change);
    buttons->addWidget(m_restart);
    buttons->addStretch();
    buttons->addWidget(m_refresh);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_current);
    layout->addWidget(m_filter);
    // Stretch factor 1: the list takes all spare height as the window grows.
    layout->addWidget(m_list, 1);
    layout->addWidget(m_status);
    layout->addLayout(buttons);

    connect(m_filter, &QLineEdit::textChanged, this, &MapsWindow::applyFilter);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &MapsWindow::changeToSelected);
    connect(m_change, &QPushButton::clicked, this, &MapsWindow::changeToSelected);
    connect(m_restart, &QPushButton::clicked, this, &MapsWindow::restartMap);
    connect(m_refresh, &QPushButton::clicked, this, &MapsWindow::refresh);

    resize(360, 480);
    // The list is still empty, so this only sets the label to "not known".
    showCurrentMap({});
}

// Values are taken as given: with attempts at 1 or below, followChange still asks once and stops
// after that answer.
void MapsWindow::setChangeFollowUp(int attempts, int intervalMs)
{
    m_followAttempts = attempts;
    m_followIntervalMs = intervalMs;
}

void MapsWindow::refresh()
{
    m_status->setText(tr("Asking the server for its maps..."));
    // A false return means the request was not queued; the status request below is sent either
    // way.
    const bool asked = m_asked.ask(
        "dir maps bsp", [this](const core::AskedAnswers::Answer& answer) { showMaps(answer.answered, answer.text); },
        this, {}, core::RequestPriority::Admin, kForThisWindow);
    if (!asked)
        m_status->setText(tr("Too many requests are waiting for the server; try Refresh in a moment."));
    askForCurrentMap();
}

void MapsWindow::askForCurrentMap()
{
    m_asked.ask(
        "status",
        [this](const core::AskedAnswers::Answer& answer) {
            // An unanswered status leaves the map already shown in place.
            if (answer.answered)
                showCurrentMap(core::currentMap(answer.text));
        },
        this, {}, core::RequestPriority::Admin, kForThisWindow);
}

void MapsWindow::showMaps(bool answered, const QByteArray& text)
{
    if (!answered) {
        m_status->setText(tr("The server did not answer the request for its maps."));
        return;
    }
    const core::NameList maps = core::mapList(text);
    // Without a list in the answer, the previous list and its filter stay exactly as they were.
    if (!maps.found) {
        m_status->setText(tr("The server's answer holds no map list: %1").arg(firstLine(text)));
        return;
    }
    m_list->clear();
    // Set only once a list came, so filtering before that leaves the "Asking..." or failure text
    // in the status line.
    m_listShown = true;
    for (const QByteArray& name : maps.names) {
        auto* item = new QListWidgetItem(core::toText(name), m_list);
        item->setData(kNameRole, name);
    }
    // The new items start unbolded; the map known from an earlier status is marked again.
    showCurrentMap(m_currentMap);
    // A filter typed before the list arrived applies to it at once, and the count is written.
    applyFilter();
    // Example: 72 names give "listed the server's 72 maps"; one name takes the singular form.
    emit mapsListed(maps.names.size() == 1 ? tr("listed the server's 1 map")
                                           : tr("listed the server's %1 maps").arg(maps.names.size()));
}

void MapsWindow::showCount()
{
    const int total = m_list->count();
    int shown = 0;
    for (int i = 0; i < total; ++i)
        shown += m_list->item(i)->isHidden() ? 0 : 1;
    // Example: 72 items with 65 hidden by the filter show "7 of 72 maps".
    if (total == 0)
        m_status->setText(tr("The server has no maps in its maps folder."));
    else if (shown < total)
        m_status->setText(tr("%1 of %2 maps").arg(shown).arg(total));
    else
        m_status->setText(total == 1 ? tr("1 map") : tr("%1 maps").arg(total));
}

void MapsWindow::showCurrentMap(const QByteArray& map)
{
    m_currentMap = map;
    m_current->setText(map.isEmpty() ? tr("Current map: not known") : tr("Current map: %1").arg(core::toText(map)));
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        QFont font = item->font();
        // Compared on the raw bytes from the role; an empty map bolds no row.
        font.setBold(!map.isEmpty() && item->data(kNameRole).toByteArray() == map);
        item->setFont(font);
    }
}

void MapsWindow::applyFilter()
{
    const QString filter = m_filter->text().trimmed();
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        // Case-insensitive substring on the shown text; a filter of only blanks trims to empty and
        // shows every row.
        item->setHidden(!filter.isEmpty() && !item->text().contains(filter, Qt::CaseInsensitive));
    }
    if (m_listShown)
        showCount();
}

QList<QByteArray> MapsWindow::mapNames() const
{
    QList<QByteArray> names;
    for (int i = 0; i < m_list->count(); ++i)
        names.append(m_list->item(i)->data(kNameRole).toByteArray());
    return names;
}

QListWidgetItem* MapsWindow::selectedItem() const
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    // A selected row hidden by the filter counts as no selection, so Change map and double-click
    // do nothing on a row the admin cannot see.
    return selected.isEmpty() || selected.first()->isHidden() ? nullptr : selected.first();
}

void MapsWindow::changeToSelected()
{
    QListWidgetItem* item = selectedItem();
    if (!item)
        return;
    const QByteArray name = item->data(kNameRole).toByteArray();
    if (!m_dialogs.askYesNo(this, tr("Change map"),
            tr("Change the map to %1?\nEvery player on the server is taken to the new map.").arg(core::toText(name)),
            Dialogs::Icon::Critical))
        return;
    m_status->setText(tr("Changing the map to %1...").arg(core::toText(name)));
    // The reply callback ignores what came back: whether the change took is judged only by the
    // status polling that follows.
    m_asked.ask(
        core::mapCommand(name),
        [this, name](const core::AskedAnswers::Answer&) {
            // While it loads the map the server drops requests: ask for the map until it says.
            followChange(name, m_followAttempts);
        },
        this);
}

void MapsWindow::followChange(const QByteArray& wanted, int attemptsLeft)
{
    m_asked.ask(
        "status",
        [this, wanted, attemptsLeft](const core::AskedAnswers::Answer& answer) {
            // An unanswered or unreadable status gives an empty map, which leaves the label as it
            // was and counts as one more failed attempt.
            const QByteArray map = answer.answered ? core::currentMap(answer.text) : QByteArray();
            if (!map.isEmpty())
                showCurrentMap(map);
            if (map == wanted) {
                m_status->setText(tr("The server runs %1 now.").arg(core::toText(wanted)));
                emit mapChanged(wanted);
                return;
            }
            // Example: with 12 attempts 1000 ms apart, the last status goes out at least 11
            // seconds after the first.
            if (attemptsLeft <= 1) {
                m_status->setText(tr("The server does not say it runs %1; see the console.").arg(core::toText(wanted)));
                return;
            }
            // With this window as the timer's context, the next attempt is dropped if the window
            // is gone.
            QTimer::singleShot(
                m_followIntervalMs, this, [this, wanted, attemptsLeft] { followChange(wanted, attemptsLeft - 1); });
        },
        this, {}, core::RequestPriority::Admin, kForThisWindow);
}

void MapsWindow::restartMap()
{
    // The question names the map only when a status has told it.
    const QString map = m_currentMap.isEmpty() ? tr("the current map") : core::toText(m_currentMap);
    if (!m_dialogs.askYesNo(this, tr("Restart map"),
            tr("Restart %1?\nThe match starts again for every player on the server.").arg(map),
            Dialogs::Icon::Critical))
        return;
    m_status->setText(tr("Restarting the map..."));
    m_asked.ask(
        "map_restart",
        [this](const core::AskedAnswers::Answer& answer) {
            // Only whether the server answered is reported; the console shows what it said.
            m_status->setText(answer.answered ? tr("The server took the restart.")
                                              : tr("The server did not answer the restart; see the console."));
        },
        this);
}
