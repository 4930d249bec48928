#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace cli {

// The typed lines of the interactive mode, with line editing, history (Up, Down) and Tab completion from the
// line-editing library. The library's read blocks, so it runs on a thread of its own while the event loop
// (the pacer, the sockets, the time-outs) goes on here: one line is read, handed over with lineEntered(), and
// the next is read only once the owner has dealt with it (next()), so an answer is never printed across a
// line being typed.
class LineEditor : public QObject {
    Q_OBJECT
public:
    // The names Tab completes from, given to `done` on this object's thread once known (or none).
    using NamesAsk = std::function<void(std::function<void(const QList<QByteArray>&)> done)>;

    // `historyPath`: the lines kept from one run to the next (none kept when empty).
    LineEditor(QString historyPath, QByteArray prompt, NamesAsk askNames, int namesWaitMs, QObject* parent = nullptr);
    ~LineEditor() override;

    // Starts reading the first line.
    void start();
    // The last line is dealt with: read the next.
    void next();
    // Reads no more; the reading thread is gone when this returns, the terminal as it was.
    void stop();

    // Whether a line is the one that ends the interactive mode (":q"; "quit" and "exit" are server commands).
    static bool isQuitLine(const QByteArray& line);

signals:
    void lineEntered(const QByteArray& line);
    // Ctrl+D at an empty line, or the terminal gone.
    void inputEnded();

private:
    void readLoop();
    // The library's completion, on the reading thread.
    static char** completeWord(const char* text, int start, int end);
    QList<QByteArray> namesForCompletion();

    QString m_historyPath;
    QByteArray m_prompt;
    NamesAsk m_askNames;
    int m_namesWaitMs;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_reading{false}; // inside the library's read
    bool m_goOn = false;
    bool m_stopping = false;
    std::optional<QList<QByteArray>> m_names; // on the reading thread only, once known
};

} // namespace cli
