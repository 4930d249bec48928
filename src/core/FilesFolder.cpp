#include "core/FilesFolder.h"

#include <QFileInfo>

#include "core/SharedState.h"

namespace core {

QString filesFolder(const QString& executableFolder, const QString& configFolder)
{
    // A folder named console.ini is no settings file: it does not make the executable's folder the home.
    if (QFileInfo(programFile(executableFolder, kIniFile)).isFile() || configFolder.isEmpty())
        return executableFolder;
    return configFolder;
}

} // namespace core
