#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>

// The console.ini of a benchmark's program folder: the server at host:serverPort, the console's look.
inline void writeBenchIni(const QString& folder, quint16 serverPort, const QByteArray& host = "127.0.0.1")
{
    QFile ini(QDir(folder).filePath(QStringLiteral("console.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        qFatal("bench: cannot write console.ini");
    ini.write("[server]\nIPAddress=" + host + "\nport=" + QByteArray::number(serverPort)
        + "\nPassword=bench\n[console]\nbackcolor=0\nforecolor=10\nFontName=Monospace\nFontSize=10\n");
}
