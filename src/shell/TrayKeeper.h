#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QActionGroup;
class QMenu;
class QSystemTrayIcon;
class QWidget;
class Dialogs;
namespace core {
class ServerDirectory;
}

// The program going on without its window: when the frame is closed while something runs on its own (a server
// that broadcasts, a timed ban to lift), it asks once whether to keep running in the system tray, and
// remembers the answer ([desktop] WhenClosed in desktop.ini). The tray icon's menu opens the window again,
// lists what is due next, pauses every schedule, and quits. Where the desktop has no tray, closing quits and
// says first what stops. It also writes and removes the entry that starts the program with the desktop session.
class TrayKeeper : public QObject {
    Q_OBJECT
public:
    enum class WhenClosed { Ask, KeepRunning, Quit };
    static constexpr int kDueShown = 8;

    TrayKeeper(QWidget& frame, core::ServerDirectory& directory, Dialogs& dialogs, QObject* parent = nullptr);
    ~TrayKeeper() override;

    // The frame is being closed: true when it is only hidden and the program goes on in the tray.
    bool keepRunningOnClose();
    // The program ends (the tray's Quit, Server > Quit): closing the frame then closes it for good.
    void quit();
    bool quitting() const { return m_quitting; }
    // The frame hidden, the program running in the tray.
    bool inTray() const { return m_inTray; }
    // The frame back on screen.
    void openWindow();

    WhenClosed whenClosed() const { return m_whenClosed; }
    void setWhenClosed(WhenClosed choice);
    // Where the choice is kept.
    QString settingsPath() const;

    // What is due next, one line each, soonest first (at most kDueShown).
    QStringList dueNext() const;

    // The frame's menu of these settings: what closing does, and starting with the desktop session.
    QMenu* settingsMenu() const { return m_settingsMenu; }
    QMenu* trayMenu() const { return m_trayMenu; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    QAction* pauseAction() const { return m_pause; }
    QAction* autostartAction() const { return m_autostart; }

    // Whether the desktop shows a tray (tests give their own answer).
    void setTrayAvailable(std::function<bool()> available) { m_trayAvailable = std::move(available); }

signals:
    // The program is to end: the tray's Quit.
    void quitRequested();

private:
    void readSettings();
    void fillTrayMenu();
    void showChoice();
    void setAutostart(bool enabled);
    QString runningText() const;

    QWidget& m_frame;
    core::ServerDirectory& m_directory;
    Dialogs& m_dialogs;
    std::function<bool()> m_trayAvailable;
    WhenClosed m_whenClosed = WhenClosed::Ask;
    bool m_quitting = false;
    bool m_inTray = false;
    bool m_trayMessageShown = false;

    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    QAction* m_open = nullptr;
    QAction* m_pause = nullptr;
    QAction* m_quit = nullptr;
    QList<QAction*> m_dueActions;
    QMenu* m_settingsMenu = nullptr;
    QActionGroup* m_choiceGroup = nullptr;
    QAction* m_askChoice = nullptr;
    QAction* m_keepChoice = nullptr;
    QAction* m_quitChoice = nullptr;
    QAction* m_autostart = nullptr;
};
