#pragma once

#include <QByteArray>
#include <QColor>
#include <QWidget>

#include "core/MyProc.h"

class QComboBox;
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
};

// "command console": the command line, the output pane and the link to the server.
class ConsoleWindow : public QWidget {
    Q_OBJECT
public:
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
    void flushPane();
    void layoutControls();
    void reportOpenFailure(const QString& reason);
    void reportUnreachable();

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
    bool m_outageReported = false;
    bool m_openFailureReported = false;
};
