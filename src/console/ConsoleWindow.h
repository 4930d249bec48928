#pragma once

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/ConnectionState.h"
#include "core/MyProc.h"
#include "core/ReplyLines.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class Dialogs;
class OutputView;
class QueuedBoxes;
namespace core {
class RconLink;
}

// What the console window needs from the frame it lives in: the status bar panels, and the other windows a
// reply may be routed to. The frame implements it; the console never reaches into other windows itself.
class ConsoleHost {
public:
    virtual ~ConsoleHost() = default;
    virtual QString panelText(int panel) const = 0;
    virtual void setPanelText(int panel, const QString& text) = 0;
    // True once a property group has been opened: from then on every non-empty reply goes to the browser too.
    virtual bool propertyBrowserWaiting() const = 0;
    virtual void addPropValue(const QByteArray& reply) = 0;
    // A datagram arrived while a status cycle may be pending; `empty` when nothing was left of it.
    virtual void statusReply(bool empty) = 0;
    // The snapshot of the pending status cycle was written to users.txt, or could not be (with the reason).
    virtual void snapshotWritten(bool saved, const QString& reason) = 0;
    // The server's command and variable names for Tab completion, handed to `use` once known (asked of the
    // server the first time); an empty list when the server gives none.
    virtual void withCompletionNames(std::function<void(const QList<QByteArray>&)> use) = 0;
    // The names are asked again at the next Tab.
    virtual void forgetCompletionNames() = 0;
};

// Where "Save transcript as..." writes, and whether the colour codes stay in the text.
struct TranscriptTarget {
    QString path;
    bool keepCodes = true;
};
// Asks the admin for the transcript's file; no value when the question was cancelled.
using TranscriptQuestion = std::function<std::optional<TranscriptTarget>(QWidget* parent)>;

// "command console": the command line, the output pane and the link to the server.
class ConsoleWindow : public QWidget {
    Q_OBJECT
public:
    // Datagrams closer together than this belong to one answer: a line one of them left open goes on in
    // the next. The server sends the parts of one answer at once.
    static constexpr int kBurstMs = 200;

    ConsoleWindow(core::MyProc& state, const QString& programFolder, Dialogs& dialogs, ConsoleHost& host,
                  QWidget* parent = nullptr);

    // Reads console.ini, builds the request prefix, sets the pane's look and opens the link.
    void load();

    // Appends one reply to the output: OPtext grows at once, the pane catches up once per event-loop turn.
    void addCon(const QByteArray& lcText);
    // Adds a reply of the status cycle to the snapshot and rewrites users.txt. False, with the reason when
    // asked for, when the file could not be written.
    bool writeCfg(const QString& lcFile, const QByteArray& lcText, QString* error = nullptr);
    // The one way every window sends a request to the server.
    bool send(const QByteArray& request);

    // The console's tools, also in the pane's context menu.
    void showFindBar();
    void clearOutput();
    // Asks where to save, then saves; a file that cannot be written is told in a box.
    void saveTranscriptAs();
    // The shown lines as plain text, one line feed after each; colour codes kept or stripped.
    bool saveTranscript(const QString& path, bool keepCodes, QString* error = nullptr) const;
    void setTranscriptQuestion(TranscriptQuestion question) { m_transcriptQuestion = std::move(question); }
    void changeFontSize(int steps);
    QAction* action(const char* objectName) const;

    const QByteArray& outputText() const { return OPtext; }
    core::RconLink& link() const { return *WSClient; }
    QComboBox* commandLine() const { return comLine; }
    OutputView* output() const { return cOutput; }
    QColor backColor() const { return nBackColor; }
    QColor foreColor() const { return nForeColor; }

    // The window has no layout of its own (its controls follow the resize rules): say how big it starts.
    QSize sizeHint() const override;

    // The reply handler: one run per arrived datagram.
    void handleDatagram(const QByteArray& datagram);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void enterCommand();
    void recall(int step);
    void completeWord();
    void applyCompletion(const QByteArray& line, qsizetype cursor, const QList<QByteArray>& names);
    void flushPane();
    void appendRecord(const QByteArray& bytes);
    void scheduleFlush();
    void echoCommand(const QByteArray& command);
    void closeOpenLine();
    void layoutControls();
    void placeFindBar();
    void findFromBar(bool backwards);
    void buildActions();
    void buildFindBar();
    void reportOpenFailure(const QString& reason);
    void reportUnreachable();
    void reportPasswordRefusal();
    void updateConnectionPanel();

    core::MyProc& m_state;
    QString m_folder;
    Dialogs& m_dialogs;
    ConsoleHost& m_host;

    QComboBox* comLine = nullptr;
    OutputView* cOutput = nullptr;
    core::RconLink* WSClient = nullptr;
    QueuedBoxes* m_boxes = nullptr;

    QColor nBackColor;
    QColor nForeColor;
    QString cFontName;
    double nFontSize = 0;
    QByteArray OPtext;

    bool m_flushQueued = false;  // the pane catches up with OPtext once per event-loop turn
    int m_historyPos = 0;
    // The candidates a Tab listed, which the next Tabs step through while the line is as the last one left it.
    struct CompletionCycle {
        QList<QByteArray> candidates;
        qsizetype index = -1;
        QByteArray before; // the line up to the word
        QByteArray after;  // the line after the word
        QByteArray shownLine;
    } m_cycle;
    bool m_outageReported = false;
    bool m_openFailureReported = false;
    bool m_passwordRefusalReported = false;

    core::ReplyLines m_replyLines;
    qint64 m_lastDatagramMs = -1;  // on m_clock, for telling the datagrams of one burst
    QTimer m_lineCloser;           // ends a line left open once its burst is over

    core::ConnectionState m_connection;
    QElapsedTimer m_clock;
    QTimer m_panelTimer; // panel 1 counts the seconds of silence
    QString m_peerText;

    QFrame* m_findBar = nullptr;
    QLineEdit* m_findText = nullptr;
    QLabel* m_findStatus = nullptr;
    TranscriptQuestion m_transcriptQuestion;
};
