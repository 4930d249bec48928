/*
 * Builds a window that reads two sources of server variables and shows only those that differ, or
 * reads one source against every listed server and shows them in a grid. A source is either a
 * snapshot file, read at once, or a live server, whose session arrives later through the `open`
 * callback and whose variables come back from a reader. Each read ends in sideRead, which counts
 * down m_pending and draws the view once all sides are in. m_generation is raised by each new
 * comparison, so callbacks from an earlier one are dropped, and servers handed to them are
 * released. A copy sets the value on the target server's session, then reads it back and updates
 * the row.
 */
#include "compare/CompareWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "core/Compare.h"
#include "core/ConsoleCommand.h"
#include "core/PropValue.h"
#include "core/Rotation.h"
#include "core/ServerSession.h"
#include "core/ServersFile.h"
#include "core/SharedState.h"
#include "ui/ColourText.h"
#include "ui/Dialogs.h"

namespace {

// Combo box item data: a "now" item carries only its section under kSectionRole and a snapshot
// item only its file path under kSnapshotRole, so compare() reads back an empty section for a
// snapshot and an empty path for a server, and readSide picks the snapshot whenever the path is
// non-empty.
constexpr int kSectionRole = Qt::UserRole;
constexpr int kSnapshotRole = Qt::UserRole + 1;
// The side's value, as bytes; absent when the side has no such variable.
constexpr int kValueRole = Qt::UserRole;

// "name (host:port)" when the entry has a name, else just "host:port".
QString serverLabel(const core::ServerEntry& entry)
{
    const QString where = core::toText(entry.host) + QLatin1Char(':') + QString::number(qint64(entry.port));
    return entry.name.isEmpty() ? where : ui::shownText(entry.name) + QStringLiteral(" (") + where + QLatin1Char(')');
}

} // namespace

// Sources are filled and buttons set last, so both copy buttons start disabled: no side holds a
// session yet.
CompareWindow::CompareWindow(core::ServersFile& servers, const QString& programFolder, OpenServer open,
    ReleaseServer release, Dialogs& dialogs, QWidget* owner)
    : QWidget(owner, Qt::Window), m_servers(servers), m_programFolder(programFolder), m_open(std::move(open)),
      m_release(std::move(release)), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("CompareWindow"));
    setWindowTitle(tr("Compare servers"));

    m_leftSource = new QComboBox(this);
    m_leftSource->setObjectName(QStringLiteral("leftSource"));
    m_rightSource = new QComboBox(this);
    m_rightSource->setObjectName(QStringLiteral("rightSource"));
    m_compare = new QPushButton(tr("Compare"), this);
    m_compare->setObjectName(QStringLiteral("compareSources"));
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("compareFilter"));
    m_filter->setPlaceholderText(tr("Filter by name"));
    m_filter->setClearButtonEnabled(true);
    m_everyServer = new QCheckBox(tr("Also what differs on every server (ports, ids, times, folders)"), this);
    m_everyServer->setObjectName(QStringLiteral("showEveryServer"));
    m_differences = new QTreeWidget(this);
    m_differences->setObjectName(QStringLiteral("differences"));
    m_differences->setColumnCount(3);
    m_differences->setHeaderLabels({tr("Variable"), tr("Left"), tr("Right")});
    m_differences->setRootIsDecorated(false);
    m_differences->setSelectionMode(QAbstractItemView::SingleSelection);
    m_differences->setSortingEnabled(false);
    // Only the two value columns draw colour codes; the name column stays plain text.
    m_differences->setItemDelegateForColumn(LeftColumn, new ui::ColourCodeDelegate(m_differences));
    m_differences->setItemDelegateForColumn(RightColumn, new ui::ColourCodeDelegate(m_differences));
    m_differences->setColumnWidth(NameColumn, 180);
    m_differences->setColumnWidth(LeftColumn, 220);
    m_compareAll = new QPushButton(tr("Left against every server"), this);
    m_compareAll->setObjectName(QStringLiteral("compareAgainstAll"));
    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("differenceGrid"));
    m_grid->setItemDelegate(new ui::ColourCodeDelegate(m_grid));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The tree and the grid share one stretching slot; compare() and compareAgainstAll() each show
    // one and hide the other.
    m_grid->hide();
    m_copyToRight = new QPushButton(tr("Copy left value to the right server"), this);
    m_copyToRight->setObjectName(QStringLiteral("copyToRight"));
    m_copyToLeft = new QPushButton(tr("Copy right value to the left server"), this);
    m_copyToLeft->setObjectName(QStringLiteral("copyToLeft"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("compareStatus"));
    m_status->setWordWrap(true);

    auto* sources = new QGridLayout;
    sources->addWidget(new QLabel(tr("Left:"), this), 0, 0);
    sources->addWidget(m_leftSource, 0, 1);
    sources->addWidget(new QLabel(tr("Right:"), this), 1, 0);
    sources->addWidget(m_rightSource, 1, 1);
    sources->addWidget(m_compare, 0, 2);
    sources->addWidget(m_compareAll, 1, 2);
    sources->setColumnStretch(1, 1);
    auto* copies = new QHBoxLayout;
    copies->addWidget(m_copyToLeft);
    copies->addStretch();
    copies->addWidget(m_copyToRight);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(sources);
    layout->addWidget(m_filter);
    layout->addWidget(m_everyServer);
    layout->addWidget(m_differences, 1);
    layout->addWidget(m_grid, 1);
    layout->addLayout(copies);
    layout->addWidget(m_status);

    connect(m_compare, &QPushButton::clicked, this, &CompareWindow::compare);
    connect(m_compareAll, &QPushButton::clicked, this, &CompareWindow::compareAgainstAll);
    connect(m_filter, &QLineEdit::textChanged, this, &CompareWindow::applyFilter);
    // Redraws from the variables already read, without reading again; the view functions do
    // nothing while a read is pending.
    connect(m_everyServer, &QCheckBox::toggled, this, [this] { m_gridShown ? showGrid() : showDifferences(); });
    connect(m_differences, &QTreeWidget::itemSelectionChanged, this, &CompareWindow::updateButtons);
    connect(m_copyToRight, &QPushButton::clicked, this, [this] { copy(true); });
    connect(m_copyToLeft, &QPushButton::clicked, this, [this] { copy(false); });

    resize(720, 520);
    refillSources();
    updateButtons();
}

CompareWindow::~CompareWindow()
{
    releaseHeld();
}

void CompareWindow::refillSources()
{
    // Each box lists every server "now" first, then the snapshots server by server, so index 0 is
    // always the first server now. The choice is restored by position only.
    for (QComboBox* source : {m_leftSource, m_rightSource}) {
        const int previous = source->currentIndex();
        source->clear();
        for (const core::ServerEntry& entry : m_servers.servers()) {
            source->addItem(tr("%1 — now").arg(serverLabel(entry)));
            source->setItemData(source->count() - 1, entry.section, kSectionRole);
        }
        for (const core::ServerEntry& entry : m_servers.servers())
            for (const core::SnapshotFile& file : core::listSnapshots(m_programFolder, entry.section)) {
                source->addItem(tr("%1 — snapshot of %2 (%3)")
                                    .arg(serverLabel(entry),
                                        file.header.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                        core::toText(file.header.map)));
                source->setItemData(source->count() - 1, file.path, kSnapshotRole);
            }
        if (previous >= 0 && previous < source->count())
            source->setCurrentIndex(previous);
    }
    // Keeps the two sides from starting on the same source: with servers A and B, left stays on "A
    // now" and right moves to "B now". With a single item nothing changes.
    if (m_rightSource->currentIndex() == 0 && m_rightSource->count() > 1)
        m_rightSource->setCurrentIndex(1);
}

// Gathers the pair and every grid side, gives each held server back, forgets its session and
// deletes its reader. The reader is a QPointer, so one already destroyed is a null delete. The
// grid sides themselves are then freed.
void CompareWindow::releaseHeld()
{
    QList<Side*> sides{&m_left, &m_right};
    for (const auto& side : m_gridSides)
        sides.append(side.get());
    for (Side* side : sides) {
        if (side->held && m_release)
            m_release(side->section);
        side->held = false;
        side->session = nullptr;
        delete side->reader;
    }
    m_gridSides.clear();
}

// No new comparison starts while one is pending.
void CompareWindow::compare()
{
    if (comparing())
        return;
    releaseHeld();
    // Any open or read callback still out carries the old number and is ignored from now on.
    ++m_generation;
    m_failure.clear();
    m_differences->clear();
    m_gridShown = false;
    m_grid->hide();
    m_differences->show();
    // Set before the reads start: a snapshot or a failed side calls sideRead at once, and the
    // count must already include both sides for the first of them not to draw a half-read view.
    m_pending = 2;
    m_status->setText(tr("Reading both sides..."));
    updateButtons();
    readSide(m_left, m_leftSource->currentText(), m_leftSource->currentData(kSectionRole).toByteArray(),
        m_leftSource->currentData(kSnapshotRole).toString());
    readSide(m_right, m_rightSource->currentText(), m_rightSource->currentData(kSectionRole).toByteArray(),
        m_rightSource->currentData(kSnapshotRole).toString());
}

// The same steps as compare(), filling the grid sides instead of the pair.
void CompareWindow::compareAgainstAll()
{
    if (comparing())
        return;
    releaseHeld();
    ++m_generation;
    m_failure.clear();
    m_differences->clear();
    m_gridShown = true;
    m_differences->hide();
    m_grid->show();
    // Empty when the left source is a snapshot, in which case every server counts as "other" and
    // appears as a column.
    const QByteArray reference = m_leftSource->currentData(kSectionRole).toByteArray();
    // Every side is created before any read starts, so m_pending holds the full count before a
    // read can finish. With left "A now" and servers B and C, there are three sides and m_pending
    // is 3.
    m_gridSides.push_back(std::make_unique<Side>());
    QList<std::pair<QString, QByteArray>> others;
    for (const core::ServerEntry& entry : m_servers.servers())
        if (entry.section != reference)
            others.append({tr("%1 — now").arg(serverLabel(entry)), entry.section});
    for (qsizetype i = 0; i < others.size(); ++i)
        m_gridSides.push_back(std::make_unique<Side>());
    m_pending = int(m_gridSides.size());
    m_status->setText(tr("Reading %1 sources...").arg(m_pending));
    updateButtons();
    readSide(*m_gridSides[0], m_leftSource->currentText(), reference, m_leftSource->currentData(kSnapshotRole).toString());
    for (qsizetype i = 0; i < others.size(); ++i)
        readSide(*m_gridSides[size_t(i + 1)], others[i].first, others[i].second, {});
}

// The side is reset to its defaults first; releaseHeld has already given back what it held.
void CompareWindow::readSide(Side& side, const QString& label, const QByteArray& section, const QString& snapshot)
{
    side = Side{};
    side.label = label;
    if (!snapshot.isEmpty()) {
        side.snapshot = snapshot;
        QFile file(snapshot);
        if (!file.open(QIODevice::ReadOnly))
            return sideRead(side, false, tr("%1 cannot be read: %2").arg(snapshot, file.errorString()), {});
        const core::Snapshot read = core::readSnapshot(file.readAll());
        return sideRead(side, true, {}, read.variables);
    }
    side.section = section;
    // An empty combo box gives no section.
    if (side.section.isEmpty())
        return sideRead(side, false, tr("No source chosen."), {});
    // Captured so that a session handed over after another comparison began can be recognised as
    // stale.
    const int generation = m_generation;
    // Held from the moment the server is handed over; one handed over after another comparison began is let go
    // at once.
    m_open(section, [this, &side, section, generation](core::ServerSession* session) {
        // A stale hand-over is given back at once, so the server is not left held by a comparison
        // no one waits for.
        if (generation != m_generation) {
            if (session && m_release)
                m_release(section);
            return;
        }
        // A null session holds nothing, so nothing is released later.
        if (!session)
            return sideRead(side, false, tr("%1 cannot be reached: no link or no password.").arg(side.label), {});
        side.held = true;
        side.session = session;
        // Parented to the window, and also deleted in releaseHeld before the next comparison.
        side.reader = new core::VariablesReader(*session, this);
        connect(side.reader, &core::VariablesReader::variablesRead, this,
            [this, &side, generation](bool ok, const QString& why, const QList<core::ServerVariable>& variables) {
                if (generation == m_generation)
                    sideRead(side, ok, why, variables);
            });
        side.reader->read(false);
    });
}

// Called exactly once per side. With m_pending at 2, the first call leaves 1 and returns; the
// second leaves 0 and draws the view, which would otherwise refuse while comparing() is true.
void CompareWindow::sideRead(Side& side, bool ok, const QString& why, const QList<core::ServerVariable>& variables)
{
    side.variables = variables;
    if (!ok)
        m_failure += (m_failure.isEmpty() ? QString() : QStringLiteral(" ")) + side.label + QStringLiteral(": ") + why;
    if (--m_pending > 0)
        return;
    if (m_gridShown)
        showGrid();
    else
        showDifferences();
    emit compared();
}

void CompareWindow::showDifferences()
{
    if (comparing())
        return;
    m_differences->clear();
    // When any side failed, only the failure is shown: no partial list of differences.
    if (!m_failure.isEmpty()) {
        m_status->setText(m_failure);
        updateButtons();
        return;
    }
    const QList<core::VariableDifference> differences
        = core::differingVariables(m_left.variables, m_right.variables, m_everyServer->isChecked());
    for (const core::VariableDifference& difference : differences) {
        auto* item = new QTreeWidgetItem(m_differences);
        item->setText(NameColumn, core::toText(difference.name));
        // The raw bytes are stored only when the side has the variable, so copy() and
        // updateButtons() see an invalid value for an absent one and refuse to copy it.
        const auto fill = [&](int column, const std::optional<QByteArray>& value) {
            // An empty value and no variable at all look different.
            item->setText(column, value ? core::toText(*value) : tr("(no such variable)"));
            if (value)
                item->setData(column, kValueRole, *value);
            else
                item->setForeground(column, QBrush(Qt::gray));
        };
        fill(LeftColumn, difference.left);
        fill(RightColumn, difference.right);
    }
    m_status->setText(differences.isEmpty()     ? tr("No variable differs.")
            : differences.size() == 1 ? tr("1 variable differs.")
                                      : tr("%1 variables differ.").arg(differences.size()));
    // Reapplied so that the text already in the filter also hides the new rows.
    applyFilter();
    updateButtons();
}

void CompareWindow::showGrid()
{
    if (comparing())
        return;
    m_grid->clear();
    m_grid->setRowCount(0);
    if (!m_failure.isEmpty()) {
        m_status->setText(m_failure);
        updateButtons();
        return;
    }
    // Sources go in m_gridSides order, so column 0 is always the left source that the others are
    // measured against.
    QList<QList<core::ServerVariable>> sources;
    QStringList labels;
    for (const auto& side : m_gridSides) {
        sources.append(side->variables);
        labels.append(side->label);
    }
    const QList<core::VariableGridRow> rows = core::differenceGrid(sources, m_everyServer->isChecked());
    m_grid->setColumnCount(int(labels.size()));
    m_grid->setHorizontalHeaderLabels(labels);
    m_grid->setRowCount(int(rows.size()));
    QStringList names;
    for (int r = 0; r < rows.size(); ++r) {
        names.append(core::toText(rows[r].name));
        for (int c = 0; c < rows[r].values.size(); ++c) {
            const std::optional<QByteArray>& value = rows[r].values[c];
            auto* cell = new QTableWidgetItem(value ? core::toText(*value) : tr("(no such variable)"));
            // What differs from the first source stands out.
            if (c > 0 && value != rows[r].values.first()) {
                QFont font = cell->font();
                font.setBold(true);
                cell->setFont(font);
                cell->setBackground(QColor(255, 240, 200));
            }
            if (!value)
                cell->setForeground(QBrush(Qt::gray));
            m_grid->setItem(r, c, cell);
        }
    }
    // The names live in the vertical header; applyFilter matches against them.
    m_grid->setVerticalHeaderLabels(names);
    m_grid->resizeColumnsToContents();
    m_grid->resizeRowsToContents();
    for (int c = 0; c < m_grid->columnCount(); ++c)
        m_grid->setColumnWidth(c, std::clamp(m_grid->columnWidth(c), 120, 280));
    m_status->setText(rows.isEmpty() ? tr("No variable differs from the first source on any server.")
            : rows.size() == 1       ? tr("1 variable differs somewhere.")
                                     : tr("%1 variables differ somewhere.").arg(rows.size()));
    applyFilter();
    updateButtons();
}

// Case-insensitive substring match on the trimmed text, applied to both views; an empty filter
// shows every row.
void CompareWindow::applyFilter()
{
    const QString filter = m_filter->text().trimmed();
    for (int i = 0; i < m_differences->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_differences->topLevelItem(i);
        item->setHidden(!filter.isEmpty() && !item->text(NameColumn).contains(filter, Qt::CaseInsensitive));
    }
    for (int row = 0; row < m_grid->rowCount(); ++row) {
        const QTableWidgetItem* header = m_grid->verticalHeaderItem(row);
        // A row without a header item is always shown.
        m_grid->setRowHidden(row, !filter.isEmpty() && header && !header->text().contains(filter, Qt::CaseInsensitive));
    }
}

// toRight copies the left value to the right server. A snapshot side has no session, so nothing
// can be copied to it.
void CompareWindow::copy(bool toRight)
{
    const QList<QTreeWidgetItem*> selected = m_differences->selectedItems();
    Side& target = toRight ? m_right : m_left;
    const int from = toRight ? LeftColumn : RightColumn;
    const int to = toRight ? RightColumn : LeftColumn;
    if (selected.isEmpty() || !target.session || comparing())
        return;
    QTreeWidgetItem* item = selected.first();
    const QVariant value = item->data(from, kValueRole);
    // Invalid when the source side has no such variable.
    if (!value.isValid())
        return;
    const QByteArray name = core::toBytes(item->text(NameColumn));
    const QByteArray command = core::setVariableCommand(name, value.toByteArray());
    // A value the request cannot carry whole (a quote inside, a byte the server changes) would be set to
    // something else.
    const core::ServerReading reading = core::howServerReads(command);
    // Refused before asking, naming the server's changes or the quote as the reason.
    if (value.toByteArray().contains('"') || reading.changed()) {
        m_dialogs.inform(this, tr("Copy value"),
            tr("%1 cannot be set to this value over rcon: %2.")
                .arg(core::toText(name),
                    reading.changed() ? reading.changes.join(QStringLiteral("; ")) : tr("it holds a double quote")),
            Dialogs::Icon::Warning);
        return;
    }
    // The exact command is shown in the question before anything is sent.
    if (!m_dialogs.askYesNo(this, tr("Copy value"),
            tr("Set %1 on %2 to the value it has on the other side?\n\n%3")
                .arg(core::toText(name), target.label, core::toText(command)),
            Dialogs::Icon::Question))
        return;
    m_status->setText(tr("Setting %1...").arg(core::toText(name)));
    core::ServerSession* session = target.session;
    const int generation = m_generation;
    // The set's own answer is ignored; the read-back below is what the window reports.
    session->ask(command, [](const core::AskedAnswers::Answer&) {}, this);
    // Read back: the window shows what the server holds now, not what was asked for.
    session->ask(
        core::valueQuery({}, name),
        [this, name, to, generation, wanted = value.toByteArray(), label = target.label](
            const core::AskedAnswers::Answer& answer) {
            // A read-back arriving after a new comparison began would touch rows that belong to
            // it.
            if (generation != m_generation)
                return;
            // The row is found by name again, since the tree may have been redrawn; it may be
            // missing, and then only the status changes.
            QTreeWidgetItem* row = nullptr;
            for (int i = 0; i < m_differences->topLevelItemCount() && !row; ++i)
                if (core::toBytes(m_differences->topLevelItem(i)->text(NameColumn)) == name)
                    row = m_differences->topLevelItem(i);
            const std::optional<core::CvarAnswer> now = answer.answered ? core::cvarAnswer(answer.text, name) : std::nullopt;
            // No answer, or an answer that cvarAnswer cannot take the value from, changes nothing
            // in the row.
            if (!now) {
                m_status->setText(tr("%1 did not say what %2 holds now.").arg(label, core::toText(name)));
            } else if (now->value == wanted) {
                m_status->setText(tr("%1 now holds the same %2.").arg(label, core::toText(name)));
                // The values now match, so the row no longer belongs in the list of differences;
                // deleting a QTreeWidgetItem removes it from the tree, and a null row deletes
                // nothing.
                delete row;
            } else {
                if (row) {
                    // The cell shows what the server reports it holds, not the value that was
                    // asked for.
                    row->setText(to, core::toText(now->value));
                    row->setData(to, kValueRole, now->value);
                }
                // A latched value that equals the wanted one means the server accepted it but
                // applies it only at the next map.
                m_status->setText(now->latched && *now->latched == wanted
                        ? tr("%1 takes %2 at the next map (latched).").arg(label, core::toText(name))
                        : tr("%1 still holds another %2: the server did not take the value.").arg(label, core::toText(name)));
            }
            updateButtons();
            emit copyEnded();
        },
        this, core::RequestPriority::Admin, core::AskedAnswers::Audience::AskerOnly);
}

// The compare buttons are disabled while reading. Each copy button needs a target with a session,
// a selected row and a value in the source column. In grid mode the tree is empty, so both copy
// buttons stay off.
void CompareWindow::updateButtons()
{
    const QList<QTreeWidgetItem*> selected = m_differences->selectedItems();
    const bool busy = comparing();
    m_compare->setEnabled(!busy);
    m_compareAll->setEnabled(!busy);
    const auto can = [&](const Side& target, int from) {
        return !busy && target.session && !selected.isEmpty() && selected.first()->data(from, kValueRole).isValid();
    };
    m_copyToRight->setEnabled(can(m_right, LeftColumn));
    m_copyToLeft->setEnabled(can(m_left, RightColumn));
}
