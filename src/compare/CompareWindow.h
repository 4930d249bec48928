#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>
#include <optional>

#include "core/Snapshot.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class Dialogs;
namespace core {
class ServerSession;
class ServersFile;
class VariablesReader;
}

// "Compare": two sources side by side (a server now, another server now, or a snapshot of one) showing only the
// variables whose values differ, with a filter by name and colour codes drawn. A value can be copied to the
// other side when that side is a server: asked first, set through that server's own session, then read back.
class CompareWindow : public QWidget {
    Q_OBJECT
public:
    // `open` hands over a server's session, held until `release` (nullptr when it cannot be used: nothing held).
    using OpenServer = std::function<void(const QByteArray& section, std::function<void(core::ServerSession*)> ready)>;
    using ReleaseServer = std::function<void(const QByteArray& section)>;
    CompareWindow(core::ServersFile& servers, const QString& programFolder, OpenServer open, ReleaseServer release,
        Dialogs& dialogs, QWidget* owner = nullptr);
    ~CompareWindow() override;

    // The sources offered anew: every server of the list, and each one's snapshots.
    void refillSources();
    // Reads both sources and shows what differs.
    void compare();
    // The left source against every server of the list now: a grid of the variables that differ anywhere.
    void compareAgainstAll();

    QTreeWidget* differences() const { return m_differences; }
    QTableWidget* grid() const { return m_grid; }
    bool comparing() const { return m_pending > 0; }

    enum Column { NameColumn = 0, LeftColumn = 1, RightColumn = 2 };

signals:
    // Both sides were read and compared.
    void compared();
    // A value copied to a server was read back (whether it now matches or not).
    void copyEnded();

private:
    struct Side {
        QByteArray section; // the server, for a server now
        QString snapshot; // the file, for a snapshot
        QString label;
        core::ServerSession* session = nullptr;
        QPointer<core::VariablesReader> reader;
        QList<core::ServerVariable> variables;
        bool held = false;
    };
    void readSide(Side& side, const QString& label, const QByteArray& section, const QString& snapshot);
    void showGrid();
    void sideRead(Side& side, bool ok, const QString& why, const QList<core::ServerVariable>& variables);
    void showDifferences();
    void applyFilter();
    void copy(bool toRight);
    void releaseHeld();
    void updateButtons();

    core::ServersFile& m_servers;
    QString m_programFolder;
    OpenServer m_open;
    ReleaseServer m_release;
    Dialogs& m_dialogs;

    QComboBox* m_leftSource = nullptr;
    QComboBox* m_rightSource = nullptr;
    QPushButton* m_compare = nullptr;
    QPushButton* m_compareAll = nullptr;
    QTableWidget* m_grid = nullptr;
    QLineEdit* m_filter = nullptr;
    QCheckBox* m_everyServer = nullptr;
    QTreeWidget* m_differences = nullptr;
    QPushButton* m_copyToRight = nullptr;
    QPushButton* m_copyToLeft = nullptr;
    QLabel* m_status = nullptr;

    Side m_left;
    Side m_right;
    // The sources of the grid, the left one first.
    std::vector<std::unique_ptr<Side>> m_gridSides;
    bool m_gridShown = false;
    int m_pending = 0;
    int m_generation = 0;
    QString m_failure;
};
