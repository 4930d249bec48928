#include "history/DesktopNotifier.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) { }

DesktopNotifier::~DesktopNotifier()
{
    delete m_tray;
}

void DesktopNotifier::notify(const QString& title, const QString& text)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        showInTray(title, text);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    call << QStringLiteral("Quillmark") << uint(0) << QString() << title << text << QStringList() << QVariantMap()
         << int(-1);
    // Asked without waiting: a desktop that is slow to answer must not hold up the replies being handled. A
    // desktop without the service answers with an error, and the tray icon says it instead.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, title, text] {
        watcher->deleteLater();
        if (watcher->isError()) {
            showInTray(title, text);
            return;
        }
        m_lastRoute = Route::Desktop;
        emit routed(m_lastRoute);
    });
}

void DesktopNotifier::showInTray(const QString& title, const QString& text)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages()) {
        // The console line is the notice then.
        m_lastRoute = Route::Nowhere;
        emit routed(m_lastRoute);
        return;
    }
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(QApplication::windowIcon());
        m_tray->setToolTip(QStringLiteral("Quillmark"));
    }
    m_tray->show();
    m_tray->showMessage(title, text, QSystemTrayIcon::Information);
    m_lastRoute = Route::TrayIcon;
    emit routed(m_lastRoute);
}
