#include "workspace/Workspace.h"

#include <QCloseEvent>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "core/ColourCodes.h"
#include "core/ServerSession.h"
#include "core/Snapshot.h"
#include "core/TaskSchedule.h"
#include "core/TimedBans.h"
#include "maps/MapsWindow.h"
#include "rotation/RotationWindow.h"
#include "messages/ScheduleWindow.h"
#include "messages/TasksTab.h"
#include "players/BansWindow.h"
#include "players/UsersWindow.h"
#include "props/PropertyWindow.h"
#include "ui/WindowMemory.h"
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

Workspace::Workspace(core::ServerRuntime& runtime, Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), m_runtime(runtime), m_dialogs(dialogs, runtime.name()), m_titledName(runtime.name())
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
    buildConsole();

    core::ServerSession& session = m_runtime.session();
    connect(&session, &core::ServerSession::answerArrived, this, [this](const QByteArray& text) {
        // Once a group has been opened, every answer is offered to it; it takes only answers naming its variables.
        if (m_props && !m_props->groupName().isEmpty())
            m_props->showAnswerInTree(text);
    });
    connect(&m_runtime, &core::ServerRuntime::playerListEnded, this, &Workspace::playerListEnded);
    connect(&m_runtime, &core::ServerRuntime::statusMessage, this, &Workspace::statusMessage);
    connect(&m_runtime, &core::ServerRuntime::note, m_console, &ConsoleWindow::appendNote);
    connect(&m_runtime, &core::ServerRuntime::backgroundNote, m_console, &ConsoleWindow::appendBackgroundNote);
    connect(&m_runtime, &core::ServerRuntime::commandSent, this, [this](const QByteArray& command) {
        m_console->showSentCommand(command);
        if (m_bans)
            m_bans->refresh();
    });
    connect(&m_runtime, &core::ServerRuntime::pausedReasonChanged, this, [this](const QString& reason) {
        if (m_schedule)
            m_schedule->setPausedReason(reason);
    });
    connect(&m_runtime, &core::ServerRuntime::renamed, this, &Workspace::renamed);
}

Workspace::~Workspace()
{
    // Its windows are the frame's (they stand over it), but they go with the workspace: its tab closing, or
    // the frame. Where they stood is kept for the next time they open.
    for (QWidget* window : {static_cast<QWidget*>(m_props.data()), static_cast<QWidget*>(m_users.data()),
             static_cast<QWidget*>(m_maps.data()), static_cast<QWidget*>(m_schedule.data()),
             static_cast<QWidget*>(m_bans.data()), static_cast<QWidget*>(m_rotation.data())}) {
        if (window && window->isVisible())
            WindowMemory(m_runtime.programFolder()).remember(window);
        delete window;
    }
}

PropertyWindow* Workspace::propertyWindow() const
{
    return m_props;
}

UsersWindow* Workspace::usersWindow() const
{
    return m_users;
}

ScheduleWindow* Workspace::scheduleWindow() const
{
    return m_schedule;
}

MapsWindow* Workspace::mapsWindow() const
{
    return m_maps;
}

BansWindow* Workspace::bansWindow() const
{
    return m_bans;
}

RotationWindow* Workspace::rotationWindow() const
{
    return m_rotation;
}

QString Workspace::titled(const QString& text) const
{
    const QString name = m_runtime.name();
    return name.isEmpty() ? text : text + QStringLiteral(" \u2014 ") + name;
}

void Workspace::buildConsole()
{
    m_console = new ConsoleWindow(m_runtime.session(), m_runtime.state(), m_dialogs, *this);
    m_consoleTitle = m_console->windowTitle();
    m_console->setWindowTitle(titled(m_consoleTitle));
    m_console->setHistoryFile(core::programFile(m_runtime.programFolder(), core::kCommandHistoryFile));
    connect(m_console, &ConsoleWindow::commandEchoed, &m_runtime, &core::ServerRuntime::logCommand);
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
    // The look is console.ini's, whether or not a server is set up yet.
    m_console->load();
}

void Workspace::renamed()
{
    // Every window of the server takes the new name at once: the suffix the old one gave its title goes.
    const QString oldSuffix = m_titledName.isEmpty() ? QString() : QStringLiteral(" \u2014 ") + m_titledName;
    m_titledName = m_runtime.name();
    m_dialogs.setServerName(m_titledName);
    m_console->setWindowTitle(titled(m_consoleTitle));
    for (QWidget* window : {static_cast<QWidget*>(m_props.data()), static_cast<QWidget*>(m_users.data()),
             static_cast<QWidget*>(m_maps.data()), static_cast<QWidget*>(m_schedule.data()),
             static_cast<QWidget*>(m_bans.data()), static_cast<QWidget*>(m_rotation.data())}) {
        if (!window)
            continue;
        QString title = window->windowTitle();
        if (!oldSuffix.isEmpty() && title.endsWith(oldSuffix))
            title.chop(oldSuffix.size());
        window->setWindowTitle(titled(title));
    }
    if (m_users)
        m_users->setServerName(m_titledName);
}

void Workspace::openPropertyGroup(const QString& group, const QString& iconKey)
{
    if (!m_props) {
        m_props = new PropertyWindow(m_runtime.state(), m_runtime.session(), window());
        openAsToolWindow(m_props, window(), m_runtime.programFolder());
        connect(m_props, &PropertyWindow::groupRead, m_console, &ConsoleWindow::appendBackgroundNote);
    }
    // A password changed in console.ini takes effect for every request once a group is opened.
    m_runtime.rereadConsoleIniPassword();
    m_props->setReadAllOnOpen(m_readGroupsOnOpen);
    m_props->openGroup(group, iconKey);
    m_props->setWindowTitle(titled(m_props->windowTitle()));
    // Left partly off the screen last time: back inside it.
    QTimer::singleShot(0, m_props, [window = m_props.data()] { keepOnScreen(window); });
}

void Workspace::requestUserList()
{
    m_runtime.requestPlayerList(true);
}

void Workspace::playerListEnded(core::ServerSession::PlayerList outcome, const QString& reason, bool forAdmin)
{
    using PlayerList = core::ServerSession::PlayerList;
    const bool show = forAdmin;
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
        // that as the server's answer. One box for the cycle, opened after the answer is handed on, so replies
        // that come in while it is shown cannot end the same cycle again and open a second one.
        // The list the window asked for itself (a kick's check) never went to the console.
        const QString text = (show ? tr("The player list could not be saved to %1: %2.\nThe Users window shows only "
                                        "what that file holds, so it does not show this answer; the answer is in "
                                        "the console.")
                                   : tr("The player list could not be saved to %1: %2.\nThe Users window shows "
                                        "only what that file holds, so it does not show this answer."))
                                 .arg(m_runtime.state().usersPath, reason);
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
    m_users = new UsersWindow(m_runtime.state(), m_runtime.session(), m_dialogs, window());
    m_users->setAttribute(Qt::WA_DeleteOnClose);
    m_users->setWindowTitle(titled(m_users->windowTitle()));
    m_users->setServerName(m_runtime.name());
    // The window's own look at the list (a kick's check, the list after a kick): its table is for the window.
    connect(m_users, &UsersWindow::freshListWanted, this, [this] { m_runtime.requestPlayerList(false); });
    connect(m_users, &UsersWindow::refreshWanted, this, &Workspace::requestUserList);
    connect(m_users, &UsersWindow::commandSent, m_console, &ConsoleWindow::showSentCommand);
    connect(m_users, &UsersWindow::banAdded, this, [this] {
        if (m_bans)
            m_bans->refresh();
    });
    // A ban is kept with its end and reason, so that the program lifts it in time, window or not.
    if (core::TimedBans* timedBans = m_runtime.timedBans())
        m_users->setBanSender([this, timedBans](const QByteArray& address, const QByteArray& name,
                                  const core::BanTerms& terms, QString* why) {
            return timedBans->ban(m_runtime, address, name, terms, why);
        });
    m_users->load();
    openAsToolWindow(m_users, window(), m_runtime.programFolder());
    m_users->show();
}

void Workspace::showMaps()
{
    if (m_maps) {
        bringBack(m_maps);
        m_maps->refresh();
        return;
    }
    m_maps = new MapsWindow(m_runtime.session().askedAnswers(), m_dialogs, window());
    // Another map may bring other commands and variables with it.
    connect(m_maps, &MapsWindow::mapChanged, &m_runtime, &core::ServerRuntime::forgetCompletionNames);
    connect(m_maps, &MapsWindow::mapsListed, m_console, &ConsoleWindow::appendBackgroundNote);
    m_maps->setAttribute(Qt::WA_DeleteOnClose);
    m_maps->setWindowTitle(titled(m_maps->windowTitle()));
    openAsToolWindow(m_maps, window(), m_runtime.programFolder());
    m_maps->show();
    m_maps->refresh();
}

void Workspace::showRotation()
{
    if (m_rotation) {
        bringBack(m_rotation);
        m_rotation->refresh();
        return;
    }
    m_rotation = new RotationWindow(m_runtime.session(), m_dialogs, window());
    connect(m_rotation, &RotationWindow::chainListed, m_console, &ConsoleWindow::appendBackgroundNote);
    connect(m_rotation, &RotationWindow::commandSent, m_console, &ConsoleWindow::showSentCommand);
    m_rotation->setAttribute(Qt::WA_DeleteOnClose);
    m_rotation->setWindowTitle(titled(m_rotation->windowTitle()));
    openAsToolWindow(m_rotation, window(), m_runtime.programFolder());
    m_rotation->show();
    m_rotation->refresh();
}

void Workspace::saveSnapshot()
{
    if (m_snapshotReader && m_snapshotReader->reading())
        return;
    if (!m_snapshotReader) {
        m_snapshotReader = new core::VariablesReader(m_runtime.session(), this);
        connect(m_snapshotReader, &core::VariablesReader::variablesRead, this,
            [this](bool ok, const QString& why, const QList<core::ServerVariable>& variables) {
                if (!ok) {
                    m_console->appendBackgroundNote(tr("snapshot not saved: %1").arg(why));
                    emit statusMessage(tr("Snapshot not saved: %1").arg(why), 10000);
                    return;
                }
                const QDateTime now = QDateTime::currentDateTimeUtc();
                QByteArray map;
                for (const core::ServerVariable& variable : variables)
                    if (variable.name.compare("mapname", Qt::CaseInsensitive) == 0)
                        map = variable.value;
                QByteArray server = core::toBytes(m_runtime.shownName());
                if (!m_runtime.name().isEmpty())
                    server += " (" + core::toBytes(m_runtime.serverKey()) + ')';
                QString file;
                QString error;
                const bool saved = core::saveSnapshot(m_runtime.programFolder(), section(), now,
                    core::snapshotText({server, now, map}, variables), &file, &error);
                const QString text = saved ? tr("snapshot of %1 variables saved in %2")
                                                 .arg(variables.size())
                                                 .arg(QDir::toNativeSeparators(file))
                                           : tr("snapshot not saved: %1").arg(error);
                m_console->appendBackgroundNote(text);
                emit statusMessage(text, 10000);
            });
    }
    m_console->appendBackgroundNote(tr("reading every variable for a snapshot..."));
    m_snapshotReader->read(true);
}

void Workspace::showBans()
{
    if (m_bans) {
        bringBack(m_bans);
        m_bans->refresh();
        return;
    }
    m_bans = new BansWindow(m_runtime.session(), m_dialogs, window());
    m_bans->setTimedBans(m_runtime.timedBans(), [this] { return m_runtime.serverKey(); });
    connect(m_bans, &BansWindow::listRead, m_console, &ConsoleWindow::appendBackgroundNote);
    connect(m_bans, &BansWindow::commandSent, m_console, &ConsoleWindow::showSentCommand);
    m_bans->setAttribute(Qt::WA_DeleteOnClose);
    m_bans->setWindowTitle(titled(m_bans->windowTitle()));
    openAsToolWindow(m_bans, window(), m_runtime.programFolder());
    m_bans->show();
    m_bans->refresh();
}

void Workspace::openSchedule()
{
    if (m_schedule) {
        bringBack(m_schedule);
        return;
    }
    core::ServerRuntime* runtime = &m_runtime;
    m_schedule = new ScheduleWindow(
        m_runtime.state(), m_dialogs, [runtime] { runtime->reloadSchedule(); },
        [runtime](const QByteArray& message) { return runtime->broadcastNow(message); }, window());
    m_schedule->setAttribute(Qt::WA_DeleteOnClose);
    m_schedule->setWindowTitle(titled(m_schedule->windowTitle()));
    m_schedule->setPausedReason(m_runtime.pausedReason());
    // The server's scheduled commands, beside its messages.
    m_schedule->addPage(new TasksTab(m_runtime.tasks(), m_dialogs), tr("&Tasks"));
    openAsToolWindow(m_schedule, window(), m_runtime.programFolder());
    m_schedule->show();
}

void Workspace::withCompletionNames(std::function<void(const QList<QByteArray>&)> use)
{
    m_runtime.withCompletionNames(std::move(use));
}

QString Workspace::serverDescription() const
{
    if (!m_runtime.serverSetUp())
        return m_runtime.shownName();
    const QString name = m_runtime.name();
    return name.isEmpty() ? m_runtime.serverKey() : tr("%1 (%2)").arg(name, m_runtime.serverKey());
}

QString Workspace::passwordPlace() const
{
    const QString folder = m_runtime.programFolder();
    if (m_runtime.setInConsoleIni())
        return tr("the [server] section of %1").arg(QDir::toNativeSeparators(core::programFile(folder, core::kIniFile)));
    if (m_runtime.entry().password)
        return QDir::toNativeSeparators(core::programFile(folder, core::kServersFile));
    return tr("the desktop's keyring");
}

void Workspace::forgetCompletionNames()
{
    m_runtime.forgetCompletionNames();
}
