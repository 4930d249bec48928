#include "props/PropertyWindow.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

#include <utility>

#include "core/Ini.h"
#include "core/PropValue.h"
#include "core/ServerLists.h"
#include "props/PropIcons.h"
#include "props/PropTree.h"
#include "ui/ColourText.h"
#include "ui/Twips.h"

namespace {

// The window opens with this client area, in twips.
constexpr double kOpenWidth = 3744;
constexpr double kOpenHeight = 4668;
// What the window's outer size keeps beside the tree, in twips.
constexpr double kWidthAllowance = 128;
constexpr double kHeightAllowance = 384;

const QString kValueImage = QStringLiteral("val");

// A whole-group read: the server answers ten requests at once from one address and then about one a second,
// dropping the rest without a word. Four at once and then one every 1.2 s leaves room for the admin's own
// commands at any time.

QTreeWidgetItem* makeNode(
    const QByteArray& key, const QString& text, const QString& imageKey, const QHash<QString, QIcon>& images)
{
    auto* node = new QTreeWidgetItem;
    node->setData(0, PropertyWindow::KeyRole, core::toText(key));
    node->setData(0, PropertyWindow::ImageKeyRole, imageKey);
    node->setText(0, text);
    node->setIcon(0, images.value(imageKey));
    return node;
}

} // namespace

PropertyWindow::PropertyWindow(core::SharedState& state, core::ServerSession& session, QWidget* owner)
    : QWidget(owner, Qt::Window), m_state(state), m_session(session), m_images(propertyImages())
{
    setObjectName(QStringLiteral("form2"));

    m_tree = new PropTree(this);
    m_tree->setObjectName(QStringLiteral("TreeMenu"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setIconSize(QSize(kPropImageSize, kPropImageSize));
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Values are drawn with their colour codes as colours; the label, and so its editor, keeps the codes.
    m_tree->setItemDelegate(new ui::ColourCodeDelegate(m_tree));
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) { nodeClicked(node); });
    connect(m_tree, &PropTree::afterLabelEdit, this, &PropertyWindow::labelEdited);

    auto* readAllAction = new QAction(tr("Read all"), this);
    readAllAction->setObjectName(QStringLiteral("readAll"));
    readAllAction->setShortcut(QKeySequence::Refresh);
    readAllAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(readAllAction, &QAction::triggered, this, &PropertyWindow::readAll);
    addAction(readAllAction);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this, readAllAction](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(readAllAction);
        menu.exec(m_tree->viewport()->mapToGlobal(at));
    });

    // A status line below the tree, never over it: drawn over the tree, it would hide its last row.
    m_readProgress = new QLabel(this);
    m_readProgress->setObjectName(QStringLiteral("readProgress"));
    m_readProgress->setContentsMargins(4, 2, 4, 2);
    m_readProgress->hide();

    resize(twipsToPixels(kOpenWidth), twipsToPixels(kOpenHeight));
}

PropertyWindow::~PropertyWindow()
{
    // The base class closes the window after this, and closing ends a label edit that is still open: its
    // end must not reach this window's members, which are gone by then.
    m_tree->disconnect(this);
}

void PropertyWindow::openGroup(const QString& group, const QString& iconKey)
{
    close();
    m_groupName = group;
    m_iconKey = iconKey;
    resize(twipsToPixels(kOpenWidth), twipsToPixels(kOpenHeight));
    load();
    show();
    if (m_readAllOnOpen)
        readAll();
}

void PropertyWindow::load()
{
    setWindowTitle(m_groupName);

    ++m_treeGeneration;
    m_readSummaryDue = false;
    m_toRead.clear();
    m_readingList = false;
    m_readPending = 0;
    m_readProgress->hide();
    layoutTree();
    m_tree->clear();
    m_memberList = core::memberList(core::iniKeyNames(core::toBytes(m_groupName), m_state.iniPath));
    if (!m_groupName.isEmpty() || !m_iconKey.isEmpty())
        addVariables(m_memberList);
}

void PropertyWindow::addVariables(const QByteArray& list)
{
    for (const QByteArray& name : core::memberNames(list)) {
        QTreeWidgetItem* node = makeNode(name, core::toText(name), m_iconKey, m_images);
        node->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        m_tree->addTopLevelItem(node);
    }
}

void PropertyWindow::nodeClicked(QTreeWidgetItem* node)
{
    if (!node)
        return;
    if (!node->parent()) {
        // Every click asks again, also for a variable that already shows a value.
        m_session.send(core::valueQuery({}, core::toBytes(node->text(0))));
        return;
    }
    m_tree->startLabelEdit(node);
}

QTreeWidgetItem* PropertyWindow::selectedNode() const
{
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void PropertyWindow::showAnswerInTree(const QByteArray& reply)
{
    if (!isVisible())
        return;
    // Replies are not matched with queries, so a reply is taken only in the form of a value answer (or the
    // server's "unknown command") naming a variable of the tree: any other reply (a broadcast, a kick's
    // answer) must never land in a value node, where an edit would send it back as the variable's value.
    if (!reply.contains("\" is:\"") && !reply.contains("unknown command: "))
        return;
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = m_tree->topLevelItem(i);
        const QByteArray name = core::toBytes(node->text(0));
        if (const std::optional<core::CvarAnswer> answer = core::cvarAnswer(reply, name))
            showAnswer(node, *answer);
        else if (const std::optional<QByteArray> unknown = core::unknownVariable(reply, name))
            showServerWord(node, *unknown);
    }
}

void PropertyWindow::showAnswer(QTreeWidgetItem* node, const core::CvarAnswer& answer)
{
    const QByteArray name = core::toBytes(node->text(0));
    QTreeWidgetItem* valueNode = node->childCount() > 0 ? node->child(0) : nullptr;
    if (valueNode && !(valueNode->flags() & Qt::ItemIsEditable)) {
        // Only a note that no value came: it gives way to the value.
        qDeleteAll(node->takeChildren());
        valueNode = nullptr;
    }
    if (!valueNode) {
        valueNode = makeNode(core::valueKey(name), QString(), kValueImage, m_images);
        valueNode->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
        node->addChild(valueNode);
    }
    valueNode->setText(0, core::toText(answer.value));

    // A latched value waits for the next map: shown beneath, never offered for editing.
    QTreeWidgetItem* latchedNode = node->childCount() > 1 ? node->child(1) : nullptr;
    if (answer.latched) {
        if (!latchedNode) {
            latchedNode = makeNode(name + "_latched", QString(), kValueImage, m_images);
            latchedNode->setFlags(Qt::ItemIsEnabled);
            node->addChild(latchedNode);
        }
        latchedNode->setText(0, QStringLiteral("latched: ") + core::toText(*answer.latched));
        latchedNode->setData(0, LatchedValueRole, core::toText(*answer.latched));
    } else {
        delete latchedNode;
    }
    node->setExpanded(true);
}

void PropertyWindow::showNoAnswer(QTreeWidgetItem* node)
{
    // A value shown earlier stays: it is still the last one the server gave.
    if (node->childCount() > 0 && (node->child(0)->flags() & Qt::ItemIsEditable))
        return;
    qDeleteAll(node->takeChildren());
    QTreeWidgetItem* note
        = makeNode(core::toBytes(node->text(0)) + "_none", tr("(no answer from the server)"), kValueImage, m_images);
    note->setFlags(Qt::ItemIsEnabled);
    node->addChild(note);
    node->setExpanded(true);
}

void PropertyWindow::showServerWord(QTreeWidgetItem* node, const QByteArray& line)
{
    // The server's own words (it does not know the variable), as a note in place of a value.
    qDeleteAll(node->takeChildren());
    QTreeWidgetItem* note = makeNode(core::toBytes(node->text(0)) + "_none", core::toText(line), kValueImage, m_images);
    note->setFlags(Qt::ItemIsEnabled);
    node->addChild(note);
    node->setExpanded(true);
}

QTreeWidgetItem* PropertyWindow::variableNamed(const QByteArray& name) const
{
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
        if (core::toBytes(m_tree->topLevelItem(i)->text(0)) == name)
            return m_tree->topLevelItem(i);
    return nullptr;
}

void PropertyWindow::readAll()
{
    if (m_memberList == core::memberList({}) || reading())
        return;
    const QList<QByteArray> names = core::memberNames(m_memberList);
    m_toRead.clear();
    m_readTotal = int(names.size());
    m_readMissing = 0;
    m_readUnknown = 0;
    m_readPending = 1;
    m_readingList = true;
    m_readSummaryDue = true;
    // One "cvarlist" answers every variable of the server with its value; only what it leaves out is asked
    // one by one.
    const int generation = m_treeGeneration;
    const bool asked = m_session.ask(
        "cvarlist",
        [this, names, generation](const core::AskedAnswers::Answer& reply) {
            if (generation != m_treeGeneration)
                return;
            m_readPending = 0;
            m_readingList = false;
            const QList<core::ListedVariable> listed
                = reply.answered ? core::listedVariables(reply.text) : QList<core::ListedVariable>();
            for (const QByteArray& name : names) {
                const core::ListedVariable* found = core::findVariable(listed, name);
                QTreeWidgetItem* node = variableNamed(name);
                // A latched variable may hold a value for the next map, which only its own query tells.
                if (found && !found->latchable() && node)
                    showAnswer(node, core::CvarAnswer{found->name, found->value, std::nullopt});
                else
                    m_toRead.append(name);
            }
            readNext();
            showReadProgress();
        },
        this, core::RequestPriority::Background, core::AskedAnswers::Audience::AskerOnly);
    if (!asked) {
        m_readPending = 0;
        m_readingList = false;
        m_toRead = names;
        readNext();
    }
    showReadProgress();
}

void PropertyWindow::readNext()
{
    // One at a time: each asks when the one before is answered, so the queue of asked answers never fills.
    if (m_toRead.isEmpty())
        return;
    const QByteArray name = m_toRead.takeFirst();
    ++m_readPending;
    const bool queued = askValue(
        name,
        [this](QTreeWidgetItem* node, ValueOutcome outcome) {
            --m_readPending;
            if (outcome == ValueOutcome::NoAnswer) {
                ++m_readMissing;
                if (node)
                    showNoAnswer(node);
            } else if (outcome == ValueOutcome::Unknown) {
                ++m_readUnknown;
            }
            readNext();
            showReadProgress();
        },
        core::RequestPriority::Background, core::AskedAnswers::Audience::AskerOnly);
    if (!queued) {
        --m_readPending;
        ++m_readMissing;
        if (QTreeWidgetItem* node = variableNamed(name))
            showNoAnswer(node);
        readNext();
    }
}

void PropertyWindow::showReadProgress()
{
    const int done = m_readingList ? 0 : m_readTotal - int(m_toRead.size()) - m_readPending;
    QString text;
    if (reading())
        text = tr("Reading %1 of %2 values...").arg(done).arg(m_readTotal);
    else
        text = tr("%1 of %2 values read").arg(m_readTotal - m_readMissing - m_readUnknown).arg(m_readTotal);
    if (!reading() && m_readUnknown > 0)
        text += tr("; %n unknown to the server", "", m_readUnknown);
    if (!reading() && m_readMissing > 0)
        text += tr("; no answer for %1").arg(m_readMissing);
    if (!reading())
        text += QLatin1Char('.');
    m_readProgress->setText(text);
    if (m_readProgress->isHidden()) {
        m_readProgress->show();
        layoutTree();
    }
    if (!reading() && std::exchange(m_readSummaryDue, false)) {
        const int read = m_readTotal - m_readMissing - m_readUnknown;
        emit groupRead(read == m_readTotal ? tr("read %1 variables of %2").arg(read).arg(m_groupName)
                                           : tr("read %1 of %2 variables of %3").arg(read).arg(m_readTotal).arg(m_groupName));
    }
}

bool PropertyWindow::askValue(
    const QByteArray& name, ValueShown done, core::RequestPriority priority, core::AskedAnswers::Audience audience)
{
    const int generation = m_treeGeneration;
    return m_session.ask(
        core::valueQuery({}, name),
        [this, name, generation, done](const core::AskedAnswers::Answer& reply) {
            // An answer asked for an earlier tree is not shown in this one.
            if (generation != m_treeGeneration)
                return;
            QTreeWidgetItem* node = variableNamed(name);
            const std::optional<core::CvarAnswer> answer
                = reply.answered ? core::cvarAnswer(reply.text, name) : std::nullopt;
            const std::optional<QByteArray> unknown
                = reply.answered ? core::unknownVariable(reply.text, name) : std::nullopt;
            ValueOutcome outcome = ValueOutcome::NoAnswer;
            if (answer) {
                outcome = ValueOutcome::Shown;
                if (node)
                    showAnswer(node, *answer);
            } else if (unknown) {
                outcome = ValueOutcome::Unknown;
                if (node)
                    showServerWord(node, *unknown);
            }
            if (done)
                done(node, outcome);
        },
        this, priority, audience);
}

void PropertyWindow::labelEdited(QTreeWidgetItem* node, const QString& text, const QString& before)
{
    // Without a variable above it there is nothing to set; an edit that changed nothing sends nothing (a look
    // at a value must never write it back). Unchanged means the value that will hold after the next map: with
    // a latched change waiting, typing the value in force again takes that change back.
    if (!node || !node->parent())
        return;
    QTreeWidgetItem* latchedNode = node->parent()->childCount() > 1 ? node->parent()->child(1) : nullptr;
    const QVariant latched = latchedNode ? latchedNode->data(0, LatchedValueRole) : QVariant();
    const QString valueAfterNextMap = latched.isValid() ? latched.toString() : before;
    if (text == valueAfterNextMap)
        return;
    // The value is read back once set, so the tree shows what the server now holds (or has latched).
    const QByteArray name = core::toBytes(node->parent()->text(0));
    m_session.ask(
        core::setCommand({}, name, core::toBytes(text)), [](const core::AskedAnswers::Answer&) {}, this);
    askValue(name);
}

void PropertyWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTree();
}

void PropertyWindow::layoutTree()
{
    // The allowances are measured against the outer size, frame and title bar included.
    const QSizeF outer = outerSizeInTwips(this);
    const int width = twipsToPixels(outer.width() - kWidthAllowance);
    const int height = twipsToPixels(outer.height() - kHeightAllowance);
    // The status line, while shown, takes its height from the tree's foot.
    const int statusHeight = m_readProgress->isHidden() ? 0 : m_readProgress->sizeHint().height();
    // A size that would not be positive leaves that side as it was.
    const int treeWidth = width > 0 ? width : m_tree->width();
    const int treeHeight = height - statusHeight > 0 ? height - statusHeight : m_tree->height();
    m_tree->setGeometry(0, 0, treeWidth, treeHeight);
    m_readProgress->setGeometry(0, treeHeight, treeWidth, statusHeight);
}
