#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace core {

// A map rotation as Quake III engine servers keep it: a chain of variables, each holding the commands of one
// level and the link to the next ("map oa_dm1 ; set nextmap vstr d2"), the last leading back to the first;
// `nextmap` holds what the server runs at a level's end (usually "vstr d1").

// The commands of a text the server runs (vstr, a config line): split at ';' outside double quotes, each
// without the blanks around it; empty ones left out.
QList<QByteArray> splitCommands(QByteArrayView text);
// The words of one command as the server takes them: blank-separated, a double-quoted word taken whole without
// its quotes.
QList<QByteArray> commandWords(QByteArrayView command);

// One level of the rotation.
struct RotationEntry {
    QByteArray variable; // the variable that holds it; empty for a level written into nextmap itself
    QByteArray map;
    // The entry's other commands (a game type, a frag limit), as written.
    QList<QByteArray> extras;
    bool operator==(const RotationEntry&) const = default;
};

// What the server holds, read from nextmap on.
struct RotationChain {
    enum class Kind {
        Empty, // nextmap is empty: the server has no rotation
        Chain, // entries, from the next level on
        Unreadable, // a form the chain cannot be followed through (`problem` says why)
    };
    Kind kind = Kind::Empty;
    QList<RotationEntry> entries;
    // The entry the last one leads back to (0 for a whole circle); the last one's own index when it has no
    // link, so it is played again and again.
    int loopsTo = -1;
    // Every variable read on the way (nextmap left out), as the links spell them: those that only jump on
    // ("vstr d1a") included.
    QList<QByteArray> variables;
    QString problem;
    // Each text read, in order, nextmap first: what an unreadable chain shows.
    QList<std::pair<QByteArray, QByteArray>> texts;
};

// Values known so far, by variable name in lower case (the server ignores letter case); nothing: the server
// has no such variable.
using RotationValues = QHash<QByteArray, std::optional<QByteArray>>;

// Follows the chain from nextmap's value through `values`. While a variable it needs is not among them, the
// answer is that variable's name (`missing`); otherwise the chain. At most kMaxRotationSteps variables are
// followed.
struct RotationStep {
    std::optional<QByteArray> missing;
    RotationChain chain;
};
inline constexpr int kMaxRotationSteps = 64;
RotationStep followRotation(const QByteArray& nextmap, const RotationValues& values);

// The commands that put a new chain on the server: each entry under a fresh variable, then nextmap pointed at
// the first, then the old chain's variables cleared. Written in that order, the server never runs a
// half-written chain: until nextmap moves, the old one is whole.
struct RotationWrite {
    QList<QByteArray> sets; // the entries' variables
    QByteArray nextmap; // the one command that switches to the new chain
    QList<QByteArray> clears;
    QList<QByteArray> names; // the fresh variables, in order
    QString problem; // why this cannot be written (nothing then)
    // Every command in the order it goes.
    QList<QByteArray> all() const { return sets + QList<QByteArray>{nextmap} + clears; }
};
// `old`: the chain's variables now (cleared after, unless reused); `taken`: names in use on the server (lower
// case), never chosen as fresh ones.
RotationWrite writeRotation(const QList<RotationEntry>& entries, const QList<QByteArray>& old, const QSet<QByteArray>& taken);

// "set <name> "<value>"": the value in double quotes as given.
QByteArray setVariableCommand(const QByteArray& name, const QByteArray& value);

// The one-off: nextmap set to one level that goes back to the rotation (the variable `resume` names) after it;
// without `resume` the level stays next until nextmap changes.
QByteArray nextMapCommand(const QByteArray& map, const QByteArray& resume);

// Why a map name cannot go into a chain (a blank, a quote, a ';', a byte the server changes); empty when it can.
QString mapNameProblem(const QByteArray& map);
// Why an extra command cannot (a quote, a byte the server changes, a command that would break the chain).
QString extraCommandProblem(const QByteArray& command);

} // namespace core
