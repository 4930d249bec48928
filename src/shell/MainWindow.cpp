#include "shell/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>

#include <memory>
#include <utility>

#include "core/Broadcast.h"
#include "core/Ini.h"
#include "core/MessageStore.h"
#include "core/RconLink.h"
#include "core/Reply.h"
#include "core/ServerLists.h"
#include "maps/MapsWindow.h"
#include "messages/ScheduleWindow.h"
#include "players/UsersWindow.h"
#include "props/PropertyWindow.h"
#include "setup/FirstStart.h"
#include "shell/StatusPanel.h"
#include "ui/Dialogs.h"
#include "ui/Twips.h"
#include "ui/WindowPlacement.h"

namespace {

// The console lives for the whole run: it owns the link and no menu brings it back, so its frame refuses
// to close on its own (minimise, restore and maximise stay).
class ConsoleSubWindow : public QMdiSubWindow {
public:
    using QMdiSubWindow::QMdiSubWindow;

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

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

} // namespace

MainWindow::MainWindow(core::SharedState& state, const QString& programFolder, Dialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), m_state(state), m_folder(programFolder), m_dialogs(dialogs), m_session(this)
{
    setObjectName(QStringLiteral("main"));
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdi"));
    m_mdi->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(m_mdi);
    resize(960, 640);

    buildMenus();
    buildStatusBar();
    // Set for the application, so that every window and box of the program carries it, not the frame only.
    QApplication::setWindowIcon(setup::programIcon());
    statusBar()->setToolTip(
        tr("Files (console.ini, messages.txt, users.txt): %1").arg(QDir::toNativeSeparators(m_folder)));

    m_messTimer.setObjectName(QStringLiteral("MessTimer"));
    m_messTimer.setInterval(1000);
    connect(&m_messTimer, &QTimer::timeout, this, &MainWindow::messTick);
    // Every window observes the one conversation with the server; the frame keeps the status bar and hands
    // answers on to the property browser and the Users window.
    core::setProgramFolder(m_state, m_folder);
    connect(&m_session, &core::ServerSession::datagramArrived, this,
        [this](const QByteArray& datagram) { addReceivedBytes(datagram.size()); });
    connect(&m_session, &core::ServerSession::connectionChanged, this,
        [this] { m_connectionPanel->setText(m_session.connectionText()); });
    connect(&m_session, &core::ServerSession::answerArrived, this, [this](const QByteArray& text) {
        // Once a group has been opened, every answer is offered to it; it takes only its selected variable's.
        if (m_props && !m_props->groupName().isEmpty())
            m_props->showSelectedAnswer(text);
    });
    connect(&m_session, &core::ServerSession::playerListEnded, this, &MainWindow::playerListEnded);
    connect(&m_session, &core::ServerSession::backgroundPausedChanged, this, &MainWindow::backgroundPausedChanged);
    connect(&m_session, &core::ServerSession::requestsWaitingChanged, this, &MainWindow::showRequestsWaiting);
    qApp->installEventFilter(this);
}

void MainWindow::buildMenus()
{
    QMenu* server = menuBar()->addMenu(QStringLiteral("&Server"));
    server->setObjectName(QStringLiteral("main_set"));
    struct Group {
        const char* name;
        const char* caption;
        const char* group;
        const char* icon;
    };
    for (const Group& g : {Group{"sp", ":: Properties", "Server info settings", "prop"},
             Group{"gp", ":: Game", "Game", "prop"}, Group{"wp", ":: Weapon", "Weapons", "gun1"}}) {
        QAction* action = server->addAction(QString::fromLatin1(g.caption));
        action->setObjectName(QString::fromLatin1(g.name));
        const QString group = QString::fromLatin1(g.group);
        const QString icon = QString::fromLatin1(g.icon);
        connect(action, &QAction::triggered, this, [this, group, icon] { openPropertyGroup(group, icon); });
    }

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    tools->setObjectName(QStringLiteral("com"));
    QAction* users = tools->addAction(QStringLiteral(":: User list"));
    users->setObjectName(QStringLiteral("com_u"));
    connect(users, &QAction::triggered, this, &MainWindow::requestUserList);
    QAction* maps = tools->addAction(QStringLiteral(":: Maps"));
    maps->setObjectName(QStringLiteral("com_m"));
    connect(maps, &QAction::triggered, this, &MainWindow::showMaps);
    QAction* messages = tools->addAction(QStringLiteral(":: Server Message "));
    messages->setObjectName(QStringLiteral("com_mess"));
    connect(messages, &QAction::triggered, this, &MainWindow::openSchedule);

    server->addSeparator();
    QAction* settingsFile = server->addAction(QStringLiteral("Settings file..."));
    settingsFile->setObjectName(QStringLiteral("set_file"));
    connect(settingsFile, &QAction::triggered, this, &MainWindow::openSettingsFile);
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("help"));
    QAction* aboutAction = help->addAction(QStringLiteral("About Quillmark"));
    aboutAction->setObjectName(QStringLiteral("about"));
    connect(aboutAction, &QAction::triggered, this, &MainWindow::about);
}

void MainWindow::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    const std::array<int, 5> widths = {2540, 2540, 1058, 1058, 1058};
    const std::array<const char*, 5> texts = {"", "", "NUM", "CAPS", "INS"};
    for (int i = 0; i < 5; ++i) {
        // The connection text may need more room than its panel's width; the others keep theirs.
        auto* panel = new StatusPanel(QString::fromLatin1(texts[i]), twipsToPixels(widths[i]), i != 0, bar);
        panel->setObjectName(QStringLiteral("panel%1").arg(i + 1));
        bar->addPermanentWidget(panel);
        m_panels[i] = panel;
    }
    m_connectionPanel = m_panels[0];
    m_bytesPanel = m_panels[1];
    // Told only while the queue would take more than a minute to go, or while broadcasts are held back.
    m_waitingPanel = new QLabel(bar);
    m_waitingPanel->setObjectName(QStringLiteral("waitingPanel"));
    m_waitingPanel->hide();
    bar->addWidget(m_waitingPanel);
    m_pausedPanel = new QLabel(bar);
    m_pausedPanel->setObjectName(QStringLiteral("pausedPanel"));
    m_pausedPanel->hide();
    bar->addWidget(m_pausedPanel);
    updateKeyIndicators();
}

void MainWindow::load()
{
    m_state.secondTick = 1;
    reloadSchedule();
    setWindowTitle(QStringLiteral("Ashgrove Remote console"));

    m_console = new ConsoleWindow(m_session, m_state, m_dialogs, *this);
    m_consoleFrame = new ConsoleSubWindow;
    m_consoleFrame->setWidget(m_console);
    m_consoleFrame->setAttribute(Qt::WA_DeleteOnClose, false);
    m_mdi->addSubWindow(m_consoleFrame);
    // Set after adding: the area gives an added child the default buttons, close included.
    m_consoleFrame->setWindowFlags(
        Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
    // The console places its controls by hand; its size hint is what keeps the frame from shrinking to a title bar.
    m_consoleFrame->resize(m_consoleFrame->sizeHint());
    m_consoleFrame->show();
    // A first start has no console.ini yet: it is asked for, and without one nothing is connected.
    if (setup::setUpSettings(m_folder, m_dialogs, this))
        connectToServer();
    else
        m_connectionPanel->setText(tr("no server set up"));

    m_messTimer.start();
}

void MainWindow::reloadSchedule()
{
    core::loadSchedule(m_state);
}

UsersWindow* MainWindow::usersWindow() const
{
    return m_users;
}

ScheduleWindow* MainWindow::scheduleWindow() const
{
    return m_schedule;
}

void MainWindow::addReceivedBytes(qint64 count)
{
    // Shown once per turn of the event loop: a burst of replies redraws the panel once, not once a datagram.
    m_unshownBytes += count;
    if (m_bytesUpdateQueued)
        return;
    m_bytesUpdateQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_bytesUpdateQueued = false;
            m_bytesPanel->setText(QString::fromLatin1(
                core::counterAfter(m_bytesPanel->text().toLatin1(), std::exchange(m_unshownBytes, 0))));
        },
        Qt::QueuedConnection);
}

void MainWindow::connectToServer()
{
    reloadPassword();
    m_console->load();
}

void MainWindow::reloadPassword()
{
    // A password changed in console.ini takes effect for every request once a group is opened.
    QByteArray password = core::readIni("server", "Password", m_state.iniPath);
    password.replace(QByteArray(1, '\0'), QByteArray());
    m_state.serverAddr.password = password;
    m_session.setPassword(password);
}

void MainWindow::openPropertyGroup(const QString& group, const QString& iconKey)
{
    if (!m_props)
        m_props = new PropertyWindow(m_state, m_session, this);
    reloadPassword();
    m_props->setReadAllOnOpen(m_readGroupsOnOpen);
    m_props->openGroup(group, iconKey);
    keepOnScreenOnceShown(m_props);
}

void MainWindow::requestUserList()
{
    m_showUsersWhenAnswered = true;
    askForPlayerList();
}

void MainWindow::askForPlayerList()
{
    m_session.requestPlayerList(m_state.usersPath);
}

void MainWindow::playerListEnded(core::ServerSession::PlayerList outcome, const QString& reason)
{
    using PlayerList = core::ServerSession::PlayerList;
    const bool show = std::exchange(m_showUsersWhenAnswered, false);
    switch (outcome) {
    case PlayerList::NoAnswer:
        statusBar()->showMessage(tr("The server did not answer the player list request."), 10000);
        if (m_users)
            m_users->freshListArrived(false);
        return;
    case PlayerList::NoList:
        // Answered, yet nothing of it became a snapshot (a refused password): users.txt still holds an
        // older list, which must not be shown, or checked against, as the server's answer.
        statusBar()->showMessage(tr("The server's answer holds no player list."), 10000);
        if (m_users)
            m_users->freshListArrived(false);
        return;
    case PlayerList::NotSaved: {
        // The Users window reads users.txt, which holds an older list or none: a window opened now would show
        // that as the server's answer. One box for the cycle, opened once the cycle is over, so replies that
        // come in while it is shown cannot end the same cycle again and open a second one.
        const QString text = tr("The player list could not be saved to %1: %2.\nThe Users window shows only "
                                "what that file holds, so it does not show this answer; the answer is in the console.")
                                 .arg(m_state.usersPath, reason);
        QMetaObject::invokeMethod(
            this, [this, text] { m_dialogs.inform(this, kProgramTitle, text, Dialogs::Icon::Warning); },
            Qt::QueuedConnection);
        if (m_users)
            m_users->freshListArrived(false);
        return;
    }
    case PlayerList::Saved:
    case PlayerList::PartlySaved:
        break;
    }
    if (m_users) {
        // An open window shows the new answer; a kick waiting for it is checked against it, if it is whole.
        m_users->freshListArrived(true, outcome == PlayerList::Saved);
        if (show)
            bringBack(m_users);
        return;
    }
    if (!show)
        return;
    m_users = new UsersWindow(m_state, m_session, m_dialogs, this);
    m_users->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_users, &UsersWindow::freshListWanted, this, &MainWindow::askForPlayerList);
    m_users->load();
    m_users->show();
    keepOnScreenOnceShown(m_users);
}

MapsWindow* MainWindow::mapsWindow() const
{
    return m_maps;
}

void MainWindow::setReadGroupsOnOpen(bool on)
{
    m_readGroupsOnOpen = on;
}

void MainWindow::showMaps()
{
    if (m_maps) {
        bringBack(m_maps);
        m_maps->refresh();
        return;
    }
    m_maps = new MapsWindow(m_session.askedAnswers(), m_dialogs, this);
    // Another map may bring other commands and variables with it.
    connect(m_maps, &MapsWindow::mapChanged, this, &MainWindow::forgetCompletionNames);
    m_maps->setAttribute(Qt::WA_DeleteOnClose);
    m_maps->show();
    keepOnScreenOnceShown(m_maps);
    m_maps->refresh();
}

void MainWindow::openSchedule()
{
    if (m_schedule) {
        bringBack(m_schedule);
        return;
    }
    m_schedule = new ScheduleWindow(
        m_state, m_dialogs, [this] { reloadSchedule(); }, this);
    m_schedule->setAttribute(Qt::WA_DeleteOnClose);
    m_schedule->setPausedReason(m_pausedPanel->text());
    m_schedule->show();
    keepOnScreenOnceShown(m_schedule);
}

void MainWindow::keepOnScreenOnceShown(QWidget* window)
{
    // The window system places a new window and adds its frame during the next turns of the event loop.
    QTimer::singleShot(0, window, [window] { keepOnScreen(window); });
}

void MainWindow::openSettingsFile()
{
    const QString& file = m_state.iniPath;
    if (!QFileInfo::exists(file)) {
        if (setup::setUpSettings(m_folder, m_dialogs, this))
            connectToServer();
        return;
    }
    if (!m_dialogs.openInEditor(file)) {
        m_dialogs.inform(this, kProgramTitle,
            tr("No program to edit %1 could be started. Open it in a text editor.").arg(QDir::toNativeSeparators(file)),
            Dialogs::Icon::Warning);
        return;
    }
    statusBar()->showMessage(tr("The server and the console's look are read at start: start Quillmark again "
                                "after changing them."),
        15000);
}

void MainWindow::about()
{
    m_dialogs.inform(this, tr("About Quillmark"),
        tr("Quillmark %1\nA remote console for Quake III engine game servers.\nLicence: %2\n\n"
           "Files (console.ini, messages.txt, users.txt) are in:\n%3")
            .arg(QStringLiteral(QUILLMARK_VERSION), QStringLiteral("MIT"), QDir::toNativeSeparators(m_folder)),
        Dialogs::Icon::Information);
}

void MainWindow::messTick()
{
    const QList<QByteArray> requests = core::broadcastTick(
        m_state.secondTick, m_state.scheduleRows, core::scheduleHasContent(m_state.messPath), m_session.prefix());
    if (m_session.backgroundPaused()) {
        // Each would be one more wrong password: counted, and told once the server takes the password again,
        // rather than sent in a burst then.
        m_skippedBroadcasts += int(requests.size());
    } else {
        for (const QByteArray& request : requests)
            m_session.sendRequest(request, core::RequestPriority::Scheduled);
    }
    updateKeyIndicators();
}

void MainWindow::backgroundPausedChanged(bool paused)
{
    const QString reason = paused ? tr("Scheduled messages and background reads are paused: the server refuses "
                                       "the password. What you type is still sent.")
                                  : QString();
    m_pausedPanel->setText(reason);
    m_pausedPanel->setVisible(paused);
    if (m_schedule)
        m_schedule->setPausedReason(reason);
    if (paused)
        return;
    const int skipped = std::exchange(m_skippedBroadcasts, 0);
    if (skipped > 0) {
        const QString told = tr("%n scheduled message(s) skipped while the server refused the password.", "", skipped);
        statusBar()->showMessage(told, 15000);
        if (m_console)
            m_console->appendNote(told);
    }
}

void MainWindow::showRequestsWaiting()
{
    const int waiting = m_session.requestsWaiting();
    const bool long_ = m_session.waitOfLastMs() > kLongQueueMs;
    m_waitingPanel->setText(tr("%n request(s) waiting", "", waiting));
    m_waitingPanel->setVisible(long_ && waiting > 0);
}

QString MainWindow::panelText(int panel) const
{
    return (panel >= 1 && panel <= 5) ? m_panels[panel - 1]->text() : QString();
}

void MainWindow::withCompletionNames(std::function<void(const QList<QByteArray>&)> use)
{
    if (m_completion.known) {
        use(m_completion.names);
        return;
    }
    m_completion.waiting.append(std::move(use));
    if (m_completion.asking)
        return;
    m_completion.asking = true;
    // Both lists are asked in turn; the second's answer hands the names on. A server that gives neither
    // (a refused password) leaves them empty for this connection: Tab then does nothing.
    const int generation = m_completionGeneration;
    auto commands = std::make_shared<core::NameList>();
    m_session.ask(
        "cmdlist", [commands](const core::AskedAnswers::Answer& answer) { *commands = core::commandList(answer.text); },
        this, core::RequestPriority::Background);
    m_session.ask(
        "cvarlist",
        [this, commands, generation](const core::AskedAnswers::Answer& answer) {
            if (generation != m_completionGeneration)
                return;
            const core::NameList variables = core::variableList(answer.text);
            m_completion.asking = false;
            m_completion.known = answer.answered || commands->found;
            m_completion.names = commands->names + variables.names;
            const auto waiting = std::exchange(m_completion.waiting, {});
            for (const auto& use : waiting)
                use(m_completion.names);
        },
        this, core::RequestPriority::Background);
}

void MainWindow::forgetCompletionNames()
{
    ++m_completionGeneration;
    m_completion = {};
}

void MainWindow::updateKeyIndicators()
{
    m_panels[2]->setEnabled(ledOn("numlock"));
    m_panels[3]->setEnabled(ledOn("capslock"));
    m_panels[4]->setEnabled(m_insertMode);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // A key press travels from the focus widget up through its parents: count it once, where it starts.
        if (key->key() == Qt::Key_Insert && !key->isAutoRepeat() && watched == QApplication::focusWidget()) {
            m_insertMode = !m_insertMode;
            updateKeyIndicators();
        } else if (key->key() == Qt::Key_NumLock || key->key() == Qt::Key_CapsLock) {
            QTimer::singleShot(50, this, &MainWindow::updateKeyIndicators);
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing the frame ends the program together with the windows it owns.
    for (QWidget* owned : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (owned->isWindow())
            owned->close();
    event->accept();
}
