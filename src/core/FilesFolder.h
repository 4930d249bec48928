#pragma once

#include <QString>

namespace core {

// The folder that holds console.ini, messages.txt and users.txt, decided once at start-up.
//
// A console.ini beside the executable makes the executable's folder the home of all three, as it always was
// (a copy run from a folder of its own, a build tree, the tests), whether or not it can be used as one.
// Otherwise they live in the user's configuration folder: an installed executable's folder (/usr/bin) is not
// the user's to write, and every schedule change and player list would fail to save there. With no configuration folder known (no home),
// the executable's folder is all there is.
QString filesFolder(const QString& executableFolder, const QString& configFolder);

// Makes `folder` (and any missing folder above it) for the program's files. A folder made here is the
// owner's only (0700): it holds a password and transcripts of the server's console. A folder that is already
// there keeps its mode. False when it is not there afterwards.
bool makeOwnFolder(const QString& folder);

} // namespace core
