#pragma once

#include <QByteArray>
#include <QEventLoop>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

#include "cli/CliOptions.h"
#include "core/ServerPoller.h"
#include "core/ServersFile.h"
#include "core/StatusQuery.h"

namespace core {
class ServerDirectory;
class ServerRuntime;
} // namespace core

namespace cli {

class LineEditor;

// One run of the command-line tool: the servers chosen, their passwords, the commands sent through each
// server's runtime (so through its pacer, and into its console log), the answers printed. Everything is over
// by the time-out, whatever the servers do.
class Run : public QObject {
    Q_OBJECT
public:
    explicit Run(Options options, QObject* parent = nullptr);
    ~Run() override;

    // The exit code (cli::Exit).
    int exec();

private:
    enum class State { Waiting, Answered, NoAnswer, Refused, NotSent };
    struct Target {
        core::ServerEntry entry;
        bool listed = false;
        QString name;
        State state = State::Waiting;
        QString reason;
        QList<QPair<QByteArray, QByteArray>> answers; // command, answer text
        QPointer<core::ServerRuntime> runtime;
        std::unique_ptr<core::ServerRuntime> ownRuntime; // a server not in the list
        qsizetype next = 0;
        bool started = false;
        bool refused = false;
        // The status query's.
        std::unique_ptr<core::ServerPoller> poller;
        core::ServerStatus status;
        qint64 pingMs = -1;
    };

    int fail(const QString& message);
    QString chooseFolder(QString* error) const;
    bool readCommands(QString* error);
    bool resolveTargets(QString* error);
    std::optional<QByteArray> givenPassword(QString* error) const;
    bool confirmChanges(QString* error);

    void startRcon(Target& target);
    std::optional<QByteArray> prompted(const QString& forWhom);
    void runtimeReady(Target& target, core::ServerRuntime* runtime, bool passwordMissing);
    void watchLink(Target& target);
    void askNext(Target& target);
    void startQuery(Target& target);
    void finish(Target& target, State state, const QString& reason = {});
    // The interactive mode: a typed line sent as the next command, the answer printed, then the next line.
    void readLines(Target& target);
    void lineTyped(Target& target, const QByteArray& typed);
    void printAnswer(const QByteArray& text) const;
    void timedOut();

    int report() const;
    void printPlain() const;
    void writeHeading(const Target& target) const;
    void printJson() const;
    // A server's name, address, port and state (with the reason when it has no answer), as JSON shows it.
    static QJsonObject serverObject(const Target& target);
    void printQuery() const;
    void printQueryJson() const;
    int exitCode() const;

    Options m_options;
    QString m_folder;
    QList<QByteArray> m_commands;
    std::optional<QByteArray> m_password; // from the environment or the password file
    std::unique_ptr<core::ServerDirectory> m_directory;
    std::vector<std::unique_ptr<Target>> m_targets;
    QEventLoop m_loop;
    QTimer m_deadline;
    bool m_colours = false;
    bool m_hadServersFolder = false;
    std::unique_ptr<LineEditor> m_editor;
};

} // namespace cli
