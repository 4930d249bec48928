#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QSystemTrayIcon;

// A short message on the desktop, outside the program's windows.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const QString& title, const QString& text) = 0;
};

// The desktop's notifications (the freedesktop Notifications service on the session bus); where the desktop
// has none, or the call fails, the message of a tray icon of the program's own.
class DesktopNotifier : public QObject, public Notifier {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject* parent = nullptr);
    ~DesktopNotifier() override;

    void notify(const QString& title, const QString& text) override;

    enum class Route { None, Desktop, TrayIcon, Nowhere };
    // How the last notice went (the desktop's answer comes later than notify() returns).
    Route lastRoute() const { return m_lastRoute; }

signals:
    void routed(DesktopNotifier::Route route);

private:
    void showInTray(const QString& title, const QString& text);

    Route m_lastRoute = Route::None;
    QSystemTrayIcon* m_tray = nullptr;
};
