#include "shell/FrameStatusBar.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include <utility>

#include "core/ServerRuntime.h"
#include "shell/StatusPanel.h"
#include "ui/Twips.h"

namespace {

// Lock-key LEDs as Linux exposes them; other platforms give the program no way to read them.
bool ledOn(const char* name)
{
    const QDir leds(QStringLiteral("/sys/class/leds"));
    const QStringList entries = leds.entryList({QStringLiteral("*::") + QLatin1String(name)}, QDir::Dirs);
    for (const QString& entry : entries) {
        QFile brightness(leds.filePath(entry + QStringLiteral("/brightness")));
        if (brightness.open(QIODevice::ReadOnly) && brightness.readAll().trimmed() != "0")
            return true;
    }
    return false;
}

// A note of the status bar's left part: it takes the room the panels leave and shortens its text with "..."
// when that is too little (the whole text in its tooltip), so a long note never squeezes the server's state
// nor widens the window.
class NoteLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect inside = contentsRect();
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(inside, Qt::AlignVCenter | Qt::AlignLeft,
            fontMetrics().elidedText(text(), Qt::ElideRight, inside.width()));
    }
};

// `longText`: the note takes whatever room is left rather than what its text asks for.
QLabel* hiddenLabel(const char* name, QStatusBar* bar, bool longText = false)
{
    auto* label = new NoteLabel(bar);
    if (longText)
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setObjectName(QLatin1String(name));
    label->hide();
    bar->addWidget(label, longText ? 1 : 0);
    return label;
}

} // namespace

FrameStatusBar::FrameStatusBar(QWidget* parent) : QStatusBar(parent)
{
    setObjectName(QStringLiteral("StatusBar1"));
    const std::array<int, 5> widths = {2540, 2540, 1058, 1058, 1058};
    const std::array<const char*, 5> texts = {"", "", "NUM", "CAPS", "INS"};
    for (int i = 0; i < 5; ++i) {
        // The connection text may need more room than its panel's width; the others keep theirs.
        auto* panel = new StatusPanel(QString::fromLatin1(texts[i]), twipsToPixels(widths[i]), i != 0, this);
        panel->setObjectName(QStringLiteral("panel%1").arg(i + 1));
        addPermanentWidget(panel);
        m_panels[i] = panel;
    }
    m_connectionPanel = m_panels[0];
    m_bytesPanel = m_panels[1];
    // Told only while the queue would take more than a minute to go, or while broadcasts are held back.
    m_waitingPanel = hiddenLabel("waitingPanel", this);
    m_serverPanel = hiddenLabel("serverPanel", this);
    m_pausedPanel = hiddenLabel("pausedPanel", this, true);
    updateKeyIndicators();
    m_keyTimer.setInterval(1000);
    connect(&m_keyTimer, &QTimer::timeout, this, &FrameStatusBar::updateKeyIndicators);
    m_keyTimer.start();
    qApp->installEventFilter(this);
}

FrameStatusBar::~FrameStatusBar()
{
    qApp->removeEventFilter(this);
}

void FrameStatusBar::follow(core::ServerRuntime& runtime)
{
    for (const QMetaObject::Connection& connection : std::exchange(m_connections, {}))
        disconnect(connection);
    m_runtime = &runtime;
    core::ServerSession& session = runtime.session();
    m_connections = {
        // Every datagram, the program's own reads too: the session's count is the one source.
        connect(&session.link(), &core::RconLink::datagramsReceived, this, &FrameStatusBar::queueBytesUpdate),
        connect(&session, &core::ServerSession::connectionChanged, this,
            [this, &session] { m_connectionPanel->setText(session.connectionText()); }),
        connect(&session, &core::ServerSession::requestsWaitingChanged, this, &FrameStatusBar::showRequestsWaiting),
        connect(&runtime, &core::ServerRuntime::pausedReasonChanged, this, &FrameStatusBar::showPausedReason),
        connect(&runtime, &QObject::destroyed, this, [this] { m_runtime = nullptr; }),
    };
    m_connectionPanel->setText(runtime.serverSetUp() ? session.connectionText() : tr("no server set up"));
    showBytesReceived();
    m_serverPanel->setText(runtime.name());
    m_serverPanel->setToolTip(runtime.name());
    m_serverPanel->setVisible(!runtime.name().isEmpty());
    showPausedReason(runtime.pausedReason());
    showRequestsWaiting();
}

void FrameStatusBar::queueBytesUpdate()
{
    // Shown once per turn of the event loop: a burst of replies redraws the panel once, not once a datagram.
    if (std::exchange(m_bytesUpdateQueued, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bytesUpdateQueued = false;
            showBytesReceived();
        },
        Qt::QueuedConnection);
}

void FrameStatusBar::showBytesReceived()
{
    const qint64 bytes = m_runtime ? m_runtime->session().bytesReceived() : 0;
    m_bytesPanel->setText(bytes > 0 ? QString::number(bytes) : QString());
}

void FrameStatusBar::showRequestsWaiting()
{
    if (!m_runtime)
        return;
    const core::ServerSession& session = m_runtime->session();
    const int waiting = session.requestsWaiting();
    m_waitingPanel->setText(tr("%n request(s) waiting", "", waiting));
    m_waitingPanel->setVisible(session.waitOfLastMs() > kLongQueueMs && waiting > 0);
}

void FrameStatusBar::showPausedReason(const QString& reason)
{
    m_pausedPanel->setText(reason);
    m_pausedPanel->setToolTip(reason);
    m_pausedPanel->setVisible(!reason.isEmpty());
}

QString FrameStatusBar::panelText(int panel) const
{
    return (panel >= 1 && panel <= 5) ? m_panels[panel - 1]->text() : QString();
}

void FrameStatusBar::updateKeyIndicators()
{
    m_panels[2]->setEnabled(ledOn("numlock"));
    m_panels[3]->setEnabled(ledOn("capslock"));
    m_panels[4]->setEnabled(m_insertMode);
}

bool FrameStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // A key press travels from the focus widget up through its parents: count it once, where it starts.
        if (key->key() == Qt::Key_Insert && !key->isAutoRepeat() && watched == QApplication::focusWidget()) {
            m_insertMode = !m_insertMode;
            updateKeyIndicators();
        } else if (key->key() == Qt::Key_NumLock || key->key() == Qt::Key_CapsLock) {
            QTimer::singleShot(50, this, &FrameStatusBar::updateKeyIndicators);
        }
    }
    return QStatusBar::eventFilter(watched, event);
}
