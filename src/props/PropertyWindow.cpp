#include "props/PropertyWindow.h"

#include "core/Ini.h"
#include "core/PropValue.h"
#include "props/PropIcons.h"
#include "props/PropTree.h"
#include "shell/Twips.h"

namespace {

// The window opens with this client area, in twips.
constexpr double kOpenWidth = 3744;
constexpr double kOpenHeight = 4668;
// What the window's outer size keeps beside the tree, in twips.
constexpr double kWidthAllowance = 128;
constexpr double kHeightAllowance = 384;

const QString kValueImage = QStringLiteral("val");

QTreeWidgetItem* makeNode(const QByteArray& key, const QString& text, const QString& imageKey,
                          const QHash<QString, QIcon>& images)
{
    auto* node = new QTreeWidgetItem;
    node->setData(0, PropertyWindow::KeyRole, core::toText(key));
    node->setData(0, PropertyWindow::ImageKeyRole, imageKey);
    node->setText(0, text);
    node->setIcon(0, images.value(imageKey));
    return node;
}

} // namespace

PropertyWindow::PropertyWindow(core::MyProc& state, const QString& programFolder, core::SendRequest send,
                               QWidget* owner)
    : QWidget(owner, Qt::Window), m_state(state), m_folder(programFolder), m_send(std::move(send)),
      myIcons(propertyImages())
{
    setObjectName(QStringLiteral("form2"));

    TreeMenu = new PropTree(this);
    TreeMenu->setObjectName(QStringLiteral("TreeMenu"));
    TreeMenu->setHeaderHidden(true);
    TreeMenu->setColumnCount(1);
    TreeMenu->setIconSize(QSize(kPropImageSize, kPropImageSize));
    TreeMenu->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(TreeMenu, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node) { NodeClick(node); });
    connect(TreeMenu, &PropTree::afterLabelEdit, this, &PropertyWindow::AfterLabelEdit);

    resize(twipsToPixels(kOpenWidth), twipsToPixels(kOpenHeight));
}

PropertyWindow::~PropertyWindow()
{
    // The base class closes the window after this, and closing ends a label edit that is still open: its
    // end must not reach this window's members, which are gone by then.
    TreeMenu->disconnect(this);
}

void PropertyWindow::openGroup(const QString& group, const QString& iconKey)
{
    close();
    lcPropName = group;
    lcIcon = iconKey;
    resize(twipsToPixels(kOpenWidth), twipsToPixels(kOpenHeight));
    load();
    show();
}

void PropertyWindow::load()
{
    setWindowTitle(lcPropName);
    m_state.iniPath = core::programFile(m_folder, core::kIniFile);

    // A password changed in console.ini takes effect for every window when a group is opened.
    QByteArray password = core::readIni("server", "Password", m_state.iniPath);
    password.replace(QByteArray(1, '\0'), QByteArray());
    m_state.serverAddr.password = password;
    m_state.rconPrefix = core::rconPrefix(password);

    TreeMenu->clear();
    cTreeMembers = core::memberList(core::iniKeyNames(core::toBytes(lcPropName), m_state.iniPath));
    if (!lcPropName.isEmpty() || !lcIcon.isEmpty())
        parseMembers(cTreeMembers);
}

void PropertyWindow::parseMembers(const QByteArray& list)
{
    for (const QByteArray& name : core::memberNames(list)) {
        QTreeWidgetItem* node = makeNode(name, core::toText(name), lcIcon, myIcons);
        node->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        TreeMenu->addTopLevelItem(node);
    }
}

void PropertyWindow::NodeClick(QTreeWidgetItem* node)
{
    if (!node)
        return;
    if (!node->parent()) {
        // Every click asks again, also for a variable that already shows a value.
        m_send(core::valueQuery(m_state.rconPrefix, core::toBytes(node->text(0))));
        return;
    }
    TreeMenu->startLabelEdit(node);
}

QTreeWidgetItem* PropertyWindow::selectedNode() const
{
    const QList<QTreeWidgetItem*> selected = TreeMenu->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void PropertyWindow::AddPropValue(const QByteArray& lcValue)
{
    if (!isVisible())
        return;
    // Replies are not matched with queries, so only an answer that names the selected variable is taken:
    // any other reply (a broadcast, a kick's answer) must never land in a value node, where an edit would
    // send it back to the server as the variable's value.
    QTreeWidgetItem* node = selectedNode();
    if (!node || node->parent())
        return;
    const std::optional<core::CvarAnswer> answer = core::cvarAnswer(lcValue, core::toBytes(node->text(0)));
    if (!answer)
        return;

    const QByteArray name = core::toBytes(node->text(0));
    QTreeWidgetItem* valueNode = node->childCount() > 0 ? node->child(0) : nullptr;
    if (!valueNode) {
        valueNode = makeNode(core::valueKey(name), QString(), kValueImage, myIcons);
        valueNode->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
        node->addChild(valueNode);
    }
    valueNode->setText(0, core::toText(answer->value));

    // A latched value waits for the next map: shown beneath, never offered for editing.
    QTreeWidgetItem* latchedNode = node->childCount() > 1 ? node->child(1) : nullptr;
    if (answer->latched) {
        if (!latchedNode) {
            latchedNode = makeNode(name + "_latched", QString(), kValueImage, myIcons);
            latchedNode->setFlags(Qt::ItemIsEnabled);
            node->addChild(latchedNode);
        }
        latchedNode->setText(0, QStringLiteral("latched: ") + core::toText(*answer->latched));
    } else {
        delete latchedNode;
    }
    node->setExpanded(true);
}

void PropertyWindow::AfterLabelEdit(QTreeWidgetItem* node, const QString& text, const QString& before)
{
    // Without a variable above it there is nothing to set; an edit that changed nothing sends nothing (a look
    // at a value must never write it back).
    if (!node || !node->parent() || text == before)
        return;
    m_send(core::setCommand(m_state.rconPrefix, core::toBytes(node->parent()->text(0)), core::toBytes(text)));
}

void PropertyWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutTree();
}

void PropertyWindow::layoutTree()
{
    // The allowances are measured against the outer size, frame and title bar included.
    const QSize outer = frameGeometry().size();
    const int width = twipsToPixels(pixelsToTwips(outer.width()) - kWidthAllowance);
    const int height = twipsToPixels(pixelsToTwips(outer.height()) - kHeightAllowance);
    // A size that would not be positive leaves that side as it was.
    TreeMenu->setGeometry(0, 0, width > 0 ? width : TreeMenu->width(), height > 0 ? height : TreeMenu->height());
}
