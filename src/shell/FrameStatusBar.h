#pragma once

#include <QList>
#include <QStatusBar>
#include <QTimer>

#include <array>

namespace core {
class ServerRuntime;
} // namespace core
class QLabel;
class StatusPanel;

// The frame's status bar, its parts named: the connection of the server in front ("socket open <address>:<port>"
// and its state), the bytes received from it, the lock keys, and, while they apply, the server's name, a long
// queue of requests and why broadcasts are held back. It follows one runtime at a time, the one in front.
class FrameStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit FrameStatusBar(QWidget* parent = nullptr);
    ~FrameStatusBar() override;

    // From now on the bar shows `runtime`'s state, and that runtime's only.
    void follow(core::ServerRuntime& runtime);
    // A panel's text, by its number (panel1 to panel5).
    QString panelText(int panel) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void queueBytesUpdate();
    void showBytesReceived();
    void showRequestsWaiting();
    void showPausedReason(const QString& reason);
    void updateKeyIndicators();

    core::ServerRuntime* m_runtime = nullptr;
    QList<QMetaObject::Connection> m_connections; // to the runtime followed
    std::array<StatusPanel*, 5> m_panels{};
    StatusPanel* m_connectionPanel = nullptr;
    StatusPanel* m_bytesPanel = nullptr;
    QLabel* m_serverPanel = nullptr; // the server's name, when it has one
    QLabel* m_waitingPanel = nullptr; // "12 requests waiting", while the queue is long
    QLabel* m_pausedPanel = nullptr; // why broadcasts and background reads are held back
    // A queue that would take longer than this to go is shown.
    static constexpr qint64 kLongQueueMs = 60000;
    bool m_bytesUpdateQueued = false;
    bool m_insertMode = false;
    QTimer m_keyTimer;
};
