#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QWidget>

#include "core/Rotation.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class Dialogs;
namespace core {
class RotationReader;
class ServerSession;
}

// "Map rotation": the chain of levels the server runs at each level's end, read from nextmap on and shown in
// order (map, the level's other commands, the next one marked), each map checked against the server's own
// list. Levels are added from that list, removed, moved and given other commands; Apply shows the exact
// commands, then writes the new chain under fresh variables and moves nextmap to it last. A chain in a form the
// window cannot follow is shown as text, read-only, with why.
class RotationWindow : public QWidget {
    Q_OBJECT
public:
    RotationWindow(core::ServerSession& session, Dialogs& dialogs, QWidget* owner = nullptr);

    // Reads the chain and the server's maps anew (what was edited and not applied is dropped).
    void refresh();

    QTreeWidget* list() const { return m_list; }
    // The levels as listed now (edited or not).
    QList<core::RotationEntry> entries() const;
    // The maps of the list the server does not have (known once its maps came).
    QList<QByteArray> unknownMaps() const;
    core::RotationReader& reader() const { return *m_reader; }

    enum Column { MapColumn = 0, ExtrasColumn = 1, NoteColumn = 2 };

signals:
    // A command the window sent for the admin, for the console to show.
    void commandSent(const QByteArray& command);
    // A line for the console: what the window read on its own.
    void chainListed(const QString& summary);

private:
    void askForMaps();
    void showChain(const core::RotationChain& chain);
    void showUnreadable(const core::RotationChain& chain);
    void addEntry(const core::RotationEntry& entry);
    void markEntries();
    void addChosenMap();
    void removeSelected();
    void moveSelected(int by);
    void editExtras();
    void apply();
    void setNextMap();
    void written(int answered, int total, bool switched);
    void updateButtons();
    QTreeWidgetItem* selected() const;

    core::ServerSession& m_session;
    Dialogs& m_dialogs;
    core::RotationReader* m_reader = nullptr;

    QLabel* m_autoNextMap = nullptr;
    QTreeWidget* m_list = nullptr;
    QPlainTextEdit* m_unreadable = nullptr;
    QComboBox* m_mapChoice = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_up = nullptr;
    QPushButton* m_down = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_nextMap = nullptr;
    QPushButton* m_refresh = nullptr;
    QLabel* m_status = nullptr;

    bool m_mapsKnown = false;
    QSet<QByteArray> m_maps; // the server's maps, lower case
    bool m_readable = true;
    bool m_edited = false;
    // What a write that ended leaves to say once the chain is read again.
    QString m_afterWrite;
};
