// Tells the start-up benchmark when a program is up, from inside the program's own process: Qt loads this as
// a generic plugin (QT_QPA_GENERIC_PLUGINS=quillmarkbenchready, QT_PLUGIN_PATH naming its folder), so the
// program timed is the built executable itself, unchanged, and the minimal program pays the same loading.
//
// Up means: a top-level window is visible, exposed and has had its first paint, and, when
// QUILLMARK_BENCH_WAIT is "link", the console's link (the object named WSClient) has its socket open. Then
// it prints the nanoseconds since QUILLMARK_BENCH_STARTED_NS (the parent's monotonic clock, read just before
// the start) and ends the process at once; after kLimitMs without that, it ends it with status 2.
#include <QApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QIODevice>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kLimitMs = 20000;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The link tells whether it is open as a property: the plugin, loaded into the minimal program too, links
// nothing of the program's.
bool linkOpen(const QWidget* window)
{
    const QObject* link = window->findChild<QObject*>(QStringLiteral("WSClient"));
    return link && link->property("open").toBool();
}

class Ready : public QObject {
public:
    Ready()
        : m_started(qEnvironmentVariable("QUILLMARK_BENCH_STARTED_NS").toLongLong()),
          m_waitForLink(qEnvironmentVariable("QUILLMARK_BENCH_WAIT") == QLatin1String("link"))
    {
        QCoreApplication::instance()->installEventFilter(this);
        QTimer::singleShot(kLimitMs, [] { std::_Exit(2); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Looked at once the expose has been handled: the window has painted by then.
        if (event->type() == QEvent::Expose && !m_checkQueued) {
            m_checkQueued = true;
            QMetaObject::invokeMethod(this, &Ready::check, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void check()
    {
        m_checkQueued = false;
        for (const QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
                continue;
            if (m_waitForLink && !linkOpen(window)) {
                // Shown before the link opened: look again soon.
                QTimer::singleShot(1, this, &Ready::check);
                return;
            }
            std::printf("%lld\n", static_cast<long long>(nowNs() - m_started));
            std::fflush(stdout);
            std::_Exit(0);
        }
    }

    qint64 m_started;
    bool m_waitForLink;
    bool m_checkQueued = false;
};

} // namespace

class ReadyPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ready.json")
public:
    QObject* create(const QString&, const QString&) override { return new Ready; }
};

#include "ready_plugin.moc"
