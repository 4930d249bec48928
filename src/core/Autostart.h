#pragma once

#include <QByteArray>
#include <QString>

namespace core {

// Starting with the desktop session, the freedesktop way: a desktop entry in $XDG_CONFIG_HOME/autostart
// (~/.config/autostart when unset), which the session starts at login. The program writes and removes it.

// Where the entry is: <config>/autostart/org.quillmark.Quillmark.desktop.
QString autostartFile();
// The entry that starts `executable`.
QByteArray autostartEntry(const QString& executable);
// Whether the entry is there (and not hidden, as a desktop may mark one it turned off).
bool autostartEnabled();
// Writes the entry (atomically) or removes it; false, with `error`, when that failed.
bool setAutostart(bool enabled, const QString& executable, QString* error = nullptr);

} // namespace core
