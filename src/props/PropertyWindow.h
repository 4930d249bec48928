#pragma once

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "core/PropValue.h"
#include "core/ServerSession.h"
#include "core/SharedState.h"

class PropTree;
class QLabel;
class QTreeWidgetItem;

// The property window: one group of server variables (a console.ini section) as a tree; a click asks the
// server for a value, an edit of a value sets it. The object outlives its closing: its group and image key stay
// until the next group is opened.
//
// A top-level node is a variable; its first child, once a value came, is the value node; a second one shows a
// latched value while the server reports one.
class PropertyWindow : public QWidget {
    Q_OBJECT
public:
    // Node data besides the label: the node's key (variable name, or name + "_val") and its image key.
    static constexpr int KeyRole = Qt::UserRole;
    static constexpr int ImageKeyRole = Qt::UserRole + 1;
    // On a latched node: the value waiting for the next map, as the server gave it.
    static constexpr int LatchedValueRole = Qt::UserRole + 2;

    // Requests go to the server through `session`; the answers the window waits for itself (the whole group
    // read, the value read back after a set) come back through it as asked answers.
    PropertyWindow(core::SharedState& state, core::ServerSession& session, QWidget* owner = nullptr);
    ~PropertyWindow() override;

    // Closes the window, forgets its tree, then loads it anew on the group and shows it.
    void openGroup(const QString& group, const QString& iconKey);
    // Shows the value an answer carries under its variable's node, whoever asked (a query typed in the
    // console too), with its latched value if any; an answer for a variable not in the tree changes nothing.
    void showAnswerInTree(const QByteArray& reply);
    // Adds a variable node for each name of a key-name list (names each followed by a NUL).
    void addVariables(const QByteArray& list);

    // Reads every variable of the group from one "cvarlist" answer; a variable that list leaves out, or one
    // whose change may be latched for the next map, is asked on its own. Each value is shown under its
    // variable; a value that does not come back says so, and so does one the server does not know.
    void readAll();
    bool reading() const { return !m_toRead.isEmpty() || m_readPending > 0; }
    // Whether opening a group reads it all at once (the program does; tests of single clicks may not).
    void setReadAllOnOpen(bool on) { m_readAllOnOpen = on; }

    // The console.ini section shown, and the image of its variables; empty before the first group.
    const QString& groupName() const { return m_groupName; }
    const QString& iconKey() const { return m_iconKey; }

    const QHash<QString, QIcon>& images() const { return m_images; }

signals:
    // A whole-group read ended; its answers went to the tree only, and this says what it did
    // ("read 20 variables of Game").
    void groupRead(const QString& summary);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    void nodeClicked(QTreeWidgetItem* node);
    void labelEdited(QTreeWidgetItem* node, const QString& text, const QString& before);
    void showAnswer(QTreeWidgetItem* variable, const core::CvarAnswer& answer);
    void showNoAnswer(QTreeWidgetItem* variable);
    QTreeWidgetItem* variableNamed(const QByteArray& name) const;
    // Asks the server for one variable and shows the value under it; `done` learns the node and whether a value
    // came (not called once another group has been opened). False when the request could not be queued.
    enum class ValueOutcome { Shown, Unknown, NoAnswer };
    using ValueShown = std::function<void(QTreeWidgetItem* node, ValueOutcome outcome)>;
    bool askValue(const QByteArray& name, ValueShown done = {},
        core::RequestPriority priority = core::RequestPriority::Admin,
        core::AskedAnswers::Audience audience = core::AskedAnswers::Audience::Everyone);
    void showServerWord(QTreeWidgetItem* variable, const QByteArray& line);
    void readNext();
    void showReadProgress();
    QTreeWidgetItem* selectedNode() const;
    void layoutTree();

    core::SharedState& m_state;
    core::ServerSession& m_session;

    QString m_groupName;
    QString m_iconKey;
    // The section's key names as read at the last load (see core::memberList).
    QByteArray m_memberList;

    PropTree* m_tree = nullptr;
    QHash<QString, QIcon> m_images;

    QLabel* m_readProgress = nullptr;
    QList<QByteArray> m_toRead;
    int m_readPending = 0;
    bool m_readSummaryDue = false; // a whole-group read is under way, and its summary not yet told
    bool m_readingList = false;
    int m_readUnknown = 0;
    int m_readTotal = 0;
    int m_readMissing = 0;
    bool m_readAllOnOpen = true;
    // Counts the groups opened: an answer asked for an earlier tree is not shown in this one.
    int m_treeGeneration = 0;
};
