#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace core {

// A server's allowance as programs on one folder share it: the window program and quillmark-cli send from the
// same address, so the server counts their requests together. One small file in the folder holds, for each
// server, when its allowance is next free, as a time of the system's steady clock (the same for every
// process). A program locks the file, reads the others' time, decides and writes its own, then unlocks: two
// programs never both take the last room.
class SharedAllowance {
public:
    // The steady clock's time in milliseconds, as every process on this machine reads it.
    static qint64 steadyNowMs();

    // Locks the file (made, the owner's only, when missing); with an empty path it shares nothing.
    SharedAllowance(const QString& path, const QByteArray& server);
    ~SharedAllowance(); // unlocks
    SharedAllowance(const SharedAllowance&) = delete;
    SharedAllowance& operator=(const SharedAllowance&) = delete;

    // When the server's allowance is next free by the file (steady clock), unless none is told or the time
    // told cannot be (one from before the machine started again lies far ahead).
    std::optional<qint64> nextFree(qint64 latestPossible) const
    {
        return m_told && *m_told <= latestPossible ? m_told : std::nullopt;
    }
    // Writes the server's next free time; times long past (which limit nothing) are left out of the file.
    void store(qint64 nextFree, qint64 forgetBefore);

private:
    int m_fd = -1;
    QByteArray m_server;
    QByteArray m_content;
    std::optional<qint64> m_told;
};

} // namespace core
