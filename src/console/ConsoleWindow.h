#pragma once

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/CommandHistory.h"
#include "core/ReplyLines.h"
#include "core/ServerSession.h"
#include "core/SharedState.h"
#include "ui/Dialogs.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class NoticeBar;
class OutputView;
class QueuedBoxes;

// What the console window needs from the frame it lives in, besides the conversation with the server.
class ConsoleHost {
public:
    virtual ~ConsoleHost() = default;
    // The server's command and variable names for Tab completion, handed to `use` once known (asked of the
    // server the first time); an empty list when the server gives none.
    virtual void withCompletionNames(std::function<void(const QList<QByteArray>&)> use) = 0;
    // The names are asked again at the next Tab.
    virtual void forgetCompletionNames() = 0;
    // The server as the admin knows it ("Alpha (127.0.0.1:27960)"), for what the console tells of it.
    virtual QString serverDescription() const = 0;
    // Where the server's rcon password is kept, in words ("the desktop's keyring").
    virtual QString passwordPlace() const = 0;
    // Opens the server's Edit dialog (address, port, password).
    virtual void editServer() = 0;
};

// Where "Save transcript as..." writes, and whether the colour codes stay in the text.
struct TranscriptTarget {
    QString path;
    bool keepCodes = true;
};
// Asks the admin for the transcript's file; no value when the question was cancelled.
// `proposed` is the name offered (a dated one).
using TranscriptQuestion
    = std::function<std::optional<TranscriptTarget>(QWidget* parent, const QString& proposed)>;

// "command console": the command line and the output pane; what is typed goes to the server through the session.
class ConsoleWindow : public QWidget {
    Q_OBJECT
public:
    // Datagrams closer together than this belong to one answer: a line one of them left open goes on in
    // the next. The server sends the parts of one answer at once.
    static constexpr int kBurstMs = 200;

    ConsoleWindow(core::ServerSession& session, core::SharedState& state, Dialogs& dialogs, ConsoleHost& host,
        QWidget* parent = nullptr);

    // Reads the pane's look from console.ini (its path in `state`); the server's link is its runtime's.
    void load();
    // Where typed commands are kept for the next run; what it holds is recalled with Up at once.
    void setHistoryFile(const QString& path);
    // The console's own actions, for the frame's Console menu (the pane's context menu shows them too).
    const QList<QAction*>& menuActions() const { return m_menuActions; }

    // Appends one reply to the output: m_record grows at once, the pane catches up once per event-loop turn.
    void appendReply(const QByteArray& text);
    // A line of the program's own about the conversation (a request that waits, one that went unanswered).
    void appendNote(const QString& text);
    // A message box, opened from the event loop once the window is on screen, after any that already wait.
    void postBox(const QString& text, Dialogs::Icon icon);
    // One dim line on what the program did for itself, whose answer went to the asker only ("read 20
    // variables of Game").
    void appendBackgroundNote(const QString& text);
    // A command shown as typed lines are (and kept in the transcript), for one sent from elsewhere (to many
    // servers at once), so that its answer below has its question above.
    void echoCommand(const QByteArray& command);
    // A whole request (prefix included) to the server.
    bool send(const QByteArray& request);
    // A command another window sent for the admin (a message to a player, a ban), marked as a typed one.
    void showSentCommand(const QByteArray& command) { echoCommand(command); }

    // The console's tools, also in the pane's context menu.
    void showFindBar();
    void clearOutput();
    // Asks where to save, then saves; a file that cannot be written is told in a box.
    void saveTranscriptAs();
    // The shown lines as plain text, one line feed after each; colour codes kept or stripped.
    bool saveTranscript(const QString& path, bool keepCodes, QString* error = nullptr) const;
    void setTranscriptQuestion(TranscriptQuestion question) { m_transcriptQuestion = std::move(question); }
    // The name "Save transcript as..." offers: dated to the minute, in the documents folder.
    static QString proposedTranscriptPath(const QDateTime& now);
    void changeFontSize(int steps);
    QAction* action(const char* objectName) const;

    const QByteArray& outputText() const { return m_record; }
    QComboBox* commandLine() const { return m_commandLine; }
    // The line across the top of the console that tells an outage or a refused password without a box.
    NoticeBar* noticeBar() const { return m_notice; }
    OutputView* output() const { return m_output; }
    QColor backColor() const { return m_backColor; }
    QColor foreColor() const { return m_foreColor; }

    // The window has no layout of its own (its controls follow the resize rules): say how big it starts.
    QSize sizeHint() const override;

signals:
    // A typed command, as echoed into the record.
    void commandEchoed(const QByteArray& command);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void enterCommand();
    void sendTyped(const QByteArray& command);
    void recall(int step);
    void completeWord();
    void applyCompletion(const QByteArray& line, qsizetype cursor, const QList<QByteArray>& names);
    void flushPane();
    void appendRecord(const QByteArray& bytes);
    void scheduleFlush();
    void closeOpenLine();
    void layoutControls();
    void placeFindBar();
    void findFromBar(bool backwards);
    void buildActions();
    void buildFindBar();
    void reportOpenFailure(const QString& reason);
    // A typed command that did not reach the server, marked where its answer would have come.
    void noteNotSent(const QByteArray& command, const QString& reason);
    void showDatagram(const QByteArray& datagram, const QByteArray& text);
    void reportUnreachable(const QString& reason);
    void reportPasswordRefusal(const QByteArray& text);
    // Told in the console and in the notice bar, never in a box: a box would take the keys of the next command.
    void tellTrouble(const QString& kind, const QString& note, const QString& notice);
    void placeNoticeBar();

    core::ServerSession& m_session;
    core::SharedState& m_state;
    Dialogs& m_dialogs;
    ConsoleHost& m_host;

    QComboBox* m_commandLine = nullptr;
    OutputView* m_output = nullptr;
    QueuedBoxes* m_boxes = nullptr;
    NoticeBar* m_notice = nullptr;

    QColor m_backColor;
    QColor m_foreColor;
    QString m_fontName;
    double m_fontSize = 0;
    QByteArray m_record;

    bool m_flushQueued = false; // the pane catches up with m_record once per event-loop turn
    int m_historyPos = 0;
    // The candidates a Tab listed, which the next Tabs step through while the line is as the last one left it.
    struct CompletionCycle {
        QList<QByteArray> candidates;
        qsizetype index = -1;
        QByteArray before; // the line up to the word
        QByteArray after; // the line after the word
        QByteArray shownLine;
    } m_cycle;
    bool m_outageReported = false;
    core::CommandHistory m_history;
    QList<QAction*> m_menuActions;
    bool m_historyFailureTold = false;
    QString m_openFailure; // why the link could not be opened, for the commands typed after
    bool m_openFailureReported = false;
    bool m_passwordRefusalReported = false;
    // A typed line the server would mangle, already warned about: Enter on it again sends it anyway.
    QByteArray m_warnedLine;
    // Typed commands handed to the session and not yet sent (the server's allowance), by number.
    QSet<quint64> m_typedWaiting;
    quint64 m_typedCount = 0;

    core::ReplyLines m_replyLines;
    qint64 m_lastDatagramMs = -1; // on the session's arrival clock, for telling the datagrams of one burst
    QTimer m_lineCloser; // ends a line left open once its burst is over

    QFrame* m_findBar = nullptr;
    QLineEdit* m_findText = nullptr;
    QLabel* m_findStatus = nullptr;
    TranscriptQuestion m_transcriptQuestion;
};
