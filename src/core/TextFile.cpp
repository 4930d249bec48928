#include "core/TextFile.h"

#include <QSaveFile>

#include <csignal>

namespace core {
namespace {

// Unbuffered, and again after a short write: a buffered write that fails only when the file is closed
// (a full disk, a size limit) goes unnoticed by QSaveFile, which would then rename a cut-off file over
// the good one. Written directly, the failure stops the save and the second try gives the reason.
bool writeAll(QSaveFile& out, const QByteArray& bytes)
{
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = out.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

} // namespace

bool replaceFile(const QString& file, const QByteArray& bytes, QString* error, Fallback fallback, Access access)
{
    QSaveFile out(file);
    out.setDirectWriteFallback(fallback == Fallback::DirectWrite);
    // The temporary file is created readable by all (less the umask) when no file is there yet, and takes the
    // old file's mode otherwise; setting it on the open file changes the one that will be renamed into place.
    const bool opened = out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        && (access == Access::Kept || out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    if (opened && writeAll(out, bytes) && out.commit())
        return true;
    if (error)
        *error = out.errorString();
    out.cancelWriting();
    return false;
}

void failWritesPastSizeLimit()
{
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool writeFile(const QString& file, const QByteArray& text, QString* error, Access access)
{
    return replaceFile(file, text + "\r\n", error, Fallback::DirectWrite, access);
}

} // namespace core
