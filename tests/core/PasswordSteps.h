#pragma once

#include <QTest>

#include <optional>

#include "core/PasswordStore.h"
#include "core/ServersFile.h"
#include "support/TestFolder.h"

// The store's asynchronous calls, waited for (bounded): a keyring that does not answer must not hang the test.
inline std::optional<QByteArray> readPassword(core::PasswordStore& store, const QByteArray& section, bool* answered)
{
    std::optional<QByteArray> result;
    bool done = false;
    store.password(section, [&](std::optional<QByteArray> password) {
        result = std::move(password);
        done = true;
    });
    *answered = QTest::qWaitFor([&done] { return done; }, 10000);
    return result;
}

inline bool keepPassword(core::PasswordStore& store, const QByteArray& section, const QByteArray& password,
    core::PasswordPlace place, QString* error = nullptr)
{
    bool kept = false;
    bool done = false;
    store.setPassword(section, password, place, [&](bool ok, const QString& why) {
        kept = ok;
        done = true;
        if (error)
            *error = why;
    });
    return QTest::qWaitFor([&done] { return done; }, 10000) && kept;
}

// A program folder with console.ini's server (password in the file) and a second server without one.
struct PasswordFixture {
    TestFolder folder;
    core::ServersFile servers{folder.path()};
    QByteArray second;

    PasswordFixture(quint16 port)
    {
        folder.write("console.ini", "[server]\r\nIPAddress=127.0.0.1\r\nport=27960\r\nPassword=from console.ini\r\n");
        servers.load();
        second = servers.add({QByteArray(), "Second", "127.0.0.1", double(port), std::nullopt});
    }
};
