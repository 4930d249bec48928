/*
 * Shows a server's map rotation as an editable list of levels and writes it back. refresh() starts
 * a read through the RotationReader and asks "dir maps bsp" for the server's maps. The reader's
 * chainRead goes to showChain, or to showUnreadable for a chain the window cannot follow. Adding,
 * removing, moving or editing levels changes only the list until apply() builds a RotationWrite
 * from it and the user confirms it. written() records the outcome in m_afterWrite and starts a
 * read-back; whichever status that read sets is prefixed with the outcome. The reader's writing()
 * and reading() states gate every action, and m_readable gates all editing.
 */
#include "rotation/RotationWindow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/Bytes.h"
#include "core/RotationReader.h"
#include "core/ServerLists.h"
#include "core/ServerSession.h"
#include "core/SharedState.h"
#include "ui/Dialogs.h"

namespace {

// The map column holds the rotation variable the level was read from; a level added here has none.
// The extras column holds the commands as a list, so entries() never parses the joined display
// text.
constexpr int kVariableRole = Qt::UserRole;
constexpr int kExtrasRole = Qt::UserRole + 1;

// Joins the commands for display: {"g_gametype 1", "fraglimit 20"} becomes "g_gametype 1 ;
// fraglimit 20". editExtras later splits such text again with splitCommands.
QByteArray joinedExtras(const QList<QByteArray>& extras)
{
    return extras.join(" ; ");
}

} // namespace

RotationWindow::RotationWindow(core::ServerSession& session, Dialogs& dialogs, QWidget* owner)
    : QWidget(owner, Qt::Window), m_session(session), m_dialogs(dialogs), m_reader(new core::RotationReader(session, this))
{
    setObjectName(QStringLiteral("RotationWindow"));
    setWindowTitle(tr("Map rotation"));

    // Stays hidden until showChain finds the reader's autoNextMap on.
    m_autoNextMap = new QLabel(tr("g_autonextmap is on: at a level's end the server picks the next map from its map "
                                  "pools, not from this rotation."),
        this);
    m_autoNextMap->setObjectName(QStringLiteral("autoNextMap"));
    m_autoNextMap->setWordWrap(true);
    m_autoNextMap->setStyleSheet(QStringLiteral("color: #a05000;"));
    m_autoNextMap->hide();

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("rotationList"));
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({tr("Map"), tr("Other commands"), QString()});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Only the extras column stretches; the map and note columns keep the fixed widths set next.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(ExtrasColumn, QHeaderView::Stretch);
    m_list->setColumnWidth(MapColumn, 140);
    m_list->setColumnWidth(NoteColumn, 150);

    // Takes the list's place when the chain cannot be followed. Both sit in the layout with
    // stretch, and showChain and showUnreadable show only one of them at a time.
    m_unreadable = new QPlainTextEdit(this);
    m_unreadable->setObjectName(QStringLiteral("unreadableChain"));
    m_unreadable->setReadOnly(true);
    m_unreadable->hide();

    m_mapChoice = new QComboBox(this);
    m_mapChoice->setObjectName(QStringLiteral("mapChoice"));
    m_mapChoice->setEditable(true);
    // A typed name that is not on the server is not added to the choices.
    m_mapChoice->setInsertPolicy(QComboBox::NoInsert);
    m_mapChoice->setMinimumContentsLength(14);
    m_add = new QPushButton(tr("Add"), this);
    m_add->setObjectName(QStringLiteral("addLevel"));
    m_nextMap = new QPushButton(tr("Set next map"), this);
    m_nextMap->setObjectName(QStringLiteral("setNextMap"));
    m_remove = new QPushButton(tr("Remove"), this);
    m_remove->setObjectName(QStringLiteral("removeLevel"));
    m_up = new QPushButton(tr("Up"), this);
    m_up->setObjectName(QStringLiteral("moveLevelUp"));
    m_down = new QPushButton(tr("Down"), this);
    m_down->setObjectName(QStringLiteral("moveLevelDown"));
    m_edit = new QPushButton(tr("Other commands..."), this);
    m_edit->setObjectName(QStringLiteral("editCommands"));
    m_apply = new QPushButton(tr("Apply..."), this);
    m_apply->setObjectName(QStringLiteral("applyRotation"));
    m_refresh = new QPushButton(tr("Read again"), this);
    m_refresh->setObjectName(QStringLiteral("refreshRotation"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("rotationStatus"));
    m_status->setWordWrap(true);

    auto* adding = new QHBoxLayout;
    adding->addWidget(m_mapChoice, 1);
    adding->addWidget(m_add);
    adding->addWidget(m_nextMap);
    auto* editing = new QHBoxLayout;
    editing->addWidget(m_up);
    editing->addWidget(m_down);
    editing->addWidget(m_remove);
    editing->addWidget(m_edit);
    editing->addStretch();
    editing->addWidget(m_refresh);
    editing->addWidget(m_apply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_autoNextMap);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_unreadable, 1);
    layout->addLayout(adding);
    layout->addLayout(editing);
    layout->addWidget(m_status);

    connect(m_reader, &core::RotationReader::chainRead, this, &RotationWindow::showChain);
    // Prefixes the outcome written() left, so a failed read-back still says how the write went.
    // Clearing it means the outcome is told once.
    connect(m_reader, &core::RotationReader::readFailed, this, [this](const QString& why) {
        m_status->setText(m_afterWrite.isEmpty() ? why : m_afterWrite + QLatin1Char(' ') + why);
        m_afterWrite.clear();
        updateButtons();
    });
    connect(m_reader, &core::RotationReader::commandSent, this, &RotationWindow::commandSent);
    connect(m_reader, &core::RotationReader::written, this, &RotationWindow::written);
    connect(m_add, &QPushButton::clicked, this, &RotationWindow::addChosenMap);
    connect(m_mapChoice->lineEdit(), &QLineEdit::returnPressed, this, &RotationWindow::addChosenMap);
    connect(m_remove, &QPushButton::clicked, this, &RotationWindow::removeSelected);
    connect(m_up, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveSelected(1); });
    connect(m_edit, &QPushButton::clicked, this, &RotationWindow::editExtras);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &RotationWindow::editExtras);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &RotationWindow::updateButtons);
    connect(m_apply, &QPushButton::clicked, this, &RotationWindow::apply);
    connect(m_nextMap, &QPushButton::clicked, this, &RotationWindow::setNextMap);
    connect(m_refresh, &QPushButton::clicked, this, &RotationWindow::refresh);

    resize(620, 440);
    updateButtons();
}

void RotationWindow::refresh()
{
    // No read starts during a write; written() starts the read-back itself.
    if (m_reader->writing())
        return;
    m_status->setText(tr("Reading the rotation..."));
    m_reader->read();
    // The map list is asked with every read, so the "not on the server" marks follow the server's
    // present maps.
    askForMaps();
    updateButtons();
}

void RotationWindow::askForMaps()
{
    m_session.ask(
        "dir maps bsp",
        [this](const core::AskedAnswers::Answer& answer) {
            const core::NameList maps = core::mapList(answer.text);
            // An answer with no map list leaves the previous maps and m_mapsKnown as they were.
            if (!maps.found)
                return;
            m_mapsKnown = true;
            m_maps.clear();
            // clear() also empties the edit text, so what the user typed is saved and put back.
            const QString typed = m_mapChoice->currentText();
            m_mapChoice->clear();
            for (const QByteArray& map : maps.names) {
                // Stored lowercased so lookups ignore case: "DM1" in the rotation matches a
                // server's "dm1".
                m_maps.insert(map.toLower());
                m_mapChoice->addItem(core::toText(map));
            }
            m_mapChoice->setEditText(typed);
            markEntries();
        },
        this, core::RequestPriority::Admin, core::AskedAnswers::Audience::AskerOnly);
}

void RotationWindow::showChain(const core::RotationChain& chain)
{
    // A fresh read replaces the list, and any local edits with it.
    m_edited = false;
    // An unknown autoNextMap state counts as off.
    m_autoNextMap->setVisible(m_reader->autoNextMap().value_or(false));
    if (chain.kind == core::RotationChain::Kind::Unreadable) {
        showUnreadable(chain);
        return;
    }
    m_readable = true;
    m_unreadable->hide();
    m_list->show();
    m_list->clear();
    for (const core::RotationEntry& entry : chain.entries)
        addEntry(entry);
    // Selecting the first level enables the editing buttons at once.
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    markEntries();

    QString text;
    if (chain.kind == core::RotationChain::Kind::Empty) {
        text = tr("The server has no rotation: nextmap is empty. Add maps and Apply to start one.");
    } else {
        const int levels = int(chain.entries.size());
        text = (levels == 1 ? tr("1 level in the rotation; it is next.")
                            : tr("%1 levels in the rotation; the first is next.").arg(levels));
        // loopsTo is the index the rotation returns to. For entries [a, b, c] with loopsTo 1, a is
        // played once and then b, c repeat.
        if (chain.loopsTo > 0)
            text += QLatin1Char(' ')
                + tr("The levels before %1 are played once; then the rotation goes round from %1. Apply writes "
                     "one circle of every level listed.")
                      .arg(core::toText(chain.entries[chain.loopsTo].map));
    }
    // The write outcome comes first, for example "Written. 3 levels in the rotation; the first is
    // next."
    if (!m_afterWrite.isEmpty())
        text = m_afterWrite + QLatin1Char(' ') + text;
    m_afterWrite.clear();
    m_status->setText(text);
    emit chainListed(chain.kind == core::RotationChain::Kind::Empty
            ? tr("rotation: nextmap is empty")
            : chain.entries.size() == 1 ? tr("rotation: 1 level read")
                                        : tr("rotation: %1 levels read").arg(chain.entries.size()));
    updateButtons();
}

void RotationWindow::showUnreadable(const core::RotationChain& chain)
{
    // With m_readable false, updateButtons disables editing and Apply; Set next map and Read again
    // stay available.
    m_readable = false;
    m_list->clear();
    m_list->hide();
    QString text = tr("This rotation is not a chain the window can follow, so it is shown as it is and not "
                      "edited here.\nWhy: %1\n\n")
                       .arg(chain.problem);
    // Each raw variable is listed as name = "value" so the user can see what the server holds.
    for (const auto& [name, value] : chain.texts)
        text += core::toText(name) + QStringLiteral(" = \"") + core::toText(value) + QStringLiteral("\"\n");
    m_unreadable->setPlainText(text);
    m_unreadable->show();
    m_status->setText((m_afterWrite.isEmpty() ? QString() : m_afterWrite + QLatin1Char(' '))
        + tr("Read-only: %1").arg(chain.problem));
    m_afterWrite.clear();
    emit chainListed(tr("rotation: not a chain that can be followed (%1)").arg(chain.problem));
    updateButtons();
}

void RotationWindow::addEntry(const core::RotationEntry& entry)
{
    // Constructing the item with m_list as parent appends it as the last row.
    auto* item = new QTreeWidgetItem(m_list);
    item->setText(MapColumn, core::toText(entry.map));
    item->setText(ExtrasColumn, core::toText(joinedExtras(entry.extras)));
    item->setData(MapColumn, kVariableRole, entry.variable);
    item->setData(ExtrasColumn, kExtrasRole, QVariant::fromValue(entry.extras));
}

// Rebuilds the rotation in display order. The map comes from the visible text, the variable and
// extras from item data; a level added here yields an empty variable.
QList<core::RotationEntry> RotationWindow::entries() const
{
    QList<core::RotationEntry> entries;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        entries.append(core::RotationEntry{item->data(MapColumn, kVariableRole).toByteArray(),
            core::toBytes(item->text(MapColumn)), item->data(ExtrasColumn, kExtrasRole).value<QList<QByteArray>>()});
    }
    return entries;
}

QList<QByteArray> RotationWindow::unknownMaps() const
{
    QList<QByteArray> unknown;
    // No map counts as unknown before the server's maps have arrived.
    if (!m_mapsKnown)
        return unknown;
    for (const core::RotationEntry& entry : entries())
        if (!m_maps.contains(entry.map.toLower()) && !unknown.contains(entry.map))
            unknown.append(entry.map);
    return unknown;
}

void RotationWindow::markEntries()
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        const bool unknown = m_mapsKnown && !m_maps.contains(core::toBytes(item->text(MapColumn)).toLower());
        QStringList notes;
        // Row 0 is the level played next, so it is labelled and drawn bold.
        if (i == 0)
            notes << tr("next");
        if (unknown)
            notes << tr("not on the server");
        item->setText(NoteColumn, notes.join(QStringLiteral(", ")));
        item->setForeground(MapColumn, unknown ? QBrush(Qt::red) : QBrush());
        item->setToolTip(MapColumn, unknown ? tr("The server's maps do not include this one: the rotation would stop here.")
                                            : QString());
        QFont font = item->font(MapColumn);
        font.setBold(i == 0);
        item->setFont(MapColumn, font);
    }
}

QTreeWidgetItem* RotationWindow::selected() const
{
    const QList<QTreeWidgetItem*> items = m_list->selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

void RotationWindow::addChosenMap()
{
    const QByteArray map = core::toBytes(m_mapChoice->currentText().trimmed());
    // Does nothing while the list is read-only, during a write, or when nothing is typed.
    if (!m_readable || m_reader->writing() || map.isEmpty())
        return;
    if (const QString problem = core::mapNameProblem(map); !problem.isEmpty()) {
        m_status->setText(tr("Not added: %1.").arg(problem));
        return;
    }
    // After the selected level, or at the end.
    QTreeWidgetItem* after = selected();
    // With row 2 selected, the new level goes to row 3; with no selection, it goes to the end.
    const int at = after ? m_list->indexOfTopLevelItem(after) + 1 : m_list->topLevelItemCount();
    auto* item = new QTreeWidgetItem;
    item->setText(MapColumn, core::toText(map));
    // Sets an empty extras list and no variable role, so entries() reports this level with no
    // commands and no variable.
    item->setData(ExtrasColumn, kExtrasRole, QVariant::fromValue(QList<QByteArray>()));
    m_list->insertTopLevelItem(at, item);
    m_list->setCurrentItem(item);
    m_edited = true;
    markEntries();
    const QList<QByteArray> unknown = unknownMaps();
    // unknownMaps() stays empty until the maps are known, so before then the message always reads
    // "added".
    m_status->setText(unknown.contains(map) ? tr("%1 is not among the server's maps.").arg(core::toText(map))
                                            : tr("%1 added; Apply writes the rotation.").arg(core::toText(map)));
    updateButtons();
}

void RotationWindow::removeSelected()
{
    QTreeWidgetItem* item = selected();
    if (!item || !m_readable || m_reader->writing())
        return;
    const int row = m_list->indexOfTopLevelItem(item);
    delete item;
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(std::min(row, m_list->topLevelItemCount() - 1)));
    m_edited = true;
    markEntries();
    updateButtons();
}

void RotationWindow::moveSelected(int by)
{
    QTreeWidgetItem* item = selected();
    if (!item || !m_readable || m_reader->writing())
        return;
    const int row = m_list->indexOfTopLevelItem(item);
    const int to = row + by;
    // Moving the top row up, or the bottom row down, does nothing.
    if (to < 0 || to >= m_list->topLevelItemCount())
        return;
    // Taking and reinserting the same item keeps its variable and extras data.
    m_list->takeTopLevelItem(row);
    m_list->insertTopLevelItem(to, item);
    m_list->setCurrentItem(item);
    m_edited = true;
    markEntries();
    updateButtons();
}

void RotationWindow::editExtras()
{
    QTreeWidgetItem* item = selected();
    if (!item || !m_readable || m_reader->writing())
        return;
    QString text = item->text(ExtrasColumn);
    if (!m_dialogs.askText(this, tr("Other commands"),
            tr("Commands run with %1 (a game type, a frag limit), separated by ';':").arg(item->text(MapColumn)), text))
        return;
    // One bad command rejects the whole edit, and the item is left unchanged.
    const QList<QByteArray> extras = core::splitCommands(core::toBytes(text));
    for (const QByteArray& extra : extras)
        if (const QString problem = core::extraCommandProblem(extra); !problem.isEmpty()) {
            m_dialogs.inform(this, tr("Other commands"), tr("Not taken: %1.").arg(problem), Dialogs::Icon::Warning);
            return;
        }
    item->setText(ExtrasColumn, core::toText(joinedExtras(extras)));
    item->setData(ExtrasColumn, kExtrasRole, QVariant::fromValue(extras));
    m_edited = true;
    updateButtons();
}

void RotationWindow::apply()
{
    // Apply waits for any running read to finish, because the write is built from the reader's
    // current chain and taken names.
    if (!m_readable || m_reader->writing() || m_reader->reading())
        return;
    const core::RotationChain& now = m_reader->chain();
    // The new entries are combined with the variables of the chain now on the server and the
    // reader's taken names. When a problem is reported, nothing is sent.
    const core::RotationWrite write = core::writeRotation(entries(), now.variables, m_reader->takenNames());
    if (!write.problem.isEmpty()) {
        m_dialogs.inform(this, tr("Map rotation"), tr("The rotation cannot be written: %1.").arg(write.problem),
            Dialogs::Icon::Warning);
        return;
    }
    QString text = tr("These commands go to the server, in this order; nextmap moves to the new rotation only once "
                      "every level before it is in, and the old variables are cleared after:\n\n");
    // The user confirms the exact commands, in the order write.all() gives them.
    for (const QByteArray& command : write.all())
        text += core::toText(command) + QLatin1Char('\n');
    const QList<QByteArray> unknown = unknownMaps();
    Dialogs::Icon icon = Dialogs::Icon::Question;
    if (!unknown.isEmpty()) {
        QStringList names;
        for (const QByteArray& map : unknown)
            names << core::toText(map);
        text += QLatin1Char('\n')
            + tr("Not among the server's maps: %1. The rotation would stop there.").arg(names.join(QStringLiteral(", ")))
            + QLatin1Char('\n');
        icon = Dialogs::Icon::Warning;
    }
    text += QLatin1Char('\n') + tr("Write this rotation?");
    if (!m_dialogs.askYesNo(this, tr("Apply rotation"), text, icon))
        return;
    m_status->setText(tr("Writing the rotation..."));
    // written() replaces this status once the reader reports back; until then updateButtons
    // disables the controls.
    m_reader->write(write);
    updateButtons();
}

void RotationWindow::setNextMap()
{
    const QByteArray map = core::toBytes(m_mapChoice->currentText().trimmed());
    // Unlike Apply, this also works on a chain that cannot be followed, but it needs no read or
    // write to be running.
    if (m_reader->writing() || m_reader->reading() || map.isEmpty())
        return;
    if (const QString problem = core::mapNameProblem(map); !problem.isEmpty()) {
        m_status->setText(tr("Not set: %1.").arg(problem));
        return;
    }
    // The reader builds the command, and the dialog shows it as it will be sent.
    const QByteArray command = m_reader->oneOffCommand(map);
    QString text = tr("Play %1 next, once? This command goes to the server:\n\n%2\n")
                       .arg(core::toText(map), core::toText(command));
    if (!m_readable)
        text += QLatin1Char('\n') + tr("nextmap's present content, which this window cannot follow, is replaced.") + QLatin1Char('\n');
    else if (m_reader->chain().kind == core::RotationChain::Kind::Chain)
        text += QLatin1Char('\n') + tr("After it the rotation goes on as before.") + QLatin1Char('\n');
    // Only warned about once the server's maps are known; the check ignores case.
    if (m_mapsKnown && !m_maps.contains(map.toLower()))
        text += QLatin1Char('\n') + tr("%1 is not among the server's maps.").arg(core::toText(map)) + QLatin1Char('\n');
    if (!m_dialogs.askYesNo(this, tr("Set next map"), text, Dialogs::Icon::Question))
        return;
    m_status->setText(tr("Setting the next map..."));
    m_reader->setNextMap(map);
    updateButtons();
}

void RotationWindow::written(int answered, int total, bool switched)
{
    // There are three outcomes: every command answered; nextmap switched but some old variables
    // not cleared; or stopped before the switch. For example, 4 of 7 answered without a switch
    // reads "stopped answering after 4 of 7 commands".
    if (answered == total)
        m_afterWrite = tr("Written.");
    else if (switched)
        m_afterWrite = tr("nextmap points to the new rotation, but the server stopped answering before every old "
                          "variable was cleared (%1 of %2 commands answered).")
                           .arg(answered)
                           .arg(total);
    else
        m_afterWrite = tr("The server stopped answering after %1 of %2 commands: nextmap was not changed, and the "
                          "rotation it points to is as it was.")
                           .arg(answered)
                           .arg(total);
    m_status->setText(m_afterWrite);
    // What the server holds now is read back rather than assumed.
    m_reader->read();
    updateButtons();
}

void RotationWindow::updateButtons()
{
    // A write disables everything. During a read only Apply and Set next map are off, because both
    // depend on the chain just read.
    const bool busy = m_reader->writing();
    const bool editable = m_readable && !busy;
    const bool hasSelection = selected() != nullptr;
    m_add->setEnabled(editable);
    m_remove->setEnabled(editable && hasSelection);
    m_up->setEnabled(editable && hasSelection);
    m_down->setEnabled(editable && hasSelection);
    m_edit->setEnabled(editable && hasSelection);
    m_apply->setEnabled(editable && !m_reader->reading());
    m_nextMap->setEnabled(!busy && !m_reader->reading());
    m_refresh->setEnabled(!busy);
}
