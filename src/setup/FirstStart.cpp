#include "setup/FirstStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include "core/FilesFolder.h"
#include "core/ServerSetup.h"
#include "core/SharedState.h"
#include "core/TextFile.h"
#include "ui/Dialogs.h"

// The resources live in a static library: nothing would pull them into the program unless asked for.
static void loadResources()
{
    Q_INIT_RESOURCE(setup);
}

namespace setup {

QByteArray sampleSettings()
{
    loadResources();
    QFile sample(QStringLiteral(":/quillmark/console.ini"));
    if (!sample.open(QIODevice::ReadOnly))
        qFatal("the sample console.ini is missing from the program's resources");
    return sample.readAll();
}

bool setUpSettings(const QString& folder, Dialogs& dialogs, QWidget* parent)
{
    const QString file = core::programFile(folder, core::kIniFile);
    if (QFileInfo::exists(file))
        return true;

    const QString comeBack = QObject::tr("Quillmark runs with no server connected. To set one up, choose "
                                         "Server > Settings file... (or start Quillmark again).");
    core::ServerSettings server;
    if (!dialogs.askServer(parent, file, server)) {
        dialogs.inform(
            parent, kProgramTitle, QObject::tr("No server was set up.\n") + comeBack, Dialogs::Icon::Information);
        return false;
    }
    QString reason;
    // The file holds the rcon password: no other local user may read it, nor list the folder it is in.
    if (!core::makeOwnFolder(folder)) {
        reason = QObject::tr("the folder cannot be created");
    } else if (core::replaceFile(file, core::settingsFileFor(sampleSettings(), server), &reason,
                   core::Fallback::None, core::Access::OwnerOnly)) {
        return true;
    }
    dialogs.inform(parent, kProgramTitle,
        QObject::tr("The settings could not be saved to %1: %2.\n").arg(QDir::toNativeSeparators(file), reason)
            + comeBack,
        Dialogs::Icon::Warning);
    return false;
}

QIcon programIcon()
{
    loadResources();
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/quillmark/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace setup
