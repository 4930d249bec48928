#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include "core/MyProc.h"
#include "core/RconLink.h"

// The property window: one group of server variables (a console.ini section) as a tree; a click asks the
// server for a value, an edit of a value sets it. The object outlives its closing: lcPropName and lcIcon
// keep their values until the next group is opened.
class PropertyWindow : public QWidget {
    Q_OBJECT
public:
    PropertyWindow(core::MyProc& state, const QString& programFolder, core::SendRequest send,
                   QWidget* owner = nullptr);

    // Closes the window, forgets its tree, then loads it anew on the group and shows it.
    void openGroup(const QString& group, const QString& iconKey);
    // Shows the value a reply carries under the selected variable.
    void AddPropValue(const QByteArray& lcValue);

    QString lcPropName;
    QString lcIcon;

private:
    core::MyProc& m_state;
    QString m_folder;
    core::SendRequest m_send;
};
