#pragma once

#include <QWidget>

#include <functional>

#include "core/MyProc.h"

class Dialogs;

// "Server messages schedule": the broadcast schedule of messages.txt, edited in place.
class ScheduleWindow : public QWidget {
    Q_OBJECT
public:
    // `fillMessArray` reloads the broadcast table from the file after every change.
    ScheduleWindow(core::MyProc& state, const QString& programFolder, Dialogs& dialogs,
                   std::function<void()> fillMessArray, QWidget* owner = nullptr);

private:
    core::MyProc& m_state;
    QString m_folder;
    Dialogs& m_dialogs;
    std::function<void()> m_fillMessArray;
};
