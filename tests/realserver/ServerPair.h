#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "realserver/OpenArenaServer.h"

// Two real servers for one program under test: alpha is the program's own (console.ini), bravo is reached
// through servers.ini. Both are started once for all of a test program's functions.
struct ServerPair {
    OpenArenaServer alpha;
    OpenArenaServer bravo;
    QString error;

    // Starts both servers and adds the given bots to each; on failure error says which server and why.
    bool start(const QStringList& alphaBots = {}, const QStringList& bravoBots = {})
    {
        return startOne(alpha, QStringLiteral("alpha"), alphaBots)
            && startOne(bravo, QStringLiteral("bravo"), bravoBots);
    }

    // For a test's cleanup(): both consoles on the log when the test failed.
    void printConsoleIfFailed() const
    {
        alpha.printConsoleIfFailed();
        bravo.printConsoleIfFailed();
    }

    void stop()
    {
        alpha.stop();
        bravo.stop();
    }

    // One server as a servers.ini section; without a password the line is left out, as a user may.
    static QByteArray iniEntry(int number, const QByteArray& name, quint16 port, const QByteArray& password = {})
    {
        QByteArray entry = "[server " + QByteArray::number(number) + "]\r\nName=" + name
            + "\r\nIPAddress=127.0.0.1\r\nport=" + QByteArray::number(port) + "\r\n";
        if (!password.isEmpty())
            entry += "Password=" + password + "\r\n";
        return entry;
    }

    // Bravo as "server 2" of servers.ini, with its right password.
    QByteArray bravoEntry() const { return iniEntry(2, "Bravo", bravo.port(), bravo.password()); }

private:
    bool startOne(OpenArenaServer& server, const QString& label, const QStringList& bots)
    {
        if (server.start() && (bots.isEmpty() || server.addBots(bots)))
            return true;
        error = label + QStringLiteral(": ") + server.errorString();
        return false;
    }
};
