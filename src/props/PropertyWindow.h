#pragma once

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QString>
#include <QWidget>

#include "core/MyProc.h"
#include "core/RconLink.h"

class PropTree;
class QTreeWidgetItem;

// The property window: one group of server variables (a console.ini section) as a tree; a click asks the
// server for a value, an edit of a value sets it. The object outlives its closing: lcPropName and lcIcon
// keep their values until the next group is opened.
//
// A top-level node is a variable; its first child, once a value came, is the value node; a second one shows a
// latched value while the server reports one.
class PropertyWindow : public QWidget {
    Q_OBJECT
public:
    // Node data besides the label: the node's key (variable name, or name + "_val") and its image key.
    static constexpr int KeyRole = Qt::UserRole;
    static constexpr int ImageKeyRole = Qt::UserRole + 1;

    PropertyWindow(core::MyProc& state, const QString& programFolder, core::SendRequest send,
                   QWidget* owner = nullptr);
    ~PropertyWindow() override;

    // Closes the window, forgets its tree, then loads it anew on the group and shows it.
    void openGroup(const QString& group, const QString& iconKey);
    // Shows the value an answer for the selected variable carries under it (and its latched value, if any).
    void AddPropValue(const QByteArray& lcValue);
    // Adds a variable node for each name of a key-name list (names each followed by a NUL).
    void parseMembers(const QByteArray& list);

    QString lcPropName;
    QString lcIcon;
    // The section's key names as read at the last load (see core::memberList).
    QByteArray cTreeMembers;

    const QHash<QString, QIcon>& images() const { return myIcons; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    void NodeClick(QTreeWidgetItem* node);
    void AfterLabelEdit(QTreeWidgetItem* node, const QString& text, const QString& before);
    QTreeWidgetItem* selectedNode() const;
    void layoutTree();

    core::MyProc& m_state;
    QString m_folder;
    core::SendRequest m_send;

    PropTree* TreeMenu = nullptr;
    QHash<QString, QIcon> myIcons;
};
