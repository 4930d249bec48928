/*
 * Reads and writes map rotations in the server's own command syntax. splitCommands and
 * commandWords cut text as the server does; parseEntry turns one variable's commands into a level
 * plus its nextmap link, and followRotation walks vstr links from nextmap through the known
 * values, stopping to ask for a missing variable, at a loop, or at a form it cannot follow.
 * writeRotation checks every map name and extra command, picks a generation of unused rotN_i
 * names, and builds the entries' set commands, then the nextmap switch, then clears for the old
 * variables.
 */
#include "core/Rotation.h"

#include "core/Bytes.h"
#include "core/ConsoleCommand.h"
#include "core/SharedState.h"

namespace core {

QList<QByteArray> splitCommands(QByteArrayView text)
{
    // As the server's command buffer cuts a text: at ';' or a line break, unless within double quotes.
    QList<QByteArray> commands;
    // Flips at each '"'; an unclosed quote keeps every later ';' inside the current command,
    // though line breaks still cut.
    bool quoted = false;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        const QByteArray command = trimmedBy(text.sliced(start, end - start), isAsciiSpace);
        if (!command.isEmpty())
            commands.append(command);
        // Skips the separator itself.
        start = end + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            quoted = !quoted;
        else if ((c == ';' && !quoted) || c == '\n' || c == '\r')
            take(i);
    }
    // The tail after the last separator: "map a; set x 1;" gives "map a" and "set x 1", the empty
    // tail dropped.
    take(text.size());
    return commands;
}

QList<QByteArray> commandWords(QByteArrayView command)
{
    QList<QByteArray> words;
    qsizetype i = 0;
    // Any byte at or below space counts as blank, control bytes included.
    const auto blank = [](char c) { return uchar(c) <= ' '; };
    while (i < command.size()) {
        while (i < command.size() && blank(command[i]))
            ++i;
        if (i >= command.size())
            break;
        // Without a closing quote the word runs to the end of the command; "" yields an empty
        // word.
        if (command[i] == '"') {
            const qsizetype close = command.indexOf('"', i + 1);
            const qsizetype end = close < 0 ? command.size() : close;
            words.append(command.sliced(i + 1, end - i - 1).toByteArray());
            i = end + 1;
            continue;
        }
        const qsizetype start = i;
        // A quote ends an unquoted word: ab"cd" gives ab and cd.
        while (i < command.size() && !blank(command[i]) && command[i] != '"')
            ++i;
        words.append(command.sliced(start, i - start).toByteArray());
    }
    return words;
}

namespace {

bool is(const QByteArray& word, const char* what)
{
    return word.compare(what, Qt::CaseInsensitive) == 0;
}

bool setsNextmap(const QList<QByteArray>& words)
{
    return words.size() >= 2 && (is(words[0], "set") || is(words[0], "seta") || is(words[0], "sets") || is(words[0], "setu"))
        && is(words[1], "nextmap");
}

// The variable a "vstr X" command runs, or nothing when the words are not that.
std::optional<QByteArray> vstrTarget(const QList<QByteArray>& words)
{
    if (words.size() == 2 && is(words[0], "vstr") && !words[1].isEmpty())
        return words[1];
    return std::nullopt;
}

struct ParsedEntry {
    RotationEntry entry;
    std::optional<QByteArray> link;
    QString problem;
};

ParsedEntry parseEntry(const QList<QByteArray>& commands)
{
    ParsedEntry parsed;
    int maps = 0;
    for (const QByteArray& command : commands) {
        const QList<QByteArray> words = commandWords(command);
        if (words.isEmpty())
            continue;
        if (setsNextmap(words)) {
            // "set nextmap vstr d2" or "set nextmap "vstr d2"": the server joins the words after the name.
            const std::optional<QByteArray> target
                = vstrTarget(words.size() == 3 ? commandWords(words[2]) : words.mid(2));
            // Three words means the value was one quoted word, so it is split again ("vstr d2"
            // gives vstr, d2); with more, the words after the name are used as they are. Anything
            // but vstr and one name, such as "set nextmap d2", is a problem.
            if (!target) {
                parsed.problem = QStringLiteral("it sets nextmap to something other than one vstr: %1").arg(toText(command));
                return parsed;
            }
            if (parsed.link) {
                parsed.problem = QStringLiteral("it sets nextmap twice");
                return parsed;
            }
            parsed.link = target;
        } else if (is(words[0], "map") || is(words[0], "devmap")) {
            // Short-circuit: maps is counted only for a well-formed map command, so the second
            // such command gives "twice".
            if (words.size() != 2 || ++maps > 1) {
                parsed.problem = words.size() != 2 ? QStringLiteral("its map command is not one map: %1").arg(toText(command))
                                                   : QStringLiteral("it changes the map twice");
                return parsed;
            }
            parsed.entry.map = words[1];
        } else if (is(words[0], "vstr")) {
            parsed.problem = QStringLiteral("it runs another variable: %1").arg(toText(command));
            return parsed;
        } else {
            // Any other command, such as "g_gametype 1", stays with the level as written.
            parsed.entry.extras.append(command);
        }
    }
    // A text holding only a nextmap link, or only extras, is not a level.
    if (maps == 0)
        parsed.problem = QStringLiteral("it changes no map");
    return parsed;
}

QString shown(const QByteArray& name)
{
    return toText(name);
}

} // namespace

RotationStep followRotation(const QByteArray& nextmap, const RotationValues& values)
{
    RotationStep step;
    RotationChain& chain = step.chain;
    // nextmap's own text is recorded first, so an unreadable chain shows where reading began.
    chain.texts.append({QByteArrayLiteral("nextmap"), nextmap});
    // Returns a copy of the step as it stands, so each early exit reports the texts and entries
    // read so far.
    const auto unreadable = [&](const QString& why) {
        chain.kind = RotationChain::Kind::Unreadable;
        chain.problem = why;
        return step;
    };
    if (trimmedBy(nextmap, isAsciiSpace).isEmpty()) {
        chain.kind = RotationChain::Kind::Empty;
        return step;
    }

    // For each variable read, the entry it leads to (its own for an entry, the next one for a jump).
    QHash<QByteArray, int> leadsTo;
    QByteArray source = QByteArrayLiteral("nextmap");
    QByteArray text = nextmap;
    QByteArray variable; // the variable `text` came from; empty for nextmap
    for (int steps = 0;; ++steps) {
        const QList<QByteArray> commands = splitCommands(text);
        std::optional<QByteArray> target;
        // Only a text of exactly one command can be a pure jump; "vstr d1 ; g_x 1" goes to
        // parseEntry and is refused there.
        if (commands.size() == 1)
            target = vstrTarget(commandWords(commands.first()));
        if (!target) {
            ParsedEntry parsed = parseEntry(commands);
            if (!parsed.problem.isEmpty())
                return unreadable(QStringLiteral("%1 is not a level of a rotation: %2").arg(shown(source), parsed.problem));
            parsed.entry.variable = variable;
            chain.entries.append(parsed.entry);
            if (!parsed.link) {
                // Nothing moves nextmap on: this level is played again and again.
                chain.kind = RotationChain::Kind::Chain;
                chain.loopsTo = int(chain.entries.size()) - 1;
                return step;
            }
            target = parsed.link;
        }
        const QByteArray key = target->toLower();
        if (key == "nextmap")
            return unreadable(QStringLiteral("%1 runs nextmap itself").arg(shown(source)));
        // A repeat of a variable ends the walk. For d1 = "map a ; set nextmap vstr d2" and d2 =
        // "map b ; set nextmap vstr d1", reached from "vstr d1", d1 leads to 0, d2 to 1, and the
        // return to d1 gives loopsTo 0. If no entry was added since the variable was first read
        // (d1 = "vstr d2", d2 = "vstr d1"), its index equals the entry count and the loop has no
        // map.
        if (const auto seen = leadsTo.constFind(key); seen != leadsTo.cend()) {
            if (*seen >= chain.entries.size())
                return unreadable(QStringLiteral("%1 leads back to %2 without a map between").arg(shown(source), shown(*target)));
            chain.kind = RotationChain::Kind::Chain;
            chain.loopsTo = *seen;
            return step;
        }
        // Checked before the lookup, so a chain of more than kMaxRotationSteps variables is
        // refused even when every value is known.
        if (steps >= kMaxRotationSteps)
            return unreadable(QStringLiteral("the chain is longer than %1 variables").arg(kMaxRotationSteps));
        const auto known = values.constFind(key);
        // The walk stops to ask for this one variable; a caller that adds its value and calls
        // again restarts from nextmap.
        if (known == values.cend()) {
            step.missing = *target;
            return step;
        }
        // Recorded even when the server lacks the variable, with an empty text.
        chain.texts.append({*target, known->value_or(QByteArray())});
        if (!known->has_value())
            return unreadable(QStringLiteral("%1 runs %2, which the server does not have").arg(shown(source), shown(*target)));
        if (trimmedBy(**known, isAsciiSpace).isEmpty())
            return unreadable(QStringLiteral("%1 runs %2, which is empty").arg(shown(source), shown(*target)));
        // The index of the next entry, which is this variable's own level or, for a jump, the
        // level it reaches.
        leadsTo.insert(key, int(chain.entries.size()));
        chain.variables.append(*target);
        source = *target;
        variable = *target;
        text = **known;
    }
}

QByteArray setVariableCommand(const QByteArray& name, const QByteArray& value)
{
    // Nothing is escaped: mapNameProblem and extraCommandProblem keep quotes out of what
    // writeRotation passes here.
    return "set " + name + " \"" + value + '"';
}

QByteArray nextMapCommand(const QByteArray& map, const QByteArray& resume)
{
    // For map oa_dm2 and resume rot1_3: set nextmap "map oa_dm2 ; set nextmap vstr rot1_3".
    QByteArray value = "map " + map;
    if (!resume.isEmpty())
        value += " ; set nextmap vstr " + resume;
    return setVariableCommand("nextmap", value);
}

namespace {

// A byte the request would not carry as written: the server reads up to a line break and turns '%' and bytes
// above 127 into '.'.
QString changedBytes(const QByteArray& text)
{
    for (const char c : text) {
        // A NUL also ends what the server reads, so it is reported as a line break.
        if (c == '\n' || c == '\r' || c == '\0')
            return QStringLiteral("a line break");
        if (c == '%' || uchar(c) > 127)
            return QStringLiteral("'%1', which the server reads as '.'").arg(QChar(uchar(c)));
    }
    return {};
}

} // namespace

QString mapNameProblem(const QByteArray& map)
{
    if (map.isEmpty())
        return QStringLiteral("no map");
    // Any of these would split the map command or the vstr text that holds it.
    for (const char c : map)
        if (uchar(c) <= ' ' || c == '"' || c == ';')
            return QStringLiteral("the map name %1 holds a blank, a quote or ';'").arg(toText(map));
    const QString bytes = changedBytes(map);
    return bytes.isEmpty() ? QString() : QStringLiteral("the map name %1 holds %2").arg(toText(map), bytes);
}

QString extraCommandProblem(const QByteArray& command)
{
    // The value goes in double quotes that the server cannot escape: a quote in it would end it.
    if (command.contains('"'))
        return QStringLiteral("%1 holds a double quote, which cannot be written inside a variable").arg(toText(command));
    const QString bytes = changedBytes(command);
    if (!bytes.isEmpty())
        return QStringLiteral("%1 holds %2").arg(toText(command), bytes);
    // The '//' check follows the byte checks, so a text with both reports the byte.
    if (command.contains("//"))
        return QStringLiteral("%1 holds '//', which the server takes as a comment when it runs it").arg(toText(command));
    // Each part is checked, so "g_x 1; map y" is caught by its second command.
    for (const QByteArray& part : splitCommands(command)) {
        const QList<QByteArray> words = commandWords(part);
        if (words.isEmpty())
            continue;
        if (setsNextmap(words) || is(words[0], "vstr") || is(words[0], "map") || is(words[0], "devmap"))
            return QStringLiteral("%1 would change the map or the rotation itself").arg(toText(part));
    }
    return {};
}

RotationWrite writeRotation(const QList<RotationEntry>& entries, const QList<QByteArray>& old, const QSet<QByteArray>& taken)
{
    RotationWrite write;
    // Everything is checked before names are chosen; on a problem only `problem` is filled and no
    // command is built.
    for (const RotationEntry& entry : entries) {
        QString problem = mapNameProblem(entry.map);
        for (qsizetype i = 0; problem.isEmpty() && i < entry.extras.size(); ++i)
            problem = extraCommandProblem(entry.extras[i]);
        if (!problem.isEmpty()) {
            write.problem = problem;
            return write;
        }
    }

    // Old names are compared in lower case with `taken`, as the server ignores letter case.
    QSet<QByteArray> inUse = taken;
    for (const QByteArray& name : old)
        inUse.insert(name.toLower());
    // Names of one generation ("rot2_1", "rot2_2", ...) none of which is in use: the new chain shares no
    // variable with the old one, which stays whole until nextmap moves.
    const auto namesOf = [&](int generation) {
        QList<QByteArray> names;
        for (qsizetype i = 0; i < entries.size(); ++i)
            names.append("rot" + QByteArray::number(generation) + '_' + QByteArray::number(i + 1));
        return names;
    };
    // Tries rot1_*, rot2_*, and so on: with three entries and rot1_2 in use, rot2_1 to rot2_3 are
    // chosen. Names are checked one by one, so a generation is skipped if any of its names is in
    // use. With no entries the first generation has no names and is taken.
    for (int generation = 1;; ++generation) {
        const QList<QByteArray> names = namesOf(generation);
        if (std::none_of(names.cbegin(), names.cend(), [&](const QByteArray& n) { return inUse.contains(n.toLower()); })) {
            write.names = names;
            break;
        }
    }

    for (qsizetype i = 0; i < entries.size(); ++i) {
        QByteArray value = "map " + entries[i].map;
        for (const QByteArray& extra : entries[i].extras)
            value += " ; " + trimmedBy(extra, isAsciiSpace);
        // The last entry links back to the first; with no entries this loop does not run, so the
        // modulo never divides by zero.
        value += " ; set nextmap vstr " + write.names[(i + 1) % entries.size()];
        write.sets.append(setVariableCommand(write.names[i], value));
    }
    // No entries leaves nextmap empty, which followRotation reads as no rotation.
    write.nextmap = setVariableCommand("nextmap", entries.isEmpty() ? QByteArray() : "vstr " + write.names.first());

    QSet<QByteArray> cleared;
    for (const QByteArray& name : old) {
        const QByteArray key = name.toLower();
        // nextmap is never cleared, and names differing only in letter case are cleared once.
        if (key == "nextmap" || cleared.contains(key))
            continue;
        cleared.insert(key);
        write.clears.append(setVariableCommand(name, {}));
    }
    return write;
}

} // namespace core
