#include "workspace/Workspace.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QVBoxLayout>
#include <QCloseEvent>

#include <memory>
#include <utility>

#include "core/Broadcast.h"
#include "core/ColourCodes.h"
#include "core/Ini.h"
#include "core/MessageStore.h"
#include "core/Players.h"
#include "core/ServerLists.h"
#include "maps/MapsWindow.h"
#include "messages/ScheduleWindow.h"
#include "players/BansWindow.h"
#include "players/UsersWindow.h"
#include "props/PropertyWindow.h"
#include "setup/FirstStart.h"
#include "ui/Dialogs.h"
#include "ui/WindowPlacement.h"

namespace {

// The console lives as long as its workspace: it shows the conversation and no menu brings it back, so its
// frame refuses to close on its own (minimise, restore and maximise stay).
class ConsoleSubWindow : public QMdiSubWindow {
public:
    using QMdiSubWindow::QMdiSubWindow;

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

Workspace::Workspace(core::SharedState& state, const QString& programFolder, Dialogs& dialogs,
    const QString& serverName, QWidget* parent)
    : QWidget(parent), m_state(state), m_folder(programFolder), m_serverName(serverName),
      m_namedDialogs(dialogs, serverName), m_dialogs(m_namedDialogs), m_session(this)
{
    setObjectName(QStringLiteral("workspace"));
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdi"));
    m_mdi->setBackground(palette().brush(QPalette::Dark));
    // The console keeps its size: in a smaller area the rest of it is scrolled to, never cut off.
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_mdi);

    m_messTimer.setObjectName(QStringLiteral("MessTimer"));
    m_messTimer.setInterval(1000);
    connect(&m_messTimer, &QTimer::timeout, this, &Workspace::messTick);
    // Every window of the workspace observes its one conversation with the server; the workspace hands
    // answers on to the property browser and the Users window.
    connect(&m_session, &core::ServerSession::answerArrived, this, [this](const QByteArray& text) {
        // Once a group has been opened, every answer is offered to it; it takes only answers naming its variables.
        if (m_props && !m_props->groupName().isEmpty())
            m_props->showAnswerInTree(text);
    });
    connect(&m_session, &core::ServerSession::playerListEnded, this, &Workspace::playerListEnded);
    connect(&m_session, &core::ServerSession::playerListAnswer, this, [this](const QByteArray& text) {
        if (const std::optional<core::SeenPlayers> seen = core::statusTablePlayers(text))
            emit playersSeen(seen->players, seen->whole);
    });
    m_historyPoll.setObjectName(QStringLiteral("historyPoll"));
    connect(&m_historyPoll, &QTimer::timeout, this, &Workspace::pollForHistory);
    connect(&m_session, &core::ServerSession::backgroundPausedChanged, this, &Workspace::backgroundPausedChanged);
}

Workspace::~Workspace()
{
    // Its windows are the frame's (they stand over it), but they go with the workspace: its tab closing, or
    // the frame.
    for (QWidget* window : {static_cast<QWidget*>(m_props.data()), static_cast<QWidget*>(m_users.data()),
             static_cast<QWidget*>(m_maps.data()), static_cast<QWidget*>(m_schedule.data()),
             static_cast<QWidget*>(m_bans.data())})
        delete window;
}

QString Workspace::titled(const QString& text) const
{
    return m_serverName.isEmpty() ? text : text + QStringLiteral(" \u2014 ") + m_serverName;
}

void Workspace::load()
{
    m_state.secondTick = 1;
    reloadSchedule();

    m_console = new ConsoleWindow(m_session, m_state, m_dialogs, *this);
    m_console->setWindowTitle(titled(m_console->windowTitle()));
    m_console->setHistoryFile(core::programFile(m_folder, core::kCommandHistoryFile));
    connect(m_console, &ConsoleWindow::commandEchoed, this, [this](const QByteArray& command) {
        if (m_transcript)
            m_transcript->addCommand(command);
    });
    m_consoleFrame = new ConsoleSubWindow;
    m_consoleFrame->setWidget(m_console);
    m_consoleFrame->setAttribute(Qt::WA_DeleteOnClose, false);
    m_mdi->addSubWindow(m_consoleFrame);
    // Set after adding: the area gives an added child the default buttons, close included.
    m_consoleFrame->setWindowFlags(
        Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
    // The console places its controls by hand; its size hint is what keeps the frame from shrinking to a title bar.
    m_consoleFrame->resize(m_consoleFrame->sizeHint());
    // At the area's top left, as the admin always finds it. Left to the area, it would be placed now, while
    // the area is still small (the frame is not shown yet): off to the left, with a scroll bar to reach it.
    m_consoleFrame->move(0, 0);
    m_consoleFrame->show();
    // A first start has no console.ini yet: it is asked for, and without one nothing is connected. One that names
    // no server connects nothing either; what is wrong with it is told once the frame is on screen.
    const QString settingsProblem
        = m_entry ? QString() : setup::settingsFileProblem(core::programFile(m_folder, core::kIniFile));
    if (!settingsProblem.isEmpty())
        m_console->postBox(settingsProblem, Dialogs::Icon::Warning);
    else if (m_entry || setup::setUpSettings(m_folder, m_dialogs, window()))
        connectToServer();

    m_messTimer.start();
}

void Workspace::reloadSchedule()
{
    core::loadSchedule(m_state);
}

UsersWindow* Workspace::usersWindow() const
{
    return m_users;
}

ScheduleWindow* Workspace::scheduleWindow() const
{
    return m_schedule;
}

void Workspace::connectToServer()
{
    m_serverSetUp = true;
    reloadPassword();
    if (m_entry) {
        m_state.serverAddr.host = m_entry->host;
        m_state.serverAddr.port = m_entry->port;
        m_console->setAddressGiven();
    }
    m_console->load();
}

void Workspace::setServer(const core::ServerEntry& entry, const QByteArray& password)
{
    m_entry = entry;
    m_entryPassword = password;
    m_section = entry.section;
}

void Workspace::keepTranscript(const QByteArray& section)
{
    m_transcript = std::make_unique<core::TranscriptLog>(core::transcriptFolder(m_folder, section));
    connect(m_transcript.get(), &core::TranscriptLog::writeFailed, this, [this](const QString& reason) {
        // Told once in the status bar: the console works on without its log.
        if (!std::exchange(m_transcriptFailureTold, true))
            emit statusMessage(tr("The console's log could not be written: %1").arg(reason), 15000);
    });
    connect(&m_session, &core::ServerSession::datagramArrived, m_transcript.get(),
        [this](const QByteArray&, const QByteArray& text) {
            if (!text.isEmpty())
                m_transcript->queueText(text);
        });
}

void Workspace::reloadPassword()
{
    if (m_entry) {
        m_state.serverAddr.password = m_entryPassword;
        m_session.setPassword(m_entryPassword);
        return;
    }
    // A password changed in console.ini takes effect for every request once a group is opened.
    QByteArray password = core::readIni("server", "Password", m_state.iniPath);
    password.replace(QByteArray(1, '\0'), QByteArray());
    m_state.serverAddr.password = password;
    m_session.setPassword(password);
}

void Workspace::openPropertyGroup(const QString& group, const QString& iconKey)
{
    if (!m_props) {
        m_props = new PropertyWindow(m_state, m_session, window());
        connect(m_props, &PropertyWindow::groupRead, m_console, &ConsoleWindow::appendBackgroundNote);
    }
    reloadPassword();
    m_props->setReadAllOnOpen(m_readGroupsOnOpen);
    m_props->openGroup(group, iconKey);
    m_props->setWindowTitle(titled(m_props->windowTitle()));
    keepOnScreenOnceShown(m_props);
}

void Workspace::requestUserList()
{
    m_showUsersWhenAnswered = true;
    m_session.requestPlayerList(m_state.usersPath);
}

void Workspace::askForPlayerList()
{
    // The window's own look at the list (a kick's check, the list after a kick): its table is for the
    // window, not the console.
    m_session.requestPlayerList(
        m_state.usersPath, core::RequestPriority::Admin, core::AskedAnswers::Audience::AskerOnly);
}

void Workspace::playerListEnded(core::ServerSession::PlayerList outcome, const QString& reason)
{
    using PlayerList = core::ServerSession::PlayerList;
    const bool show = std::exchange(m_showUsersWhenAnswered, false);
    switch (outcome) {
    case PlayerList::NoAnswer:
        emit statusMessage(tr("The server did not answer the player list request."), 10000);
        if (m_users)
            m_users->freshListArrived(false);
        return;
    case PlayerList::NoList:
        // Answered, yet nothing of it became a snapshot (a refused password): users.txt still holds an
        // older list, which must not be shown, or checked against, as the server's answer.
        emit statusMessage(tr("The server's answer holds no player list."), 10000);
        if (m_users)
            m_users->freshListArrived(false);
        return;
    case PlayerList::NotSaved: {
        // The Users window reads users.txt, which holds an older list or none: a window opened now would show
        // that as the server's answer. One box for the cycle, opened once the cycle is over, so replies that
        // come in while it is shown cannot end the same cycle again and open a second one.
        // The list the window asked for itself (a kick's check) never went to the console.
        const QString text = (show ? tr("The player list could not be saved to %1: %2.\nThe Users window shows only "
                                        "what that file holds, so it does not show this answer; the answer is in "
                                        "the console.")
                                   : tr("The player list could not be saved to %1: %2.\nThe Users window shows "
                                        "only what that file holds, so it does not show this answer."))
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
    if (!show)
        m_console->appendBackgroundNote(tr("read the player list for the Users window"));
    if (m_users) {
        // An open window shows the new answer; a kick waiting for it is checked against it, if it is whole.
        m_users->freshListArrived(true, outcome == PlayerList::Saved);
        if (show)
            bringBack(m_users);
        return;
    }
    if (!show)
        return;
    m_users = new UsersWindow(m_state, m_session, m_dialogs, window());
    m_users->setAttribute(Qt::WA_DeleteOnClose);
    m_users->setWindowTitle(titled(m_users->windowTitle()));
    m_users->setServerName(m_serverName);
    connect(m_users, &UsersWindow::freshListWanted, this, &Workspace::askForPlayerList);
    connect(m_users, &UsersWindow::refreshWanted, this, &Workspace::requestUserList);
    connect(m_users, &UsersWindow::commandSent, m_console, &ConsoleWindow::showSentCommand);
    connect(m_users, &UsersWindow::banAdded, this, [this] {
        if (m_bans)
            m_bans->refresh();
    });
    m_users->load();
    m_users->show();
    keepOnScreenOnceShown(m_users);
}

MapsWindow* Workspace::mapsWindow() const
{
    return m_maps;
}

void Workspace::showMaps()
{
    if (m_maps) {
        bringBack(m_maps);
        m_maps->refresh();
        return;
    }
    m_maps = new MapsWindow(m_session.askedAnswers(), m_dialogs, window());
    // Another map may bring other commands and variables with it.
    connect(m_maps, &MapsWindow::mapChanged, this, &Workspace::forgetCompletionNames);
    connect(m_maps, &MapsWindow::mapsListed, m_console, &ConsoleWindow::appendBackgroundNote);
    m_maps->setAttribute(Qt::WA_DeleteOnClose);
    m_maps->setWindowTitle(titled(m_maps->windowTitle()));
    m_maps->show();
    keepOnScreenOnceShown(m_maps);
    m_maps->refresh();
}

BansWindow* Workspace::bansWindow() const
{
    return m_bans;
}

void Workspace::showBans()
{
    if (m_bans) {
        bringBack(m_bans);
        m_bans->refresh();
        return;
    }
    m_bans = new BansWindow(m_session, m_dialogs, window());
    connect(m_bans, &BansWindow::listRead, m_console, &ConsoleWindow::appendBackgroundNote);
    connect(m_bans, &BansWindow::commandSent, m_console, &ConsoleWindow::showSentCommand);
    m_bans->setAttribute(Qt::WA_DeleteOnClose);
    m_bans->setWindowTitle(titled(m_bans->windowTitle()));
    m_bans->show();
    keepOnScreenOnceShown(m_bans);
    m_bans->refresh();
}

void Workspace::openSchedule()
{
    if (m_schedule) {
        bringBack(m_schedule);
        return;
    }
    m_schedule = new ScheduleWindow(
        m_state, m_dialogs, [this] { reloadSchedule(); },
        [this](const QByteArray& message) { return broadcastNow(message); }, window());
    m_schedule->setAttribute(Qt::WA_DeleteOnClose);
    m_schedule->setWindowTitle(titled(m_schedule->windowTitle()));
    m_schedule->setPausedReason(m_pausedReason);
    m_schedule->show();
    keepOnScreenOnceShown(m_schedule);
}

void Workspace::keepOnScreenOnceShown(QWidget* window)
{
    // The window system places a new window and adds its frame during the next turns of the event loop.
    QTimer::singleShot(0, window, [window] { keepOnScreen(window); });
}

void Workspace::messTick()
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
}

bool Workspace::broadcastNow(const QByteArray& message)
{
    // The very request the timer sends for the row, asked for by the admin: it goes ahead of the schedule.
    return m_session.sendRequest(core::sayRequest(m_session.prefix(), message), core::RequestPriority::Admin);
}

void Workspace::backgroundPausedChanged(bool paused)
{
    m_pausedReason = paused ? tr("Scheduled messages and background reads are paused: the server refuses "
                                 "the password. What you type is still sent.")
                            : QString();
    if (m_schedule)
        m_schedule->setPausedReason(m_pausedReason);
    emit pausedReasonChanged(m_pausedReason);
    if (paused)
        return;
    const int skipped = std::exchange(m_skippedBroadcasts, 0);
    if (skipped > 0) {
        const QString told = tr("%n scheduled message(s) skipped while the server refused the password.", "", skipped);
        emit statusMessage(told, 15000);
        if (m_console)
            m_console->appendNote(told);
    }
}

void Workspace::banAddress(const QByteArray& address, const QByteArray& name)
{
    const QString server = m_serverName.isEmpty() ? serverKey() : m_serverName;
    const QString question = tr("Ban the address %1 (seen as %2) on %3?\nA player on the server from that address "
                                "now stays until kicked.")
                                 .arg(core::toText(address), core::toText(core::stripColourCodes(name)), server);
    if (!m_dialogs.askYesNo(window(), QStringLiteral("Warning"), question, Dialogs::Icon::Critical))
        return;
    const QByteArray command = core::banAddressCommand(address);
    if (!m_session.send(command))
        return;
    m_console->showSentCommand(command);
    if (m_bans)
        m_bans->refresh();
}

QString Workspace::serverKey() const
{
    return core::toText(m_state.serverAddr.host) + QLatin1Char(':') + QString::number(m_state.serverAddr.port);
}

void Workspace::setHistoryPollSeconds(int seconds)
{
    if (seconds <= 0) {
        m_historyPoll.stop();
        return;
    }
    if (m_historyPoll.isActive() && m_historyPoll.interval() == seconds * 1000)
        return;
    m_historyPoll.start(seconds * 1000);
}

void Workspace::pollForHistory()
{
    // Without a password every ask would be refused, and each refusal uses up the server's allowance; while
    // it refuses the one given, background asks wait anyway. One ask at a time: a slow server is not flooded.
    if (m_state.serverAddr.password.isEmpty() || m_session.backgroundPaused() || m_historyAskOut)
        return;
    // Harmless (it only reads), for the history only: the admin did not ask, so the console does not show it.
    m_historyAskOut = true;
    const bool asked = m_session.ask(
        "status",
        [this](const core::AskedAnswers::Answer& answer) {
            m_historyAskOut = false;
            if (const std::optional<core::SeenPlayers> seen = core::statusTablePlayers(answer.text))
                emit playersSeen(seen->players, seen->whole);
        },
        this, core::RequestPriority::Background, core::AskedAnswers::Audience::AskerOnly);
    if (!asked)
        m_historyAskOut = false;
}

void Workspace::withCompletionNames(std::function<void(const QList<QByteArray>&)> use)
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
    // Some 350 lines the admin never asked to read: they go to completion only, with one line saying so.
    m_session.ask(
        "cmdlist", [commands](const core::AskedAnswers::Answer& answer) { *commands = core::commandList(answer.text); },
        this, core::RequestPriority::Background, core::AskedAnswers::Audience::AskerOnly);
    m_session.ask(
        "cvarlist",
        [this, commands, generation](const core::AskedAnswers::Answer& answer) {
            if (generation != m_completionGeneration)
                return;
            const core::NameList variables = core::variableList(answer.text);
            m_completion.asking = false;
            m_completion.known = answer.answered || commands->found;
            m_completion.names = commands->names + variables.names;
            if (m_completion.known)
                m_console->appendBackgroundNote(tr("fetched %1 commands and %2 variables for completion")
                                                    .arg(commands->names.size())
                                                    .arg(variables.names.size()));
            const auto waiting = std::exchange(m_completion.waiting, {});
            for (const auto& use : waiting)
                use(m_completion.names);
        },
        this, core::RequestPriority::Background, core::AskedAnswers::Audience::AskerOnly);
}

void Workspace::forgetCompletionNames()
{
    ++m_completionGeneration;
    m_completion = {};
}
