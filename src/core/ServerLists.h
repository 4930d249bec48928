#pragma once

#include <QByteArray>
#include <QList>

namespace core {

// Lists read out of the server's own answers (each answer whole: its datagrams' texts joined, headers removed).
// A line that does not have the form of the list's lines (a broadcast that came in between, a chat line) is
// passed over; `found` says whether the answer was that list at all, so "no maps" and "not an answer to this"
// can be told apart.
struct NameList {
    bool found = false;
    QList<QByteArray> names;
};

// "dir maps bsp": "Directory of maps bsp", a rule of dashes, then one "<name>.bsp" a line. The names come
// without ".bsp", sorted (letter case ignored, then bytes), each once.
NameList mapList(const QByteArray& answer);

// "cmdlist": one command name a line, closed by "<N> commands". Names in the server's order, each once.
NameList commandList(const QByteArray& answer);

// "cvarlist": a flag column of letters and blanks (S s U R I A L C ?), a blank, the name, a blank and the value
// in double quotes, one variable a line; closed by "<N> total cvars". Names in the server's order, each once.
NameList variableList(const QByteArray& answer);

// One variable of a "cvarlist" answer: its flags (the letters of the flag column), name and value (whole,
// between the first double quote after the name and the line's last one, colour codes kept).
struct ListedVariable {
    QByteArray flags;
    QByteArray name;
    QByteArray value;
    // 'L': a change may wait for the next map; the list shows the value in force, not the one waiting.
    bool latchable() const { return flags.contains('L'); }
};
QList<ListedVariable> listedVariables(const QByteArray& answer);
// The variable of that name (letter case ignored, as the server ignores it), or none.
const ListedVariable* findVariable(const QList<ListedVariable>& variables, const QByteArray& name);

// The map a server runs, from a "status" answer ("map: oa_dm1") or a "serverinfo" answer
// ("mapname              oa_dm1"); empty when the answer names none.
QByteArray currentMap(const QByteArray& answer);

// The command that changes to a map: `map <name>`, the name quoted when it holds a blank (so the server
// takes it as one word).
QByteArray mapCommand(const QByteArray& name);

// Tab completion of the word that ends at `cursor` in `line` from the server's names.
struct Completion {
    QByteArray line; // the line after completion
    qsizetype cursor = 0; // where the cursor goes
    QList<QByteArray> candidates; // every name that starts with the word, when more than one does
};
// One match completes the word and adds a blank; several complete their longest common start (letter case
// ignored, as the server ignores it, and written as the first candidate spells it) and list themselves;
// none leaves the line as it is. A word is a run of bytes without blanks; an empty word completes nothing.
Completion complete(const QByteArray& line, qsizetype cursor, const QList<QByteArray>& names);

} // namespace core
