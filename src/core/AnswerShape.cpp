#include "core/AnswerShape.h"

#include "core/PropValue.h"


namespace core {

namespace {

bool isDigits(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Whether a whole line (between line feeds) reads "<digits><suffix>".
bool hasCountLine(const QByteArray& text, QByteArrayView suffix)
{
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            return false; // a last line without its line feed may still grow
        const QByteArrayView line(text.constData() + start, end - start);
        if (line.endsWith(suffix) && isDigits(line.first(line.size() - suffix.size())))
            return true;
        start = end + 1;
    }
    return false;
}

// The variable a value query names: the request is the name in double quotes and a carriage return.
QByteArray queriedName(const QByteArray& command)
{
    if (command.size() >= 3 && command.startsWith('"') && command.endsWith("\"\r"))
        return command.mid(1, command.size() - 3);
    return {};
}

QByteArray firstWord(const QByteArray& command)
{
    const QByteArray trimmed = command.trimmed();
    const qsizetype blank = trimmed.indexOf(' ');
    return (blank < 0 ? trimmed : trimmed.left(blank)).toLower();
}

} // namespace

AnswerForm answerFormOf(const QByteArray& command)
{
    if (!queriedName(command).isEmpty())
        return AnswerForm::VariableValue;
    const QByteArray word = firstWord(command);
    if (word == "status")
        return AnswerForm::StatusTable;
    if (word == "cmdlist")
        return AnswerForm::CommandList;
    if (word == "cvarlist")
        return AnswerForm::VariableList;
    if (word == "dir")
        return AnswerForm::Directory;
    return AnswerForm::Any;
}

bool isHarmlessQuestion(const QByteArray& command)
{
    return answerFormOf(command) != AnswerForm::Any;
}

QByteArray statusTable(const QByteArray& answer, bool* complete)
{
    if (complete)
        *complete = false;
    qsizetype start = answer.startsWith("map: ") ? 0 : answer.indexOf("\nmap: ");
    if (start < 0)
        return {};
    if (answer[start] == '\n')
        ++start;
    // The column titles and the rule follow the map line; the rows end at the first empty line after them.
    const qsizetype titles = answer.indexOf('\n', start);
    if (titles < 0)
        return answer.mid(start);
    const qsizetype rule = answer.indexOf('\n', titles + 1);
    if (rule < 0)
        return answer.mid(start);
    const qsizetype end = answer.indexOf("\n\n", rule);
    if (end < 0)
        return answer.mid(start);
    if (complete)
        *complete = true;
    return answer.mid(start, end + 2 - start);
}

AnswerProgress answerProgress(AnswerForm form, const QByteArray& command, const QByteArray& text)
{
    switch (form) {
    case AnswerForm::Any:
        return text.isEmpty() ? AnswerProgress::Nothing : AnswerProgress::Started;
    case AnswerForm::StatusTable: {
        bool complete = false;
        const QByteArray table = statusTable(text, &complete);
        if (complete)
            return AnswerProgress::Complete;
        return table.isEmpty() ? AnswerProgress::Nothing : AnswerProgress::Started;
    }
    case AnswerForm::CommandList:
        if (hasCountLine(text, " commands"))
            return AnswerProgress::Complete;
        return text.isEmpty() ? AnswerProgress::Nothing : AnswerProgress::Started;
    case AnswerForm::VariableList:
        if (hasCountLine(text, " cvar indexes"))
            return AnswerProgress::Complete;
        return text.isEmpty() ? AnswerProgress::Nothing : AnswerProgress::Started;
    case AnswerForm::VariableValue: {
        const QByteArray name = queriedName(command);
        // The value and its latched line come in one datagram: once the value is there, the answer is whole.
        if (cvarAnswer(text, name))
            return AnswerProgress::Complete;
        return unknownVariable(text, name) ? AnswerProgress::Complete : AnswerProgress::Nothing;
    }
    case AnswerForm::Directory:
        return text.contains("Directory of ") ? AnswerProgress::Started : AnswerProgress::Nothing;
    }
    return AnswerProgress::Nothing;
}

} // namespace core
