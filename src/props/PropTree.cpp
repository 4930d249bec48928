/*
 * Labels open only through startLabelEdit, which records the node and its old text. commitData
 * keeps the typed text, and closeEditor then reports the edit once through afterLabelEdit, but
 * only if a commit came and the node still exists.
 */
#include "props/PropTree.h"

#include <QLineEdit>

PropTree::PropTree(QWidget* parent) : QTreeWidget(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void PropTree::startLabelEdit(QTreeWidgetItem* node)
{
    if (!node || !(node->flags() & Qt::ItemIsEditable))
        return;
    m_editing = indexFromItem(node);
    m_committed = false;
    m_before = node->text(0);
    editItem(node, 0);
}

void PropTree::commitData(QWidget* editor)
{
    QTreeWidget::commitData(editor);
    if (!m_editing.isValid())
        return;
    m_committed = true;
    // The text as typed, not as the item stores it back.
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        m_entered = line->text();
    else
        m_entered = itemFromIndex(m_editing)->text(0);
}

void PropTree::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTreeWidget::closeEditor(editor, hint);
    const QPersistentModelIndex edited = m_editing;
    const bool committed = m_committed;
    // The state is cleared before the signal, so a handler that starts another edit begins fresh
    // and this edit is never reported twice.
    m_editing = QPersistentModelIndex();
    m_committed = false;
    if (committed && edited.isValid())
        emit afterLabelEdit(itemFromIndex(edited), m_entered, m_before);
}
