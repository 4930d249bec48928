/*
 * Decides whether the program keeps running behind a tray icon once its window closes, and holds
 * the tray icon's menu and the "When the window is closed" submenu built on the frame. The choice
 * lives in desktop.ini in the directory's folder: it is read once at construction and the whole
 * file is rewritten on each change. keepRunningOnClose answers true only when the directory still
 * has running work, a tray exists and the choice is KeepRunning; it then turns off quitting on the
 * last window until openWindow turns it back on. quit marks the program as ending, so no later
 * close returns to the tray, and emits quitRequested.
 */
#include "shell/TrayKeeper.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "core/Autostart.h"
#include "core/Ini.h"
#include "core/ServerDirectory.h"
#include "core/SharedState.h"
#include "core/TextFile.h"
#include "setup/FirstStart.h"
#include "ui/Dialogs.h"

namespace {

const QString kDesktopSettingsFile = QStringLiteral("desktop.ini");

// The words stored in desktop.ini; readSettings maps them back, with anything it does not know
// read as Ask.
QByteArray choiceText(TrayKeeper::WhenClosed choice)
{
    switch (choice) {
    case TrayKeeper::WhenClosed::KeepRunning:
        return "tray";
    case TrayKeeper::WhenClosed::Quit:
        return "quit";
    case TrayKeeper::WhenClosed::Ask:
        break;
    }
    return "ask";
}

// An invalid time gives an empty text, so dueNext shows that work by its description alone.
QString whenText(const QDateTime& next)
{
    if (!next.isValid())
        return QString();
    const QDateTime local = next.toLocalTime();
    const QLocale locale;
    // Today's by the time alone; later ones with their day.
    if (local.date() == QDate::currentDate())
        return locale.toString(local.time(), QLocale::ShortFormat);
    return locale.toString(local, QLocale::ShortFormat);
}

} // namespace

// m_trayAvailable is a function, so whether a tray exists is checked at each close rather than
// once at start.
TrayKeeper::TrayKeeper(QWidget& frame, core::ServerDirectory& directory, Dialogs& dialogs, QObject* parent)
    : QObject(parent), m_frame(frame), m_directory(directory), m_dialogs(dialogs),
      m_trayAvailable([] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
    // The tray menu has no parent, so the destructor deletes it.
    m_trayMenu = new QMenu;
    m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
    m_open = new QAction(tr("&Open Quillmark"), this);
    m_open->setObjectName(QStringLiteral("trayOpen"));
    connect(m_open, &QAction::triggered, this, &TrayKeeper::openWindow);
    m_pause = new QAction(tr("&Pause all schedules"), this);
    m_pause->setObjectName(QStringLiteral("trayPause"));
    m_pause->setCheckable(true);
    connect(m_pause, &QAction::toggled, this, [this](bool paused) { m_directory.setSchedulesPaused(paused); });
    m_quit = new QAction(tr("&Quit"), this);
    m_quit->setObjectName(QStringLiteral("trayQuit"));
    connect(m_quit, &QAction::triggered, this, &TrayKeeper::quit);
    // What is due is read as the menu opens, never held stale.
    connect(m_trayMenu, &QMenu::aboutToShow, this, &TrayKeeper::fillTrayMenu);
    fillTrayMenu();

    m_tray = new QSystemTrayIcon(setup::programIcon(), this);
    m_tray->setObjectName(QStringLiteral("trayIcon"));
    m_tray->setToolTip(QStringLiteral("Quillmark"));
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            openWindow();
    });

    // Parented to the frame, so the frame owns this submenu.
    m_settingsMenu = new QMenu(tr("When the window is &closed"), &m_frame);
    m_settingsMenu->setObjectName(QStringLiteral("whenClosedMenu"));
    m_choiceGroup = new QActionGroup(this);
    const auto addChoice = [this](const QString& text, const char* name, WhenClosed choice) {
        QAction* action = m_settingsMenu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(true);
        m_choiceGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, choice] { setWhenClosed(choice); });
        return action;
    };
    m_askChoice = addChoice(tr("&Ask whether to keep running"), "closeAsk", WhenClosed::Ask);
    m_keepChoice = addChoice(tr("&Keep running in the system tray"), "closeKeep", WhenClosed::KeepRunning);
    m_quitChoice = addChoice(tr("&Quit"), "closeQuit", WhenClosed::Quit);
    m_settingsMenu->addSeparator();
    m_autostart = m_settingsMenu->addAction(tr("&Start with the desktop session"));
    m_autostart->setObjectName(QStringLiteral("autostart"));
    m_autostart->setCheckable(true);
    connect(m_settingsMenu, &QMenu::aboutToShow, this, [this] {
        // Another program (the desktop's settings) may have changed it meanwhile.
        const QSignalBlocker blocker(m_autostart);
        m_autostart->setChecked(core::autostartEnabled());
    });
    // Checked before toggled is connected, so the starting state never calls setAutostart.
    m_autostart->setChecked(core::autostartEnabled());
    connect(m_autostart, &QAction::toggled, this, &TrayKeeper::setAutostart);

    readSettings();
}

TrayKeeper::~TrayKeeper()
{
    delete m_trayMenu;
}

QString TrayKeeper::settingsPath() const
{
    return core::programFile(m_directory.folder(), kDesktopSettingsFile);
}

void TrayKeeper::readSettings()
{
    const QByteArray choice = core::readIni("desktop", "WhenClosed", settingsPath()).trimmed().toLower();
    // For example " Tray " becomes "tray" and KeepRunning; a missing key or an unknown word gives
    // Ask.
    m_whenClosed = choice == "tray" ? WhenClosed::KeepRunning : choice == "quit" ? WhenClosed::Quit : WhenClosed::Ask;
    showChoice();
}

void TrayKeeper::showChoice()
{
    m_askChoice->setChecked(m_whenClosed == WhenClosed::Ask);
    m_keepChoice->setChecked(m_whenClosed == WhenClosed::KeepRunning);
    m_quitChoice->setChecked(m_whenClosed == WhenClosed::Quit);
}

void TrayKeeper::setWhenClosed(WhenClosed choice)
{
    // Set before the file is written, so the choice holds for this run even if writing fails.
    m_whenClosed = choice;
    showChoice();
    QString error;
    // The file holds only this one key, so rewriting it whole loses nothing.
    if (!core::replaceFile(settingsPath(), "[desktop]\nWhenClosed=" + choiceText(choice) + "\n", &error))
        m_dialogs.inform(&m_frame, kProgramTitle,
            tr("The choice is kept for this run only: %1 could not be written (%2).")
                .arg(QDir::toNativeSeparators(settingsPath()), error),
            Dialogs::Icon::Warning);
}

void TrayKeeper::setAutostart(bool enabled)
{
    QString error;
    if (core::setAutostart(enabled, QCoreApplication::applicationFilePath(), &error))
        return;
    m_dialogs.inform(&m_frame, kProgramTitle,
        enabled ? tr("Quillmark cannot start with the desktop session: %1").arg(error)
                : tr("The entry that starts Quillmark with the desktop session could not be removed: %1").arg(error),
        Dialogs::Icon::Warning);
    // After a failure the check goes back to what the desktop really has; it is blocked so this
    // does not call setAutostart again.
    const QSignalBlocker blocker(m_autostart);
    m_autostart->setChecked(core::autostartEnabled());
}

QStringList TrayKeeper::dueNext() const
{
    QStringList lines;
    for (const core::RunningWork& work : m_directory.runningWork()) {
        // Checked before appending, so there are never more than kDueShown lines, in the
        // directory's order.
        if (lines.size() == kDueShown)
            break;
        const QString when = whenText(work.next);
        lines.append(when.isEmpty() ? work.what : when + QStringLiteral("  ") + work.what);
    }
    return lines;
}

QString TrayKeeper::runningText() const
{
    QStringList lines;
    for (const QString& line : dueNext())
        lines.append(QStringLiteral("- ") + line);
    return lines.join(QLatin1Char('\n'));
}

void TrayKeeper::fillTrayMenu()
{
    m_trayMenu->clear();
    // clear only removes actions owned by another object, so the due lines, owned by this object,
    // are deleted here; otherwise they would pile up with each opening. m_open, m_pause and m_quit
    // are kept and added again.
    qDeleteAll(m_dueActions);
    m_dueActions.clear();
    m_trayMenu->addAction(m_open);
    m_trayMenu->addSeparator();
    const QStringList due = dueNext();
    if (due.isEmpty()) {
        m_dueActions.append(new QAction(tr("Nothing is due"), this));
    } else {
        for (const QString& line : due)
            m_dueActions.append(new QAction(line, this));
    }
    for (QAction* action : std::as_const(m_dueActions)) {
        action->setObjectName(QStringLiteral("trayDue"));
        // The due lines only inform and cannot be chosen.
        action->setEnabled(false);
        m_trayMenu->addAction(action);
    }
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(m_pause);
    m_trayMenu->addAction(m_quit);
}

bool TrayKeeper::keepRunningOnClose()
{
    // After quit, a close always ends the program.
    if (m_quitting)
        return false;
    const QString running = runningText();
    // With nothing running, the window closes and the program ends as usual.
    if (running.isEmpty())
        return false;
    if (!m_trayAvailable()) {
        // Nowhere to keep running: it ends as it always has, but not without saying what ends with it.
        m_dialogs.inform(&m_frame, kProgramTitle,
            tr("Quillmark ends, and with it:\n%1\n\nThe desktop has no system tray to keep it running in.").arg(running),
            Dialogs::Icon::Information);
        return false;
    }
    if (m_whenClosed == WhenClosed::Ask) {
        const bool keep = m_dialogs.askYesNo(&m_frame, kProgramTitle,
            tr("Keep Quillmark running in the system tray?\n\nStill to do:\n%1\n\nYes: the window closes and this "
               "goes on; the tray icon opens the window again or quits. No: Quillmark ends, and this with it.\n"
               "The answer is remembered (Server > When the window is closed).")
                .arg(running),
            Dialogs::Icon::Question);
        // The answer is stored and written, so the question is asked once and not again until the
        // submenu changes the choice.
        setWhenClosed(keep ? WhenClosed::KeepRunning : WhenClosed::Quit);
    }
    if (m_whenClosed != WhenClosed::KeepRunning)
        return false;
    m_inTray = true;
    // The window is hidden, not closed: the program must not end with it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_tray->show();
    // std::exchange makes the balloon appear at most once a run, and only where the platform
    // supports such messages.
    if (!std::exchange(m_trayMessageShown, true) && QSystemTrayIcon::supportsMessages())
        m_tray->showMessage(QStringLiteral("Quillmark"), tr("Quillmark keeps running here."),
            QSystemTrayIcon::Information, 5000);
    return true;
}

void TrayKeeper::openWindow()
{
    m_inTray = false;
    m_tray->hide();
    // The window is back, so closing its last window ends the program again, until
    // keepRunningOnClose says otherwise.
    QGuiApplication::setQuitOnLastWindowClosed(true);
    // Only the minimized flag is cleared: a maximized, minimized window comes back maximized and
    // active.
    m_frame.setWindowState((m_frame.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_frame.show();
    m_frame.raise();
    m_frame.activateWindow();
}

void TrayKeeper::quit()
{
    // Set before the signal, so a close that follows quitRequested is not turned back into hiding
    // in the tray.
    m_quitting = true;
    m_tray->hide();
    emit quitRequested();
}
