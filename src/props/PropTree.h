#pragma once

#include <QPersistentModelIndex>
#include <QString>
#include <QTreeWidget>

// The variable tree. Labels open for editing only when the window asks (startLabelEdit); the tree's own
// gestures (a second click, F2, typing) never open one. A finished edit is reported once with the text
// entered; an edit the user cancels is not reported and the label keeps its old text.
class PropTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit PropTree(QWidget* parent = nullptr);

    void startLabelEdit(QTreeWidgetItem* node);

signals:
    // `before` is the label's text when the edit began.
    void afterLabelEdit(QTreeWidgetItem* node, const QString& text, const QString& before);

protected slots:
    void commitData(QWidget* editor) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    // The node being edited, as an index: it may be removed (the tree rebuilt) while its editor is open.
    QPersistentModelIndex m_editing;
    bool m_committed = false;
    QString m_entered;
    QString m_before;
};
