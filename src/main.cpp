#include <QApplication>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>

#include "core/FilesFolder.h"
#include "core/FolderLock.h"
#include "core/RequestPacer.h"
#include "core/ServerDirectory.h"
#include "core/TextFile.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxDialogs.h"
#include "shell/TrayKeeper.h"
#include "ui/LazyIconStyle.h"

namespace {

constexpr const char* kUsage
    = "Usage: quillmark [--help] [--version]\n"
      "A remote console for Quake III engine game servers (ioquake3, OpenArena and their kin).\n"
      "\n"
      "Started without options, it opens its window: a console per server in tabs, and the windows of\n"
      "its menus (Properties, Game, Weapon, Bans, User list, Maps, Map rotation, Server Message with\n"
      "its Tasks, Players, Actions log, Send to servers, Compare servers, the server list).\n"
      "The first start asks for the server.\n"
      "\n"
      "Its files are beside the executable when a console.ini lies there, otherwise in\n"
      "~/.config/Quillmark/: console.ini, servers.ini, messages.txt, tasks.txt, users.txt,\n"
      "history.txt, actions.log, players.db, watchlist.txt, watchstays.json,\n"
      "watched-variables.txt, desktop.ini, windows.ini, servers/<section>/ (each further server's\n"
      "messages.txt, tasks.txt and users.txt), snapshots/<section>/, logs/<section>/ (the\n"
      "transcripts), .quillmark.pacing, and .quillmark.lock and .quillmark.socket while it runs.\n"
      "\n"
      "  -h, --help     show this text and end\n"
      "  -v, --version  show the version and end\n"
      "\n"
      "More in the manual: man quillmark\n";

// The toolkit's own options, which it takes from the command line itself; those that take a value.
bool isToolkitOption(const char* arg, bool* takesValue)
{
    static const char* const withValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
        "qwindowgeometry", "qwindowicon", "qwindowtitle", "style", "stylesheet", "session", "display", "geometry",
        "title", "name", "visual", "cmap", "fn", "font", "bg", "background", "fg", "foreground", "btn", "button",
        "im", "inputstyle", "ncols"};
    static const char* const alone[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "qmljsdebugger"};
    if (arg[0] != '-')
        return false;
    const char* name = arg + (arg[1] == '-' ? 2 : 1); // the toolkit reads two leading dashes as one
    *takesValue = false;
    for (const char* option : alone)
        if (!std::strcmp(name, option) || (!std::strncmp(name, option, std::strlen(option)) && name[std::strlen(option)] == '='))
            return true;
    for (const char* option : withValue) {
        const size_t length = std::strlen(option);
        if (!std::strncmp(name, option, length) && (name[length] == '\0' || name[length] == '=')) {
            *takesValue = name[length] == '\0';
            return true;
        }
    }
    return false;
}

// Answered on the terminal before any window or display is touched: asking for the version must not open
// a set-up dialog, nor fail for want of a display. An option the program does not know is refused there too,
// rather than ignored with the window opened as if nothing had been asked.
int answerOnTerminal(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        bool takesValue = false;
        if (isToolkitOption(argv[i], &takesValue)) {
            i += takesValue ? 1 : 0;
            continue;
        }
        const bool ours = !std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")
            || !std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-v");
        if (!ours) {
            std::fprintf(stderr, "quillmark: unknown option or argument '%s'\n\n", argv[i]);
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-v")) {
            std::printf("quillmark %s\n", QUILLMARK_VERSION);
            return 0;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (const int done = answerOnTerminal(argc, argv); done >= 0)
        return done;
    // Under a file-size limit a save that would pass it must fail and be told, not end the program.
    core::failWritesPastSizeLimit();
    QApplication app(argc, argv);
    QApplication::setStyle(new ui::LazyIconStyle);
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLMARK_VERSION));
    // The desktop entry's name, which lets a Wayland desktop match the window to its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quillmark.Quillmark"));

    const QString folder = core::filesFolder(
        QCoreApplication::applicationDirPath(), QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    // The configuration folder may not exist yet; the files are written there, so it must.
    core::makeOwnFolder(folder);

    // One program per folder: a second start shows the first one's window instead of running beside it.
    core::FolderLock lock(folder);
    if (lock.acquire() == core::FolderLock::Outcome::HeldByOther) {
        if (lock.askOwnerToShow()) {
            std::fprintf(stderr, "quillmark: already running on %s; its window is brought to the front.\n",
                qPrintable(folder));
            return 0;
        }
        std::fprintf(stderr,
            "quillmark: another Quillmark holds %s (%s) but does not answer; not started.\n",
            qPrintable(folder), qPrintable(lock.lockPath()));
        return 1;
    }

    // quillmark-cli on this folder sends from the same address: the servers' allowances are shared with it.
    core::RequestPacers::instance().shareWithFolder(folder);
    // Built once, before any window, as everything of a server lives below the windows.
    core::ServerDirectory directory(folder);
    MessageBoxDialogs dialogs;
    MainWindow frame(directory, dialogs);
    // Also when it runs in the tray with its window closed.
    QObject::connect(
        &lock, &core::FolderLock::showRequested, &frame, [&frame] { frame.trayKeeper().openWindow(); });
    frame.load();
    frame.show();
    return app.exec();
}
