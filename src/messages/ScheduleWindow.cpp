#include "messages/ScheduleWindow.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "core/MessageStore.h"
#include "ui/Dialogs.h"
#include "ui/Twips.h"

namespace {

// Initial layout, in twips.
constexpr int kClientWidth = 6444, kClientHeight = 3552;
constexpr QRect kSlider1(18, 120, 4572, 492);
constexpr QRect kLabel1(2118, 600, 372, 192);
constexpr QRect kText1(138, 840, 4332, 372);
constexpr QRect kMessList(138, 1320, 4332, 1572);

const QString kNewMessage = QStringLiteral("New message");

QRect pixelRect(const QRect& twips)
{
    return QRect(twipsToPixels(twips.x()), twipsToPixels(twips.y()), twipsToPixels(twips.width()),
                 twipsToPixels(twips.height()));
}

// A width in twips as pixels; a window narrower than its margins gives 0, not a negative width.
int widthToPixels(double twips) { return twipsToPixels(qMax(0.0, twips)); }

// Lets only the message text of a row be edited in place, and hands an accepted edit to the window
// instead of writing it into the list: the row changes once the schedule file holds the new text.
class MessageTextDelegate : public QStyledItemDelegate {
public:
    using Accepted = std::function<void(const QPersistentModelIndex&, const QString&)>;

    MessageTextDelegate(Accepted accepted, QObject* parent)
        : QStyledItemDelegate(parent), m_accepted(std::move(accepted))
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return index.column() == 0 ? QStyledItemDelegate::createEditor(parent, option, index) : nullptr;
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            m_accepted(QPersistentModelIndex(index), line->text());
    }

private:
    Accepted m_accepted;
};

} // namespace

ScheduleWindow::ScheduleWindow(core::MyProc& state, const QString& programFolder, Dialogs& dialogs,
                               std::function<void()> fillMessArray, QWidget* owner)
    : QWidget(owner, Qt::Window), m_state(state), m_folder(programFolder), m_dialogs(dialogs),
      m_fillMessArray(std::move(fillMessArray))
{
    setObjectName(QStringLiteral("Message"));
    setWindowTitle(QStringLiteral("Server messages schedule"));

    Slider1 = new QSlider(Qt::Horizontal, this);
    Slider1->setObjectName(QStringLiteral("Slider1"));
    Slider1->setRange(1, 60);
    Slider1->setValue(1);
    Slider1->setSingleStep(1);
    Slider1->setPageStep(10);
    Slider1->setTickPosition(QSlider::TicksBelow);
    Slider1->setTickInterval(1);
    Slider1->setGeometry(pixelRect(kSlider1));
    connect(Slider1, &QSlider::valueChanged, this, &ScheduleWindow::sliderMoved);

    Label1 = new QLabel(QStringLiteral("1 min"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(pixelRect(kLabel1));
    fitLabel();

    Text1 = new QLineEdit(kNewMessage, this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(pixelRect(kText1));
    connect(Text1, &QLineEdit::returnPressed, this, &ScheduleWindow::addMessage);

    MessList = new QTreeWidget(this);
    MessList->setObjectName(QStringLiteral("MessList"));
    MessList->setHeaderLabels({QStringLiteral("Message"), QStringLiteral("Interval")});
    MessList->setRootIsDecorated(false);
    MessList->header()->setStretchLastSection(false); // the columns follow the window's size rule
    MessList->setUniformRowHeights(true);
    MessList->setSelectionMode(QAbstractItemView::SingleSelection);
    MessList->setSelectionBehavior(QAbstractItemView::SelectRows);
    MessList->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    MessList->setItemDelegate(new MessageTextDelegate(
        [this](const QPersistentModelIndex& row, const QString& typed) {
            // Handled once the editor has closed: a message box must not open while it is committing.
            QMetaObject::invokeMethod(this, [this, row, typed] { editAccepted(row, typed); }, Qt::QueuedConnection);
        },
        MessList));
    MessList->setGeometry(pixelRect(kMessList));
    MessList->installEventFilter(this);

    resize(twipsToPixels(kClientWidth), twipsToPixels(kClientHeight));
    fillList(true);
}

void ScheduleWindow::fillList(bool reportFailure)
{
    m_state.messPath = core::programFile(m_folder, core::kMessagesFile);
    core::MessTable rows;
    QString reason;
    if (!core::readMessFile(m_state.messPath, rows, &reason) && reportFailure) {
        m_dialogs.inform(this, kProgramTitle,
                         tr("The schedule in %1 could not be read: %2.").arg(m_state.messPath, reason),
                         Dialogs::Icon::Warning);
    }
    MessList->clear();
    for (const core::MessRow& row : rows)
        appendRow(row);
}

void ScheduleWindow::appendRow(const core::MessRow& row)
{
    auto* item = new QTreeWidgetItem(MessList, {core::toText(row.text), core::toText(row.interval)});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
}

core::MessTable ScheduleWindow::listRows() const
{
    core::MessTable rows;
    for (int i = 0; i < MessList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = MessList->topLevelItem(i);
        rows.append({core::toBytes(item->text(0)), core::toBytes(item->text(1))});
    }
    return rows;
}

void ScheduleWindow::sliderMoved(int minutes)
{
    Label1->setText(QStringLiteral(" %1 min").arg(minutes));
    fitLabel();
}

void ScheduleWindow::fitLabel()
{
    // The label's place is fixed, its size is only a start: the caption must show whole in any font.
    const QSize hint = Label1->sizeHint();
    const QRect initial = pixelRect(kLabel1);
    Label1->resize(qMax(initial.width(), hint.width()), qMax(initial.height(), hint.height()));
}

bool ScheduleWindow::refuseUnstorable(const QByteArray& text)
{
    if (core::storableMessage(text))
        return false;
    m_dialogs.inform(this, kProgramTitle,
                     tr("A message cannot contain a double quote (\") or a line break: the schedule file has "
                        "no way to store it.\nNothing was saved."),
                     Dialogs::Icon::Warning);
    return true;
}

void ScheduleWindow::reportWriteFailure(const QString& reason)
{
    m_dialogs.inform(this, kProgramTitle,
                     tr("The schedule could not be saved to %1: %2.\nThe list shows the schedule as the file "
                        "still holds it.")
                         .arg(m_state.messPath, reason),
                     Dialogs::Icon::Warning);
}

void ScheduleWindow::addMessage()
{
    const QByteArray text = core::trimSpaces(core::toBytes(Text1->text()));
    if (refuseUnstorable(text))
        return;
    if (!m_dialogs.askYesNo(this, QString(), QStringLiteral("Add message ") + core::toText(text)
                                                 + QStringLiteral(" to schedule ?"),
                            Dialogs::Icon::Question))
        return;
    const core::MessRow row{text, QByteArray::number(Slider1->value())};
    QString reason;
    if (!core::appendMessRecord(m_state.messPath, row, &reason)) {
        // Nothing was added: the typed text stays for another try.
        reportWriteFailure(reason);
        return;
    }
    appendRow(row);
    m_fillMessArray();
    Text1->setText(kNewMessage);
}

void ScheduleWindow::deleteSelected()
{
    const QList<QTreeWidgetItem*> selected = MessList->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* item = selected.first();
    const QByteArray text = core::trimSpaces(core::toBytes(item->text(0)));
    if (!m_dialogs.askYesNo(this, QString(), QStringLiteral("Delete message ") + core::toText(text),
                            Dialogs::Icon::Question))
        return;
    delete item;
    ModifyMess();
    m_fillMessArray();
}

void ScheduleWindow::editAccepted(const QPersistentModelIndex& row, const QString& typed)
{
    QTreeWidgetItem* item = row.isValid() ? MessList->topLevelItem(row.row()) : nullptr;
    if (!item)
        return;
    const QByteArray text = core::toBytes(typed);
    if (refuseUnstorable(text))
        return;
    item->setText(0, core::toText(text));
    ModifyMess();
    m_fillMessArray();
}

void ScheduleWindow::ModifyMess()
{
    QString reason;
    if (core::saveMessFile(m_state.messPath, listRows(), &reason))
        return;
    reportWriteFailure(reason);
    fillList(false);
}

bool ScheduleWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == MessList && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        deleteSelected();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ScheduleWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void ScheduleWindow::layoutControls()
{
    // The rules are stated on the window's outer size, frame included.
    const QSize outer = frameGeometry().size();
    const double W = pixelsToTwips(outer.width());
    const double H = pixelsToTwips(outer.height());

    const double listWidth = W - 384;
    const int listTop = kMessList.y();
    const int listHeight = listTop + 512 < H ? twipsToPixels(H - (listTop + 512)) : MessList->height();
    MessList->setGeometry(twipsToPixels(128), MessList->y(), widthToPixels(listWidth), listHeight);
    MessList->setColumnWidth(0, widthToPixels(listWidth * 4 / 5));
    MessList->setColumnWidth(1, widthToPixels(listWidth / 5 - 64));
    Text1->setGeometry(twipsToPixels(128), Text1->y(), widthToPixels(W - 384), Text1->height());
    Slider1->setGeometry(twipsToPixels(32), Slider1->y(), widthToPixels(W - 256), Slider1->height());
}
