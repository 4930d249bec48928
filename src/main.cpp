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
      "Started without options, it opens its window. Its files (console.ini, messages.txt, users.txt,\n"
      "history.txt) are beside the executable when a console.ini lies there, otherwise in\n"
      "~/.config/Quillmark/. The first start asks for the server.\n"
      "\n"
      "  -h, --help     show this text and end\n"
      "  -v, --version  show the version and end\n"
      "\n"
      "More in the manual: man quillmark\n";

// Answered on the terminal before any window or display is touched: asking for the version must not open
// a set-up dialog, nor fail for want of a display.
int answerOnTerminal(int argc, char* argv[])
{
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
