/*
 * Shows the tasks held by a core::TaskSchedule as rows of a tree list, with a form below for a
 * command and its timing and buttons to add, save, remove or run one. The list is never edited
 * directly: each change goes to the schedule, and its changed signal calls refresh, which matches
 * rows to tasks by the id stored in each row. Selecting a row loads that task into the form once,
 * remembered in m_formTask, so later refreshes leave typed text alone. Add and save read the form
 * through formWhen and then formCommand, so timing errors are reported before any question about
 * the command is asked. m_filling marks a refresh in progress, so that checkbox states it writes
 * are not taken as clicks.
 */
#include "messages/TasksTab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/ColourCodes.h"
#include "core/ConsoleCommand.h"
#include "core/SendToMany.h"
#include "core/SharedState.h"
#include "core/TaskSchedule.h"
#include "ui/Dialogs.h"

namespace {

// Holds the task id in column 0 of each row; refresh, selectedId, enabledClicked and addTask all
// find tasks through it.
constexpr int kIdRole = Qt::UserRole;

// The zone as the window tells it: its name and its offset from UTC now.
QString zoneText(const QTimeZone& zone, const QDateTime& now)
{
    // The offset is in seconds and is taken at `now`, so a summer offset shows while it applies.
    // For example, -16200 gives the sign "-" and 270 minutes, which prints as 04:30.
    const int offset = zone.offsetFromUtc(now);
    const QString sign = offset < 0 ? QStringLiteral("-") : QStringLiteral("+");
    const int minutes = qAbs(offset) / 60;
    return QStringLiteral("%1 (UTC%2%3:%4)")
        .arg(QString::fromLatin1(zone.id()), sign)
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// The itemChanged connection is made before the first refresh, so that refresh relies on m_filling
// to keep its own checkbox writes from counting as clicks.
TasksTab::TasksTab(core::TaskSchedule& schedule, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_schedule(schedule), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("tasksPage"));
    auto* layout = new QVBoxLayout(this);

    m_zoneNote = new QLabel(this);
    m_zoneNote->setObjectName(QStringLiteral("tasksZone"));
    m_zoneNote->setWordWrap(true);
    m_zoneNote->setText(tr("Commands sent to the server on a schedule. Times are this desktop's: %1.")
                            .arg(zoneText(m_schedule.zone(), m_schedule.now())));
    layout->addWidget(m_zoneNote);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("taskList"));
    m_list->setHeaderLabels({tr("Command"), tr("When"), tr("On"), tr("Last run"), tr("Result"), tr("Next run")});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_list->setColumnWidth(CommandColumn, 180);
    m_list->setColumnWidth(WhenColumn, 170);
    m_list->setColumnWidth(EnabledColumn, 40);
    m_list->setColumnWidth(LastRunColumn, 150);
    m_list->setColumnWidth(ResultColumn, 180);
    m_list->setColumnWidth(NextRunColumn, 150);
    layout->addWidget(m_list, 1);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &TasksTab::selectionChanged);
    // itemChanged fires for every text and check change in any column; enabledClicked filters out
    // the ones that are not clicks on the On box.
    connect(m_list, &QTreeWidget::itemChanged, this, &TasksTab::enabledClicked);

    layout->addWidget(buildForm());

    auto* buttons = new QHBoxLayout;
    // Makes one push button wired to a member slot and adds it to the row in call order. The order
    // of the calls below therefore sets the order of the buttons.
    const auto button = [this, buttons](const char* name, const QString& text, void (TasksTab::*run)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, run);
        buttons->addWidget(b);
        return b;
    };
    m_add = button("addTask", tr("&Add"), &TasksTab::addTask);
    m_add->setToolTip(tr("Adds the command in the form as a new task"));
    m_save = button("saveTask", tr("&Save changes"), &TasksTab::saveTask);
    m_save->setToolTip(tr("Gives the selected task the command and time in the form"));
    m_remove = button("removeTask", tr("&Remove..."), &TasksTab::removeTask);
    m_runNow = button("runTaskNow", tr("Run &now"), &TasksTab::runTaskNow);
    m_runNow->setToolTip(tr("Sends the selected task's command to the server once, now"));
    buttons->addStretch(1);
    layout->addLayout(buttons);

    // This signal is the only path by which the list changes. The refresh that follows fills it
    // for the first time.
    connect(&m_schedule, &core::TaskSchedule::changed, this, &TasksTab::refresh);
    refresh();
    // Nothing is selected yet, so this disables Save changes, Remove and Run now.
    selectionChanged();
}

// The width is the sum of the column widths plus the list frame, a scroll bar and the layout
// margins, so all six columns fit. At the starting widths that is 870 plus the frames. The height
// is the laid-out height with the list's own hint replaced by twelve lines of text.
QSize TasksTab::sizeHint() const
{
    int columns = 0;
    for (int column = 0; column < m_list->columnCount(); ++column)
        columns += m_list->columnWidth(column);
    const QSize laidOut = QWidget::sizeHint();
    const QMargins margins = layout()->contentsMargins();
    const int listFrame = 2 * m_list->frameWidth() + m_list->verticalScrollBar()->sizeHint().width();
    return {qMax(laidOut.width(), columns + listFrame + margins.left() + margins.right()),
        qMax(laidOut.height(), 12 * fontMetrics().height() + laidOut.height() - m_list->sizeHint().height())};
}

// Lays out three grid rows: the command across columns 1 to 5, then the kind with its minutes,
// date, time and On box, then the weekday boxes. Column 1 takes the spare width.
QWidget* TasksTab::buildForm()
{
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("taskForm"));
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(0, 0, 0, 0);

    auto* commandLabel = new QLabel(tr("&Command:"), form);
    m_command = new QLineEdit(form);
    m_command->setObjectName(QStringLiteral("taskCommand"));
    m_command->setPlaceholderText(tr("A command as typed in the console, e.g. set g_motd \"Welcome\""));
    commandLabel->setBuddy(m_command);
    grid->addWidget(commandLabel, 0, 0);
    grid->addWidget(m_command, 0, 1, 1, 5);

    auto* whenLabel = new QLabel(tr("&When:"), form);
    m_kind = new QComboBox(form);
    m_kind->setObjectName(QStringLiteral("taskKind"));
    // In the order of the kinds.
    m_kind->addItems({tr("Every N minutes"), tr("Daily"), tr("Once"), tr("At each map change")});
    whenLabel->setBuddy(m_kind);
    connect(m_kind, &QComboBox::currentIndexChanged, this, &TasksTab::kindChanged);
    m_minutes = new QSpinBox(form);
    m_minutes->setObjectName(QStringLiteral("taskMinutes"));
    // The upper bound comes from TaskWhen::kMaxMinutes, so the spin box cannot offer an interval
    // the schedule would not hold.
    m_minutes->setRange(1, core::TaskWhen::kMaxMinutes);
    m_minutes->setValue(60);
    m_minutes->setSuffix(tr(" min"));
    m_date = new QDateEdit(form);
    m_date->setObjectName(QStringLiteral("taskDate"));
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_date->setCalendarPopup(true);
    m_time = new QTimeEdit(form);
    m_time->setObjectName(QStringLiteral("taskTime"));
    m_time->setDisplayFormat(QStringLiteral("HH:mm"));
    // A single run is offered for the next whole hour.
    const QDateTime soon = m_schedule.now().toTimeZone(m_schedule.zone()).addSecs(3600);
    m_date->setDate(soon.date());
    // The minutes are dropped. At 14:35 this offers 15:00, and at 23:20 the date has already moved
    // on, so it offers 00:00 on the next day.
    m_time->setTime(QTime(soon.time().hour(), 0));
    m_enabled = new QCheckBox(tr("O&n"), form);
    m_enabled->setObjectName(QStringLiteral("taskEnabled"));
    m_enabled->setChecked(true);
    m_enabled->setToolTip(tr("A task that is off keeps its place but does not run"));
    grid->addWidget(whenLabel, 1, 0);
    grid->addWidget(m_kind, 1, 1);
    grid->addWidget(m_minutes, 1, 2);
    grid->addWidget(m_date, 1, 3);
    grid->addWidget(m_time, 1, 4);
    grid->addWidget(m_enabled, 1, 5);

    m_dayBox = new QWidget(form);
    m_dayBox->setObjectName(QStringLiteral("taskDays"));
    auto* days = new QHBoxLayout(m_dayBox);
    days->setContentsMargins(0, 0, 0, 0);
    const QLocale locale;
    // QLocale numbers days from 1 for Monday to 7 for Sunday. m_days holds them at day - 1, and
    // all start checked, so a new daily task runs every day.
    for (int day = 1; day <= 7; ++day) {
        QCheckBox* box = new QCheckBox(locale.dayName(day, QLocale::ShortFormat), m_dayBox);
        box->setObjectName(QStringLiteral("taskDay%1").arg(day));
        box->setChecked(true);
        days->addWidget(box);
        m_days[day - 1] = box;
    }
    days->addStretch(1);
    grid->addWidget(m_dayBox, 2, 1, 1, 5);
    grid->setColumnStretch(1, 1);
    // Hides the fields that the first kind, Every N minutes, does not use.
    kindChanged();
    return form;
}

// The combo index is cast straight to Kind, so the item order must match the enum. The time is
// shown for Daily and Once, the date only for Once, the weekdays only for Daily, and nothing for a
// map change.
void TasksTab::kindChanged()
{
    const auto kind = core::TaskWhen::Kind(m_kind->currentIndex());
    m_minutes->setVisible(kind == core::TaskWhen::Kind::EveryMinutes);
    m_time->setVisible(kind == core::TaskWhen::Kind::Daily || kind == core::TaskWhen::Kind::Once);
    m_date->setVisible(kind == core::TaskWhen::Kind::Once);
    m_dayBox->setVisible(kind == core::TaskWhen::Kind::Daily);
}

// An invalid time, such as a task that has never run, shows as empty. Any other time is converted
// to the schedule's zone, not the zone the value carries.
QString TasksTab::shownTime(const QDateTime& time) const
{
    if (!time.isValid())
        return QString();
    return time.toTimeZone(m_schedule.zone()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Writes every column of one row from a task. A timing the schedule could not parse is shown as
// written, with a note saying it was not understood.
void TasksTab::fillRow(QTreeWidgetItem* row, const core::Task& task)
{
    row->setData(0, kIdRole, task.id);
    row->setText(CommandColumn, core::toText(task.command));
    row->setText(WhenColumn,
        task.when ? core::describeWhen(*task.when) : tr("not understood: %1").arg(core::toText(task.whenAsWritten)));
    row->setCheckState(EnabledColumn, task.enabled ? Qt::Checked : Qt::Unchecked);
    row->setText(LastRunColumn, shownTime(task.lastRun));
    // While the schedule reports the task as running, its previous result gives way to a waiting
    // note.
    const QString result = m_schedule.running(task.id) ? tr("waiting for the answer...")
                                                       : core::toText(core::stripColourCodes(task.lastResult));
    row->setText(ResultColumn, result);
    row->setToolTip(ResultColumn, result);
    // A map-change task has no computed next time, so it is described in words while it is on.
    const std::optional<QDateTime> next = m_schedule.nextRunOf(task.id);
    QString nextText;
    if (next)
        nextText = shownTime(*next);
    else if (task.enabled && task.when && task.when->kind == core::TaskWhen::Kind::MapChange)
        nextText = tr("at the next map change");
    else
        nextText = tr("none");
    row->setText(NextRunColumn, nextText);
}

// Reuses existing rows rather than clearing the list, so a row that survives keeps its selection.
void TasksTab::refresh()
{
    m_filling = true;
    const QList<core::Task> tasks = m_schedule.tasks();
    for (int i = 0; i < tasks.size(); ++i) {
        QTreeWidgetItem* row = m_list->topLevelItem(i);
        // Rows stand in the file's order; one that is no longer its task's place is taken out.
        while (row && row->data(0, kIdRole).toInt() != tasks[i].id) {
            bool later = false;
            for (int j = i + 1; j < tasks.size() && !later; ++j)
                later = tasks[j].id == row->data(0, kIdRole).toInt();
            if (later)
                break;
            delete row;
            row = m_list->topLevelItem(i);
        }
        if (!row || row->data(0, kIdRole).toInt() != tasks[i].id) {
            row = new QTreeWidgetItem;
            row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            m_list->insertTopLevelItem(i, row);
        }
        fillRow(row, tasks[i]);
    }
    // Rows still left past the last task belong to tasks that are gone.
    while (m_list->topLevelItemCount() > tasks.size())
        delete m_list->topLevelItem(tasks.size());
    m_filling = false;
}

std::optional<int> TasksTab::selectedId() const
{
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    // The list allows single selection only, so the first selected item is the only one.
    return selected.first()->data(0, kIdRole).toInt();
}

void TasksTab::selectionChanged()
{
    const std::optional<int> id = selectedId();
    m_save->setEnabled(id.has_value());
    m_remove->setEnabled(id.has_value());
    m_runNow->setEnabled(id.has_value());
    // The form takes the selected task once, when it is selected: a run meanwhile leaves what is typed alone.
    if (!id || id == m_formTask)
        return;
    // Set before the lookup, so a task that has vanished is not looked up again until the
    // selection changes.
    m_formTask = id;
    const std::optional<core::Task> task = m_schedule.task(*id);
    if (!task)
        return;
    m_command->setText(core::toText(task->command));
    m_enabled->setChecked(task->enabled);
    if (!task->when)
        return;
    const core::TaskWhen& when = *task->when;
    // Setting the index fires currentIndexChanged, so kindChanged shows the matching fields.
    // Fields of the other kinds keep their earlier values.
    m_kind->setCurrentIndex(int(when.kind));
    if (when.kind == core::TaskWhen::Kind::EveryMinutes)
        m_minutes->setValue(when.minutes);
    if (when.kind == core::TaskWhen::Kind::Daily || when.kind == core::TaskWhen::Kind::Once)
        m_time->setTime(when.time);
    if (when.kind == core::TaskWhen::Kind::Once)
        m_date->setDate(when.date);
    if (when.kind == core::TaskWhen::Kind::Daily)
        for (int day = 1; day <= 7; ++day)
            m_days[day - 1]->setChecked(when.days & core::TaskWhen::dayBit(day));
}

// Builds a timing from only the fields of the chosen kind, with seconds dropped. It warns and
// returns nothing when a daily task has no weekday or a single run has already passed.
std::optional<core::TaskWhen> TasksTab::formWhen()
{
    core::TaskWhen when;
    when.kind = core::TaskWhen::Kind(m_kind->currentIndex());
    switch (when.kind) {
    case core::TaskWhen::Kind::EveryMinutes:
        // Commits digits that were typed but not yet accepted, so value() returns them.
        m_minutes->interpretText();
        when.minutes = m_minutes->value();
        break;
    case core::TaskWhen::Kind::Daily:
        when.time = QTime(m_time->time().hour(), m_time->time().minute());
        when.days = 0;
        for (int day = 1; day <= 7; ++day)
            if (m_days[day - 1]->isChecked())
                when.days |= core::TaskWhen::dayBit(day);
        if (when.days == 0) {
            m_dialogs.inform(
                this, kProgramTitle, tr("A daily task needs at least one weekday."), Dialogs::Icon::Warning);
            return std::nullopt;
        }
        break;
    case core::TaskWhen::Kind::Once:
        when.time = QTime(m_time->time().hour(), m_time->time().minute());
        when.date = m_date->date();
        // A time that has passed would never come: said now, not found out later.
        if (!core::nextRun(when, {}, m_schedule.now(), m_schedule.zone())) {
            m_dialogs.inform(this, kProgramTitle,
                tr("%1 has passed: a task that runs once needs a time still to come.")
                    .arg(QLocale().toString(QDateTime(when.date, when.time), QLocale::ShortFormat)),
                Dialogs::Icon::Warning);
            return std::nullopt;
        }
        break;
    case core::TaskWhen::Kind::MapChange:
        break;
    }
    return when;
}

// Trims the typed command and rejects it when empty. The question about how the server reads it is
// always asked when that reading differs. askAboutChanges controls only the second question, about
// commands that change the server.
std::optional<QByteArray> TasksTab::formCommand(bool askAboutChanges)
{
    const QByteArray command = core::trimSpaces(core::toBytes(m_command->text()));
    if (command.isEmpty()) {
        m_dialogs.inform(this, kProgramTitle, tr("A task needs a command."), Dialogs::Icon::Warning);
        return std::nullopt;
    }
    // Sent as written, as a typed command is: what the server would read otherwise is said first.
    const core::ServerReading reading = core::howServerReads(command);
    if (reading.changed()
        && !m_dialogs.askYesNo(this, QStringLiteral("Warning"),
            tr("The server will not read this command as written: %1.\nIt will read: %2\nKeep it anyway?")
                .arg(reading.changes.join(QStringLiteral("; ")), core::toText(reading.asRead)),
            Dialogs::Icon::Warning))
        return std::nullopt;
    // Asked once, here: a task runs without asking.
    if (askAboutChanges && core::changesServer(command)
        && !m_dialogs.askYesNo(this, QStringLiteral("Warning"),
            tr("\"%1\" changes the server. As a task it will be sent each time it is due, without asking "
               "again.\nKeep it?")
                .arg(core::toText(command)),
            Dialogs::Icon::Warning))
        return std::nullopt;
    return command;
}

void TasksTab::addTask()
{
    // The timing is checked first, so a bad timing stops the add before any question about the
    // command is asked.
    const std::optional<core::TaskWhen> when = formWhen();
    if (!when)
        return;
    const std::optional<QByteArray> command = formCommand(true);
    if (!command)
        return;
    QString error;
    const std::optional<int> id = m_schedule.add(*command, *when, m_enabled->isChecked(), &error);
    if (!id) {
        tellFailure(tr("The task was not added"), error);
        return;
    }
    // The new task selected, and the form its own.
    m_formTask = id;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (m_list->topLevelItem(i)->data(0, kIdRole).toInt() == *id)
            m_list->setCurrentItem(m_list->topLevelItem(i));
}

// Applies the form to the selected task. The list shows the result only after the schedule's
// changed signal triggers a refresh.
void TasksTab::saveTask()
{
    const std::optional<int> id = selectedId();
    const std::optional<core::Task> task = id ? m_schedule.task(*id) : std::nullopt;
    if (!task)
        return;
    const std::optional<core::TaskWhen> when = formWhen();
    if (!when)
        return;
    // A command the admin already agreed to is not asked about again.
    const QByteArray typed = core::trimSpaces(core::toBytes(m_command->text()));
    // The changes-server question is skipped when the trimmed command equals the stored one. The
    // question about how the server reads it can still be asked.
    const std::optional<QByteArray> command = formCommand(typed != task->command);
    if (!command)
        return;
    QString error;
    if (!m_schedule.change(*id, *command, *when, m_enabled->isChecked(), &error))
        tellFailure(tr("The task was not changed"), error);
}

void TasksTab::removeTask()
{
    const std::optional<int> id = selectedId();
    const std::optional<core::Task> task = id ? m_schedule.task(*id) : std::nullopt;
    if (!task)
        return;
    // Removal always asks first, naming the task's command.
    if (!m_dialogs.askYesNo(
            this, QString(), tr("Remove task \"%1\"?").arg(core::toText(task->command)), Dialogs::Icon::Question))
        return;
    QString error;
    if (!m_schedule.remove(*id, &error))
        tellFailure(tr("The task was not removed"), error);
    // Cleared even when removal failed, so the next task selected loads into the form again.
    m_formTask.reset();
}

void TasksTab::runTaskNow()
{
    const std::optional<int> id = selectedId();
    if (!id)
        return;
    QString why;
    // Sends without asking. On failure, runNow fills `why` with the reason shown to the admin.
    if (!m_schedule.runNow(*id, &why))
        m_dialogs.inform(this, kProgramTitle, tr("The task was not sent: %1.").arg(why), Dialogs::Icon::Warning);
}

// Turns a click on a row's On box into a change in the schedule.
void TasksTab::enabledClicked(QTreeWidgetItem* row, int column)
{
    // Checks made by refresh and changes to other columns are not clicks on the box.
    if (m_filling || column != EnabledColumn)
        return;
    const int id = row->data(0, kIdRole).toInt();
    const bool on = row->checkState(EnabledColumn) == Qt::Checked;
    const std::optional<core::Task> task = m_schedule.task(id);
    // A check state that already equals the stored one needs no write.
    if (!task || task->enabled == on)
        return;
    QString error;
    if (!m_schedule.setEnabled(id, on, &error)) {
        tellFailure(on ? tr("The task was not switched on") : tr("The task was not switched off"), error);
        // Refreshing puts the box back to the state the schedule still holds.
        refresh();
        return;
    }
    // When the form shows this task, its On box follows the list so a later save does not undo the
    // click.
    if (m_formTask == id)
        m_enabled->setChecked(on);
}

// Builds the warning as "what: reason." for each failed change.
void TasksTab::tellFailure(const QString& what, const QString& reason)
{
    m_dialogs.inform(this, kProgramTitle, tr("%1: %2.").arg(what, reason), Dialogs::Icon::Warning);
}
