#pragma once

#include <QByteArray>
#include <QList>

namespace core {

// One entry of the server's ban list as "listbans" prints it: "Ban #1: 10.1.2.3/32" or, for an address let
// in despite a wider ban, "Except #1: 10.9.9.9/32". Bans and exceptions are numbered apart, from 1, in the
// order they were added; a removal renumbers the entries after it.
struct BanEntry {
    int number = 0;
    bool exception = false;
    QByteArray address; // with its subnet width, as printed: "10.1.2.0/24"
    bool operator==(const BanEntry&) const = default;
};

// The entries of a "listbans" answer, in the order printed. Lines of any other form (a late answer to
// another request that came in with it) are passed over; an empty list prints nothing at all.
QList<BanEntry> readBanList(const QByteArray& answer);

// The command that removes an entry by its number: "bandel <n>" for a ban, "exceptdel <n>" for an exception.
QByteArray removeBanCommand(const BanEntry& entry);

} // namespace core
