#pragma once

#include <QByteArray>
#include <QString>

namespace core {

// Replaces a file's whole content with `bytes`, through a temporary file renamed over the old one, so a
// reader or a crash never sees half a file. Returns false and sets `error` (when given) on failure.
bool replaceFile(const QString& file, const QByteArray& bytes, QString* error = nullptr);

// The text followed by CR LF, replacing the file's whole content.
bool writeFile(const QString& file, const QByteArray& text, QString* error = nullptr);

} // namespace core
