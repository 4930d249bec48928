#include <QApplication>
#include <QStandardPaths>

#include "core/FilesFolder.h"
#include "core/SharedState.h"
#include "core/TextFile.h"
#include "shell/MainWindow.h"
#include "shell/MessageBoxDialogs.h"

int main(int argc, char* argv[])
{
    // Under a file-size limit a save that would pass it must fail and be told, not end the program.
    core::failWritesPastSizeLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLMARK_VERSION));
    // The desktop entry's name, which lets a Wayland desktop match the window to its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quillmark.Quillmark"));

    const QString folder = core::filesFolder(
        QCoreApplication::applicationDirPath(), QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    // The configuration folder may not exist yet; the files are written there, so it must.
    core::makeOwnFolder(folder);

    core::SharedState state;
    MessageBoxDialogs dialogs;
    MainWindow frame(state, folder, dialogs);
    frame.load();
    frame.show();
    return app.exec();
}
