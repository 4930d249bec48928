#include "core/FilesFolder.h"

#include <QDir>
#include <QFileInfo>

#include "core/SharedState.h"

namespace core {

QString filesFolder(const QString& executableFolder, const QString& configFolder)
{
    // Whatever has the name there (a folder, a file nobody may read) was put there to be the settings file:
    // the start says what is wrong with it rather than quietly turning to another folder's files.
    if (QFileInfo::exists(programFile(executableFolder, kIniFile)) || configFolder.isEmpty())
        return executableFolder;
    return configFolder;
}

bool makeOwnFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    if (info.exists())
        return false;
    const QString absolute = info.absoluteFilePath();
    const QString parent = QFileInfo(absolute).path();
    if (parent != absolute && !makeOwnFolder(parent))
        return false;
    // mkdir applies the umask to the mode it is given; 0700 has nothing the umask of a sane system takes away.
    return QDir().mkdir(absolute, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
        || QFileInfo(absolute).isDir();
}

} // namespace core
