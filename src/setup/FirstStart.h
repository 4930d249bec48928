#pragma once

#include <QByteArray>
#include <QIcon>
#include <QString>

class Dialogs;
class QWidget;

namespace setup {

// The sample console.ini that ships with the program: the console's look and the three variable groups.
QByteArray sampleSettings();

// Why the console.ini at `file` names no server to connect to, in words for the user ("it is empty"); empty
// when it names one, or when there is none at all (a first start).
QString settingsFileProblem(const QString& file);

// Makes sure `folder` holds a console.ini. When it has none (a first start), asks for the server and writes
// one from the sample. False, after telling the user how to come back to it, when the question was cancelled
// or the file could not be written: the program then runs with nothing connected.
bool setUpSettings(const QString& folder, Dialogs& dialogs, QWidget* parent);

// The program's icon, at every size it is drawn at.
QIcon programIcon();

} // namespace setup
