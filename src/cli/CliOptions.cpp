/*
 * Turns the program's arguments into Options in one left-to-right pass, and splits standard input
 * into command lines. parseArguments walks the list once. The first word that is not an option
 * sets the mode: "query", "-" for standard input, or the start of a command whose later words are
 * all kept, dashes included. takeValue reads each option that takes a value, in all its spellings,
 * and moves the shared index past a separate value. After the pass, the checks that involve
 * several options run; the interactive mode is chosen only when no command is given and input is a
 * terminal.
 */
#include "cli/CliOptions.h"

namespace cli {

// Printed as it stands; its exit-status table has to stay in step with the values of the Exit
// enum.
const char* const kUsageText
    = "Usage: quillmark-cli [OPTIONS] COMMAND WORDS...\n"
      "       quillmark-cli [OPTIONS] -          (commands from standard input, one a line)\n"
      "       quillmark-cli [OPTIONS] query      (the status query; no password needed)\n"
      "       quillmark-cli [OPTIONS]            (on a terminal: type commands one by one; :q or Ctrl+D ends)\n"
      "Sends rcon commands to Quake III engine game servers (ioquake3, OpenArena) and prints the answers.\n"
      "\n"
      "It reads the servers and passwords the window program keeps: console.ini's [server] is the first\n"
      "server, servers.ini holds the others. The files are beside the executable when a console.ini lies\n"
      "there, otherwise in ~/.config/Quillmark/. Each command and its answer go to the server's console log\n"
      "(logs/<section>/), the command marked \"(from the command line)\".\n"
      "\n"
      "Servers:\n"
      "  -s, --server SERVER  a server of the list by name (colour codes left out, any letter case) or by\n"
      "                       section (\"server 2\"), or any server as host[:port] (port 27960 when left out);\n"
      "                       give it more than once for several servers\n"
      "      --all            every server of the list\n"
      "                       Without either, the first server.\n"
      "      --config-dir DIR read console.ini and servers.ini from DIR\n"
      "\n"
      "Password, the first found wins:\n"
      "  the environment variable QUILLMARK_RCON_PASSWORD;\n"
      "      --password-file FILE  the first line of FILE;\n"
      "  the password the program keeps for the server (settings file or keyring);\n"
      "  a prompt, without echo, when standard input is a terminal.\n"
      "  A password is never taken as an option: the command line shows in `ps` and in the shell's history.\n"
      "\n"
      "Sending:\n"
      "      --timeout SECONDS    for the whole run (default 5); a server silent until then has no answer\n"
      "      --force              send a command the server would read otherwise than written (a '%', a byte\n"
      "                           above 127, a line feed, \"//\" outside quotes); without it, it is not sent\n"
      "      --yes                send a command that changes servers to several servers without asking\n"
      "\n"
      "Output:\n"
      "      --color=WHEN     colour codes (^1 ...) as terminal colours: auto (on a terminal), always, never\n"
      "      --raw            the answers' bytes as received, colour codes included\n"
      "      --json           one JSON array: {name, address, port, state, reason, lines} per server\n"
      "                       (and map, players for a status command)\n"
      "  -h, --help           show this text and end\n"
      "  -v, --version        show the version and end\n"
      "\n"
      "Exit status:\n"
      "  0  every server answered\n"
      "  1  no server answered (time-out, refused port, unknown host)\n"
      "  2  a password was refused, or none was found\n"
      "  3  usage or settings error (nothing was sent)\n"
      "  4  some servers answered and some did not\n";

namespace {

// An option that takes a value, as "--name VALUE", "--name=VALUE" or (short) "-s VALUE".
bool takeValue(const QStringList& arguments, qsizetype& i, const QString& shortName, const QString& longName,
    QString* value, QString* error)
{
    // Returns true whenever the argument is this option, even when its value is missing: the
    // caller then finds `error` set, tries no other option for it, and the loop ends.
    const QString& arg = arguments[i];
    if (arg == longName || (!shortName.isEmpty() && arg == shortName)) {
        // "--server" as the last argument has no value to take: the message names the option as it
        // was written, and `i` is left where it is.
        if (i + 1 >= arguments.size()) {
            *error = QStringLiteral("%1 needs a value").arg(arg);
            return true;
        }
        *value = arguments[++i];
        return true;
    }
    // Only the long name has the '=' form: "-s=host" matches nothing and ends as an unknown
    // option.
    if (arg.startsWith(longName + QLatin1Char('='))) {
        *value = arg.mid(longName.size() + 1);
        return true;
    }
    // Not this option: `i` and `value` are left as they were.
    return false;
}

// Any single-dash argument starting with "-p" counts, so "-p", "-pw" and "-psecret" are all
// refused. "--p" is not caught here and ends as an unknown option.
bool isPasswordOption(const QString& arg)
{
    return (arg.startsWith(QLatin1String("-p")) && !arg.startsWith(QLatin1String("--")))
        || arg == QLatin1String("--password") || arg.startsWith(QLatin1String("--password="));
}

} // namespace

Parsed parseArguments(const QStringList& arguments, bool inputIsTerminal)
{
    Parsed parsed;
    Options& o = parsed.options;
    QString& error = parsed.error;
    bool optionsEnded = false;
    bool commandStarted = false;
    // The pass stops at the first error, so later arguments are never looked at and only one
    // message is reported.
    for (qsizetype i = 0; i < arguments.size() && error.isEmpty(); ++i) {
        const QString& arg = arguments[i];
        // Words take this branch: anything after the command has begun, anything after "--",
        // anything not starting with '-', and the lone "-". So in "say -hello" the "-hello" is
        // kept as a word.
        if (commandStarted || optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            // The first word decides what follows: "query" leaves the options open, anything else is the command.
            if (!commandStarted && !o.query && o.words.isEmpty() && !o.commandsFromStdin) {
                // After "--", "query" is an ordinary word, so "-- query" sends a command named
                // query instead of the status query.
                if (arg == QLatin1String("query") && !optionsEnded) {
                    o.query = true;
                    continue;
                }
                if (arg == QLatin1String("-")) {
                    o.commandsFromStdin = true;
                    continue;
                }
                if (o.query) {
                    error = QStringLiteral("query takes no command: \"%1\"").arg(arg);
                    break;
                }
                // From here on every argument, options included, is a word of the command.
                commandStarted = true;
            }
            // Any word after query or "-" is refused: "query map" gives unexpected "map" after
            // query.
            if (o.query || o.commandsFromStdin) {
                error = QStringLiteral("unexpected \"%1\" after %2").arg(arg, o.query ? "query" : "-");
                break;
            }
            // The words are kept as given; readCommands later joins them with single spaces.
            o.words.append(arg);
            continue;
        }
        // "--" ends the options only before the command begins; after that it is just a word.
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // Checked before the options that take values, so even "--password=x" stops with this
        // explanation and not with "unknown option".
        if (isPasswordOption(arg)) {
            error = QStringLiteral(
                "a password is not taken on the command line: every user sees it in `ps`, and the shell keeps "
                "it in its history. Set QUILLMARK_RCON_PASSWORD, use --password-file FILE, keep it in the "
                "program's settings, or type it at the prompt.");
            break;
        }
        QString value;
        // When the value is missing, `error` is already set, so nothing is added and the loop ends
        // after this argument.
        if (takeValue(arguments, i, QStringLiteral("-s"), QStringLiteral("--server"), &value, &error)) {
            if (error.isEmpty())
                o.servers.append(value);
        } else if (takeValue(arguments, i, {}, QStringLiteral("--config-dir"), &value, &error)) {
            o.configDir = value;
        } else if (takeValue(arguments, i, {}, QStringLiteral("--password-file"), &value, &error)) {
            o.passwordFile = value;
        } else if (takeValue(arguments, i, {}, QStringLiteral("--timeout"), &value, &error)) {
            // Both a failed conversion and NaN fail the test below (NaN fails !(x > 0)): "0", "-1"
            // and "7200" are all refused, while "2.5" is taken.
            bool ok = false;
            o.timeoutSeconds = value.toDouble(&ok);
            // The error.isEmpty() test keeps the missing-value message when there was no value to
            // convert.
            if (error.isEmpty() && (!ok || !(o.timeoutSeconds > 0) || o.timeoutSeconds > 3600))
                error = QStringLiteral("--timeout takes seconds, more than 0 and at most 3600: \"%1\"").arg(value);
        } else if (takeValue(arguments, i, {}, QStringLiteral("--color"), &value, &error)
            || takeValue(arguments, i, {}, QStringLiteral("--colour"), &value, &error)) {
            // The value is compared exactly, so "Auto" is refused. "--colour" is a second spelling
            // that leads to the same place.
            if (value == QLatin1String("auto"))
                o.colour = Options::Colour::Auto;
            else if (value == QLatin1String("always"))
                o.colour = Options::Colour::Always;
            else if (value == QLatin1String("never"))
                o.colour = Options::Colour::Never;
            else if (error.isEmpty())
                error = QStringLiteral("--color takes auto, always or never: \"%1\"").arg(value);
        } else if (arg == QLatin1String("--all")) {
            // Flags match whole arguments only: combined short flags such as "-yv", or "--all=1",
            // end as unknown options.
            o.all = true;
        } else if (arg == QLatin1String("--raw")) {
            o.raw = true;
        } else if (arg == QLatin1String("--json")) {
            o.json = true;
        } else if (arg == QLatin1String("--force")) {
            o.force = true;
        } else if (arg == QLatin1String("--yes") || arg == QLatin1String("-y")) {
            o.yes = true;
        } else if (arg == QLatin1String("--list-servers")) {
            o.listServers = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            o.help = true;
        } else if (arg == QLatin1String("--version") || arg == QLatin1String("-v")) {
            o.version = true;
        } else {
            error = QStringLiteral("unknown option \"%1\" (--help lists them)").arg(arg);
        }
    }
    // Help, version and the server listing skip the checks below, so "--help --raw --json" still
    // shows the help.
    if (!error.isEmpty() || o.help || o.version || o.listServers)
        return parsed;
    // Only the first of these checks that fails is reported.
    if (o.all && !o.servers.isEmpty())
        error = QStringLiteral("--all and -s do not go together");
    else if (o.raw && o.json)
        error = QStringLiteral("--raw and --json do not go together");
    else if (!o.query && !o.commandsFromStdin && o.words.isEmpty() && !inputIsTerminal)
        error = QStringLiteral("no command given (--help shows how)");
    else if (!o.query && !o.commandsFromStdin && o.words.isEmpty())
        o.interactive = true;
    // Checked only after that choice, since the interactive mode is known only at this point.
    if (error.isEmpty() && o.interactive && o.json)
        error = QStringLiteral("--json needs a command: the interactive mode prints each answer as it comes");
    return parsed;
}

// Splits on LF only and then drops a trailing CR, so CR LF input works too. The kept line is not
// trimmed: its blanks go to the server as written.
QStringList commandLines(const QString& input)
{
    QStringList commands;
    for (QString line : input.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        // '#' marks a comment only as the first non-blank character; "say #1" is kept.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        commands.append(line);
    }
    return commands;
}

} // namespace cli
