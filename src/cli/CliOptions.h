#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace cli {

// What the command line asks for. The words after the options are the command; "query" as the first word
// asks every chosen server the status query instead, and "-" reads commands from standard input.
struct Options {
    enum class Colour { Auto, Always, Never };

    QStringList servers; // each -s, in order
    bool all = false;
    QString configDir;
    QString passwordFile;
    double timeoutSeconds = 5;
    Colour colour = Colour::Auto;
    bool raw = false;
    bool json = false;
    bool force = false;
    bool yes = false;
    bool help = false;
    bool version = false;
    // Not in --help: the names -s takes, one a line, for the shell's completion.
    bool listServers = false;
    bool query = false;
    bool commandsFromStdin = false;
    // No command and standard input a terminal: lines are typed one by one, each sent as it is entered.
    bool interactive = false;
    QStringList words; // the command's words, as given
};

// The options read, or why they cannot be (then `error` is set and the run ends with a usage error).
struct Parsed {
    Options options;
    QString error;
};
// `inputIsTerminal`: no command given means the interactive mode rather than a usage error.
Parsed parseArguments(const QStringList& arguments, bool inputIsTerminal = false);

// Commands as standard input gives them: one a line, the line end (LF or CR LF) removed, blank lines and
// lines starting with '#' (after blanks) left out.
QStringList commandLines(const QString& input);

extern const char* const kUsageText;

// How a run ends, as --help tells it.
enum Exit {
    kAllAnswered = 0,
    kNoAnswer = 1,
    kPassword = 2,
    kUsage = 3,
    kSomeAnswered = 4,
};

} // namespace cli
