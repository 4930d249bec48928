#pragma once

#include <QByteArray>
#include <QString>

namespace core {

// What a replacing write may do in a folder where no temporary file can be created beside the file.
enum class Fallback {
    DirectWrite, // write into the file itself: the content gets there, but a crash can leave half of it
    None, // fail: the file keeps its old content whole
};

// Who may read the file once written.
enum class Access {
    Kept, // an existing file keeps its mode; a new one gets the system's default (the umask's)
    OwnerOnly, // 0600, whatever the file had: it holds a password
};

// Replaces a file's whole content with `bytes`, through a temporary file renamed over the old one, so a
// reader or a crash never sees half a file. Returns false and sets `error` (when given) on failure.
// With Access::OwnerOnly the mode is set before any byte is written, so the content is never readable by
// others, not even for a moment.
bool replaceFile(const QString& file, const QByteArray& bytes, QString* error = nullptr,
    Fallback fallback = Fallback::DirectWrite, Access access = Access::Kept);

// A write past the process's file-size limit (ulimit -f) ends the process with SIGXFSZ unless the signal is
// ignored; ignored, the write fails with EFBIG and is reported like any other failed write. main() calls it
// before anything can write.
void failWritesPastSizeLimit();

// The text followed by CR LF, replacing the file's whole content.
bool writeFile(const QString& file, const QByteArray& text, QString* error = nullptr, Access access = Access::Kept);

} // namespace core
