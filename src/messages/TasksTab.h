#pragma once

#include <QWidget>

#include <optional>

#include "core/Tasks.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;
class Dialogs;

namespace core {
class TaskSchedule;
} // namespace core

// The schedule window's "Tasks" page: a server's scheduled commands, each with when it runs, whether it is on,
// its last run, that run's result and its next run, and a form under the list to add a task or change the
// selected one. Every change goes to the server's task schedule (its runtime's), which writes the file; the list
// shows what the schedule holds.
class TasksTab : public QWidget {
    Q_OBJECT
public:
    TasksTab(core::TaskSchedule& schedule, Dialogs& dialogs, QWidget* parent = nullptr);

    // The list's columns.
    enum Column { CommandColumn, WhenColumn, EnabledColumn, LastRunColumn, ResultColumn, NextRunColumn };

    // Room for every column of the list, and a few rows.
    QSize sizeHint() const override;

private:
    QWidget* buildForm();
    // The rows follow the schedule, each updated in place, so that a run does not disturb a selection or the form.
    void refresh();
    void fillRow(QTreeWidgetItem* row, const core::Task& task);
    QString shownTime(const QDateTime& time) const;
    std::optional<int> selectedId() const;
    void selectionChanged();
    void kindChanged();
    // The form's when, or none (told why) when it makes none.
    std::optional<core::TaskWhen> formWhen();
    // The form's command, or none (told why) when it is not one a task can run; `asked`: whether a command that
    // changes the server has been agreed to.
    std::optional<QByteArray> formCommand(bool askAboutChanges);
    void addTask();
    void saveTask();
    void removeTask();
    void runTaskNow();
    void enabledClicked(QTreeWidgetItem* row, int column);
    void tellFailure(const QString& what, const QString& reason);

    core::TaskSchedule& m_schedule;
    Dialogs& m_dialogs;
    std::optional<int> m_formTask; // the task the form was last filled from

    QLabel* m_zoneNote = nullptr;
    QTreeWidget* m_list = nullptr;
    QLineEdit* m_command = nullptr;
    QComboBox* m_kind = nullptr;
    QSpinBox* m_minutes = nullptr;
    QTimeEdit* m_time = nullptr;
    QDateEdit* m_date = nullptr;
    QWidget* m_dayBox = nullptr;
    QCheckBox* m_days[7] = {};
    QCheckBox* m_enabled = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_runNow = nullptr;
    bool m_filling = false;
};
