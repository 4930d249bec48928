#include "core/TextFile.h"

#include <QSaveFile>

namespace core {

bool replaceFile(const QString& file, const QByteArray& bytes, QString* error)
{
    QSaveFile out(file);
    // A folder that refuses new files but holds a writable file still gets the content, only not atomically.
    out.setDirectWriteFallback(true);
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.commit())
        return true;
    if (error)
        *error = out.errorString();
    out.cancelWriting();
    return false;
}

bool writeFile(const QString& file, const QByteArray& text, QString* error)
{
    return replaceFile(file, text + "\r\n", error);
}

} // namespace core
