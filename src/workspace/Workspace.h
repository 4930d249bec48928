#pragma once

#include <QPointer>
#include <QWidget>

#include "console/ConsoleWindow.h"
#include "core/ServerRuntime.h"
#include "ui/Dialogs.h"

class QMdiArea;
class QMdiSubWindow;
class PropertyWindow;
class UsersWindow;
class MapsWindow;
class BansWindow;
class ScheduleWindow;
class RotationWindow;
namespace core {
class VariablesReader;
}

// A view of one server's runtime: its console in the tab's window area, and the windows it opens (property
// groups, Users, Maps, Bans, the schedule). It owns its windows and nothing that must outlive them: the
// conversation, the schedule and its timer are the runtime's, which goes on when the view is closed. It knows
// nothing of other servers; the frame around it shows its state and routes the menus to the view in front.
class Workspace : public QWidget, public ConsoleHost {
    Q_OBJECT
public:
    Workspace(core::ServerRuntime& runtime, Dialogs& dialogs, QWidget* parent = nullptr);
    ~Workspace() override;

    core::ServerRuntime& runtime() const { return m_runtime; }
    const QByteArray& section() const { return m_runtime.section(); }
    // "<text> — <server name>", or the text alone for a server without a name.
    QString titled(const QString& text) const;

    // Menu commands, for this server.
    void openPropertyGroup(const QString& group, const QString& iconKey);
    void requestUserList();
    void showMaps();
    // The server's ban list; read again when it is already open.
    void showBans();
    void openSchedule();
    // The server's map rotation; read again when it is already open.
    void showRotation();
    // Every variable of the server into a snapshot file (snapshots/<section>/), told in the console.
    void saveSnapshot();

    ConsoleWindow* console() const { return m_console; }
    QMdiSubWindow* consoleFrame() const { return m_consoleFrame; }
    PropertyWindow* propertyWindow() const;
    UsersWindow* usersWindow() const;
    ScheduleWindow* scheduleWindow() const;
    MapsWindow* mapsWindow() const;
    BansWindow* bansWindow() const;
    RotationWindow* rotationWindow() const;
    QString serverName() const { return m_runtime.name(); }
    // Whether a group's variables are all read as its window opens (tests turn it off to script the answers).
    void setReadGroupsOnOpen(bool on) { m_readGroupsOnOpen = on; }

    // ConsoleHost
    void withCompletionNames(std::function<void(const QList<QByteArray>&)> use) override;
    void forgetCompletionNames() override;
    QString serverDescription() const override;
    QString passwordPlace() const override;
    void editServer() override { emit editServerWanted(section()); }

signals:
    // The admin asked for the server's Edit dialog (from a notice of the console).
    void editServerWanted(const QByteArray& section);
    // A message for the status bar, shown while this workspace is in front.
    void statusMessage(const QString& text, int timeoutMs);

private:
    void buildConsole();
    void renamed();
    void playerListEnded(core::ServerSession::PlayerList outcome, const QString& reason, bool forAdmin);

    core::ServerRuntime& m_runtime;
    // Every box of the workspace's windows names the server.
    ServerNamedDialogs m_dialogs;

    QMdiArea* m_mdi = nullptr;
    ConsoleWindow* m_console = nullptr;
    QMdiSubWindow* m_consoleFrame = nullptr;
    QPointer<PropertyWindow> m_props;
    QPointer<UsersWindow> m_users;
    QPointer<ScheduleWindow> m_schedule;
    QPointer<MapsWindow> m_maps;
    QPointer<BansWindow> m_bans;
    QPointer<RotationWindow> m_rotation;
    QPointer<core::VariablesReader> m_snapshotReader;
    QString m_consoleTitle;
    QString m_titledName; // the name the windows' titles carry
    bool m_readGroupsOnOpen = true;
};
