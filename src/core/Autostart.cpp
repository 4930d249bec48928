/*
 * Manages a desktop entry that starts the program at login. autostartFile resolves its path from
 * XDG_CONFIG_HOME or the home folder, and autostartEntry builds its text with the executable
 * escaped for the Exec key. autostartEnabled reads an existing entry for the lines that turn it
 * off. setAutostart deletes the entry, or creates its folder and writes it through replaceFile.
 */
#include "core/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/TextFile.h"

namespace core {

QString autostartFile()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The variable must hold an absolute path to count; otherwise its default is used.
    if (config.isEmpty() || QDir::isRelativePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/org.quillmark.Quillmark.desktop");
}

QByteArray autostartEntry(const QString& executable)
{
    // Exec's rules: an argument with a reserved character is quoted, and within the quotes ", `, $ and \ are
    // escaped; % is a field code, so a literal one is doubled.
    QString quoted;
    bool needsQuotes = false;
    for (const QChar c : executable) {
        // Any byte from this set makes the whole argument quoted; a plain path such as
        // /usr/bin/app stays bare.
        if (QStringLiteral(" \t\n\"'\\><~|&;$*?#()`").contains(c))
            needsQuotes = true;
        // Example: a"b%c becomes a\"b%%c, and since " is reserved it is then wrapped as "a\"b%%c".
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    if (needsQuotes)
        quoted = QLatin1Char('"') + quoted + QLatin1Char('"');
    QByteArray entry = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Quillmark\n"
                       "Comment=Remote console for game servers: scheduled messages and timed bans\n"
                       "Icon=org.quillmark.Quillmark\n"
                       "Terminal=false\n";
    entry += "Exec=" + quoted.toUtf8() + "\n";
    entry += "X-GNOME-Autostart-enabled=true\n";
    return entry;
}

bool autostartEnabled()
{
    QFile file(autostartFile());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Lines are compared trimmed, so blanks or a carriage return around a marker still match.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed == "Hidden=true" || trimmed == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    // Any other content, an empty file included, counts as enabled; only a file that cannot be
    // opened counts as off.
    return true;
}

bool setAutostart(bool enabled, const QString& executable, QString* error)
{
    const QString path = autostartFile();
    if (!enabled) {
        QFile file(path);
        // A missing file already means off, so there is nothing to remove and this succeeds.
        if (!file.exists() || file.remove())
            return true;
        if (error)
            *error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + file.errorString();
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder is already there, and it creates any missing parents.
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QDir::toNativeSeparators(folder) + QStringLiteral(": cannot be created");
        return false;
    }
    QString why;
    // The error text from replaceFile is passed on as it is; Fallback::None is passed along with
    // it.
    if (!replaceFile(path, autostartEntry(executable), &why, Fallback::None)) {
        if (error)
            *error = why;
        return false;
    }
    return true;
}

} // namespace core
