#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A datagram or answer captured from a real server, kept as a file among a test's fixtures. A missing fixture
// stops the test program: its checks would mean nothing.
inline QByteArray readCapture(const QString& folder, const QString& name)
{
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing capture %s", qPrintable(file.fileName()));
    return file.readAll();
}
