#include "cli/LineEditor.h"

#include <QMetaObject>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <editline/readline.h>
#include <future>
#include <memory>

#include "core/CommandHistory.h"
#include "core/ServerLists.h"

namespace cli {

namespace {

// The library keeps one line editor per process and calls its completion without a context.
LineEditor* g_editor = nullptr;

// Only blanks end a word: a server's names hold dots, dashes and underscores, and a word may follow a quote.
char g_wordBreaks[] = " \t";

char* copyForLibrary(const QByteArray& bytes)
{
    char* copy = static_cast<char*>(std::malloc(size_t(bytes.size()) + 1));
    if (copy)
        std::memcpy(copy, bytes.constData(), size_t(bytes.size()) + 1);
    return copy;
}

} // namespace

LineEditor::LineEditor(QString historyPath, QByteArray prompt, NamesAsk askNames, int namesWaitMs, QObject* parent)
    : QObject(parent), m_historyPath(std::move(historyPath)), m_prompt(std::move(prompt)),
      m_askNames(std::move(askNames)), m_namesWaitMs(namesWaitMs)
{
    g_editor = this;
}

LineEditor::~LineEditor()
{
    stop();
    if (g_editor == this)
        g_editor = nullptr;
}

bool LineEditor::isQuitLine(const QByteArray& line)
{
    return line.trimmed() == ":q";
}

void LineEditor::start()
{
    if (m_reader.joinable())
        return;
    m_reader = std::thread([this] { readLoop(); });
}

void LineEditor::next()
{
    {
        std::lock_guard lock(m_mutex);
        m_goOn = true;
    }
    m_wake.notify_one();
}

void LineEditor::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // The thread waits for next() or stop() whenever the owner has a line, so it is normally not inside a read.
    // Should the run end while it is (the link failed while a line was being typed), it is left to the
    // process's end rather than waited for.
    if (m_reader.joinable()) {
        if (m_reading)
            m_reader.detach();
        else
            m_reader.join();
    }
}

void LineEditor::readLoop()
{
    const core::CommandHistory history(m_historyPath);
    rl_readline_name = "quillmark-cli";
    rl_attempted_completion_function = &LineEditor::completeWord;
    rl_completer_word_break_characters = g_wordBreaks;
    using_history();
    for (const QByteArray& kept : history.read())
        add_history(kept.constData());
    QByteArray last;
    for (;;) {
        m_reading = true;
        char* read = readline(m_prompt.constData());
        m_reading = false;
        if (!read) {
            QMetaObject::invokeMethod(
                this, [this] { emit inputEnded(); }, Qt::QueuedConnection);
            return;
        }
        const QByteArray line(read);
        std::free(read);
        // Kept in memory and in the file alike: a line with the rcon password is not recalled either.
        if (!isQuitLine(line) && line != last && core::CommandHistory::isKept(line)) {
            add_history(line.constData());
            history.add(line);
            last = line;
        }
        {
            std::lock_guard lock(m_mutex);
            m_goOn = false;
        }
        QMetaObject::invokeMethod(
            this, [this, line] { emit lineEntered(line); }, Qt::QueuedConnection);
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [this] { return m_goOn || m_stopping; });
        if (m_stopping)
            return;
    }
}

QList<QByteArray> LineEditor::namesForCompletion()
{
    if (m_names)
        return *m_names;
    // The names are the server's runtime's, asked on the event loop's thread; this one waits, bounded.
    auto promise = std::make_shared<std::promise<QList<QByteArray>>>();
    auto given = std::make_shared<std::once_flag>();
    std::future<QList<QByteArray>> names = promise->get_future();
    QMetaObject::invokeMethod(
        this,
        [this, promise, given] {
            m_askNames([promise, given](const QList<QByteArray>& known) {
                std::call_once(*given, [&] { promise->set_value(known); });
            });
        },
        Qt::QueuedConnection);
    if (names.wait_for(std::chrono::milliseconds(m_namesWaitMs)) != std::future_status::ready)
        return {};
    m_names = names.get();
    return *m_names;
}

char** LineEditor::completeWord(const char* text, int, int)
{
    // Never the library's own completion (file names): only the server's names.
    rl_attempted_completion_over = 1;
    if (!g_editor)
        return nullptr;
    const QByteArray word(text);
    const core::Completion completion = core::complete(word, word.size(), g_editor->namesForCompletion());
    if (completion.candidates.isEmpty()) {
        if (completion.line == word)
            return nullptr;
        // One name: the library writes it and a blank after it.
        char** matches = static_cast<char**>(std::calloc(2, sizeof(char*)));
        if (matches)
            matches[0] = copyForLibrary(completion.line.trimmed());
        return matches;
    }
    // Several: their longest common start, then the names the library lists.
    char** matches = static_cast<char**>(std::calloc(size_t(completion.candidates.size()) + 2, sizeof(char*)));
    if (!matches)
        return nullptr;
    matches[0] = copyForLibrary(completion.line);
    for (qsizetype i = 0; i < completion.candidates.size(); ++i)
        matches[i + 1] = copyForLibrary(completion.candidates[i]);
    return matches;
}

} // namespace cli
