#include "messages/ScheduleWindow.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include "core/Broadcast.h"
#include "core/ConsoleCommand.h"
#include "core/MessageStore.h"
#include "ui/ColourText.h"
#include "ui/Dialogs.h"
#include "ui/Twips.h"
#include "ui/WindowPlacement.h"

namespace {

// Initial layout, in twips.
constexpr int kClientWidth = 6444, kClientHeight = 3552;
constexpr QRect kSlider1(18, 120, 4572, 492);
constexpr QRect kLabel1(2118, 600, 372, 192);
constexpr QRect kText1(138, 840, 4332, 372);
constexpr QRect kMessList(138, 1320, 4332, 1572);

// What the list and the text field keep from the window's right edge, and the slider; the list also
// keeps kListFoot from the bottom, and the interval column gives kIntervalAllowance to the scroll bar.
constexpr double kFieldMargin = 384;
constexpr double kSliderMargin = 256;
constexpr double kLeft = 128;
constexpr double kSliderLeft = 32;
constexpr double kListFoot = 512;
constexpr double kIntervalAllowance = 64;
// Between the list and the row of buttons under it, in pixels.
constexpr int kButtonGap = 4;

// The slider's range: an interval of a row edited in place keeps to it too.
constexpr int kMinMinutes = 1, kMaxMinutes = 60;

// Edits a row in place, its message as a line of text and its interval on a spin box of the slider's range,
// and hands an accepted edit to the window instead of writing it into the list: the row changes once the
// schedule file holds it. The message is drawn with its colour codes as colours, as the players will see it.
class MessageRowDelegate : public ui::ColourCodeDelegate {
public:
    using TextAccepted = std::function<void(const QPersistentModelIndex&, const QString&)>;
    using IntervalAccepted = std::function<void(const QPersistentModelIndex&, int)>;

    MessageRowDelegate(TextAccepted textAccepted, IntervalAccepted intervalAccepted, QObject* parent)
        : ui::ColourCodeDelegate(parent), m_textAccepted(std::move(textAccepted)),
          m_intervalAccepted(std::move(intervalAccepted))
    {
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.column() != 1)
            return ui::ColourCodeDelegate::createEditor(parent, option, index);
        auto* minutes = new QSpinBox(parent);
        minutes->setRange(kMinMinutes, kMaxMinutes);
        minutes->setFrame(false);
        return minutes;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (auto* minutes = qobject_cast<QSpinBox*>(editor))
            minutes->setValue(index.data().toString().trimmed().toInt());
        else
            ui::ColourCodeDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override
    {
        if (auto* minutes = qobject_cast<QSpinBox*>(editor)) {
            minutes->interpretText();
            m_intervalAccepted(QPersistentModelIndex(index), minutes->value());
        } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            m_textAccepted(QPersistentModelIndex(index), line->text());
        }
    }

private:
    TextAccepted m_textAccepted;
    IntervalAccepted m_intervalAccepted;
};

} // namespace

ScheduleWindow::ScheduleWindow(
    core::SharedState& state, Dialogs& dialogs, std::function<void()> loadSchedule, SendNow sendNow, QWidget* owner)
    : QWidget(owner, Qt::Window), m_state(state), m_dialogs(dialogs), m_reloadSchedule(std::move(loadSchedule)),
      m_sendNow(std::move(sendNow))
{
    setObjectName(QStringLiteral("Message"));
    setWindowTitle(QStringLiteral("Server messages schedule"));

    m_intervalSlider = new QSlider(Qt::Horizontal, this);
    m_intervalSlider->setObjectName(QStringLiteral("Slider1"));
    m_intervalSlider->setRange(1, 60);
    m_intervalSlider->setValue(1);
    m_intervalSlider->setSingleStep(1);
    m_intervalSlider->setPageStep(10);
    m_intervalSlider->setTickPosition(QSlider::TicksBelow);
    m_intervalSlider->setTickInterval(1);
    m_intervalSlider->setGeometry(twipsToPixels(kSlider1));
    connect(m_intervalSlider, &QSlider::valueChanged, this, &ScheduleWindow::sliderMoved);

    m_intervalLabel = new QLabel(QStringLiteral("1 min"), this);
    m_intervalLabel->setObjectName(QStringLiteral("Label1"));
    m_intervalLabel->setGeometry(twipsToPixels(kLabel1));
    fitLabel();

    m_pausedNote = new QLabel(this);
    m_pausedNote->setObjectName(QStringLiteral("pausedNote"));
    m_pausedNote->setWordWrap(true);
    m_pausedNote->setAutoFillBackground(true);
    m_pausedNote->setStyleSheet(QStringLiteral("color: #a00000; background: #fff4d0"));
    m_pausedNote->hide();
    // Empty, with a hint: nothing to delete before typing a message.
    m_newMessage = new QLineEdit(this);
    m_newMessage->setObjectName(QStringLiteral("Text1"));
    m_newMessage->setPlaceholderText(tr("New message"));
    m_newMessage->setGeometry(twipsToPixels(kText1));
    connect(m_newMessage, &QLineEdit::returnPressed, this, &ScheduleWindow::addMessage);
    m_addButton = new QPushButton(tr("&Add"), this);
    m_addButton->setObjectName(QStringLiteral("addMessage"));
    m_addButton->setToolTip(tr("Adds the message to the schedule at the interval chosen above"));
    m_addButton->setAutoDefault(false);
    m_addButton->setEnabled(false);
    connect(m_addButton, &QPushButton::clicked, this, &ScheduleWindow::addMessage);
    connect(m_newMessage, &QLineEdit::textChanged, this,
        [this](const QString& text) { m_addButton->setEnabled(!text.isEmpty()); });

    m_messageList = new QTreeWidget(this);
    m_messageList->setObjectName(QStringLiteral("MessList"));
    m_messageList->setHeaderLabels({QStringLiteral("Message"), QStringLiteral("Interval")});
    m_messageList->setRootIsDecorated(false);
    m_messageList->header()->setStretchLastSection(false); // the columns follow the window's size rule
    m_messageList->setUniformRowHeights(true);
    m_messageList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_messageList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_messageList->setEditTriggers(
        QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    // Both handled once the editor has closed: a message box must not open while it is committing.
    m_messageList->setItemDelegate(new MessageRowDelegate(
        [this](const QPersistentModelIndex& row, const QString& typed) {
            QMetaObject::invokeMethod(
                this, [this, row, typed] { textEdited(row, typed); }, Qt::QueuedConnection);
        },
        [this](const QPersistentModelIndex& row, int minutes) {
            QMetaObject::invokeMethod(
                this, [this, row, minutes] { intervalEdited(row, minutes); }, Qt::QueuedConnection);
        },
        m_messageList));
    m_messageList->setGeometry(twipsToPixels(kMessList));
    m_messageList->installEventFilter(this);
    connect(m_messageList, &QTreeWidget::itemSelectionChanged, this, &ScheduleWindow::updateRowButtons);

    // What can be done to a row: in its menu, and on buttons under the list for the selected row.
    m_rowMenu = new QMenu(this);
    m_rowMenu->setObjectName(QStringLiteral("messMenu"));
    QAction* sendAction = m_rowMenu->addAction(tr("Send &now"));
    sendAction->setObjectName(QStringLiteral("mess_send"));
    connect(sendAction, &QAction::triggered, this, &ScheduleWindow::sendSelectedNow);
    QAction* removeAction = m_rowMenu->addAction(tr("&Remove..."));
    removeAction->setObjectName(QStringLiteral("mess_remove"));
    connect(removeAction, &QAction::triggered, this, &ScheduleWindow::deleteSelected);
    m_messageList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_messageList, &QWidget::customContextMenuRequested, this, &ScheduleWindow::showRowMenu);

    m_removeButton = new QPushButton(tr("&Remove..."), this);
    m_removeButton->setObjectName(QStringLiteral("removeMessage"));
    m_removeButton->setAutoDefault(false);
    connect(m_removeButton, &QPushButton::clicked, this, &ScheduleWindow::deleteSelected);
    m_sendNowButton = new QPushButton(tr("Send &now"), this);
    m_sendNowButton->setObjectName(QStringLiteral("sendMessageNow"));
    m_sendNowButton->setToolTip(tr("Sends the selected message to the server once, now"));
    m_sendNowButton->setAutoDefault(false);
    connect(m_sendNowButton, &QPushButton::clicked, this, &ScheduleWindow::sendSelectedNow);

    placeOnPages();
    resize(twipsToPixels(kClientWidth), twipsToPixels(kClientHeight));
    fillList(true);
}

void ScheduleWindow::placeOnPages()
{
    // The messages are the window's first page: their controls keep their places and size rules on it, the
    // page standing for the window's client area.
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("scheduleTabs"));
    m_messagesPage = new QWidget;
    m_messagesPage->setObjectName(QStringLiteral("messagesPage"));
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child != m_pages && !child->isWindow()) // the row menu stays a popup of the window
            child->setParent(m_messagesPage);
    m_messagesPage->installEventFilter(this);
    m_pages->addTab(m_messagesPage, tr("&Messages"));
    connect(m_pages, &QTabWidget::currentChanged, this, &ScheduleWindow::pageChosen);
}

void ScheduleWindow::addPage(QWidget* page, const QString& title)
{
    m_pages->addTab(page, title);
}

void ScheduleWindow::pageChosen(int index)
{
    // A page with more to show than the window has room for gets it: the window grows, never shrinks.
    QWidget* page = m_pages->widget(index);
    if (!page || page == m_messagesPage)
        return;
    const QSize wanted = page->sizeHint().expandedTo(page->minimumSizeHint());
    const QSize missing = (wanted - page->size()).expandedTo(QSize(0, 0));
    if (missing.isNull())
        return;
    resize(size() + missing);
    // Grown, it may reach past the screen's edge.
    keepOnScreen(this);
}

void ScheduleWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (std::exchange(m_sizedToPage, true))
        return;
    // First showing: the tabs have taken their place, and the messages page gets the client area the window
    // has always had.
    const QSize client(twipsToPixels(kClientWidth), twipsToPixels(kClientHeight));
    const QSize decoration = size() - m_messagesPage->size();
    if (decoration.width() > 0 && decoration.height() > 0)
        resize(client + decoration);
}

void ScheduleWindow::fillList(bool reportFailure)
{
    core::MessTable rows;
    QString reason;
    if (!core::readMessFile(m_state.messPath, rows, &reason) && reportFailure) {
        m_dialogs.inform(this, kProgramTitle,
            tr("The schedule in %1 could not be read: %2.").arg(m_state.messPath, reason), Dialogs::Icon::Warning);
    }
    m_messageList->clear();
    for (const core::MessRow& row : rows)
        appendRow(row);
    updateRowButtons();
}

void ScheduleWindow::appendRow(const core::MessRow& row)
{
    auto* item = new QTreeWidgetItem(m_messageList, {core::toText(row.text), core::toText(row.interval)});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
}

core::MessRow ScheduleWindow::rowOf(const QTreeWidgetItem* item)
{
    return {core::toBytes(item->text(0)), core::toBytes(item->text(1))};
}

void ScheduleWindow::sliderMoved(int minutes)
{
    m_intervalLabel->setText(QStringLiteral(" %1 min").arg(minutes));
    fitLabel();
}

void ScheduleWindow::fitLabel()
{
    // The label's place is fixed, its size is only a start: the caption must show whole in any font.
    const QSize hint = m_intervalLabel->sizeHint();
    const QRect initial = twipsToPixels(kLabel1);
    m_intervalLabel->resize(qMax(initial.width(), hint.width()), qMax(initial.height(), hint.height()));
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
    // Nothing typed: nothing to add (blanks typed on purpose still make an empty message).
    if (m_newMessage->text().isEmpty())
        return;
    const QByteArray text = core::trimSpaces(core::toBytes(m_newMessage->text()));
    if (refuseUnstorable(text) || !acceptsHowServerReads(text))
        return;
    if (!m_dialogs.askYesNo(this, QString(),
            QStringLiteral("Add message ") + core::toText(text) + QStringLiteral(" to schedule ?"),
            Dialogs::Icon::Question))
        return;
    const core::MessRow row{text, QByteArray::number(m_intervalSlider->value())};
    QString reason;
    if (!core::appendMessRecord(m_state.messPath, row, &reason)) {
        // Nothing was added: the typed text stays for another try.
        reportWriteFailure(reason);
        return;
    }
    // The list shows the file, with what another writer added meanwhile.
    showFile();
    m_reloadSchedule();
    m_newMessage->clear();
}

bool ScheduleWindow::acceptsHowServerReads(const QByteArray& text)
{
    // The message goes out as `say "<text>"`: judged as the server will read that request.
    const core::ServerReading reading = core::howServerReads(core::sayRequest({}, text));
    if (!reading.changed())
        return true;
    return m_dialogs.askYesNo(this, QStringLiteral("Warning"),
        tr("The server will not say this message as written: %1.\nIt will say: %2\nKeep it anyway?")
            .arg(reading.changes.join(QStringLiteral("; ")), core::toText(reading.asRead.mid(5))),
        Dialogs::Icon::Warning);
}

void ScheduleWindow::setPausedReason(const QString& reason)
{
    m_pausedNote->setText(reason);
    m_pausedNote->setVisible(!reason.isEmpty());
}

QTreeWidgetItem* ScheduleWindow::selectedRow() const
{
    const QList<QTreeWidgetItem*> selected = m_messageList->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void ScheduleWindow::updateRowButtons()
{
    const bool row = selectedRow() != nullptr;
    m_removeButton->setEnabled(row);
    m_sendNowButton->setEnabled(row);
}

void ScheduleWindow::showRowMenu(const QPoint& at)
{
    QTreeWidgetItem* row = m_messageList->itemAt(at);
    if (!row)
        return;
    m_messageList->setCurrentItem(row);
    m_rowMenu->popup(m_messageList->viewport()->mapToGlobal(at));
}

void ScheduleWindow::sendSelectedNow()
{
    QTreeWidgetItem* item = selectedRow();
    if (!item || m_sendNow(core::toBytes(item->text(0))))
        return;
    m_dialogs.inform(this, kProgramTitle,
        tr("The message was not sent: no server is connected. It stays in the schedule."), Dialogs::Icon::Warning);
}

void ScheduleWindow::deleteSelected()
{
    QTreeWidgetItem* item = selectedRow();
    if (!item)
        return;
    const QByteArray text = core::trimSpaces(core::toBytes(item->text(0)));
    if (!m_dialogs.askYesNo(
            this, QString(), QStringLiteral("Delete message ") + core::toText(text), Dialogs::Icon::Question))
        return;
    QString reason;
    if (!core::removeMessRecord(m_state.messPath, m_messageList->indexOfTopLevelItem(item), rowOf(item), &reason))
        reportWriteFailure(reason);
    showFile();
    m_reloadSchedule();
}

void ScheduleWindow::textEdited(const QPersistentModelIndex& row, const QString& typed)
{
    QTreeWidgetItem* item = row.isValid() ? m_messageList->topLevelItem(row.row()) : nullptr;
    if (!item)
        return;
    const QByteArray text = core::toBytes(typed);
    if (refuseUnstorable(text) || !acceptsHowServerReads(text))
        return;
    const core::MessRow was = rowOf(item);
    saveRow(item, {text, was.interval});
}

void ScheduleWindow::intervalEdited(const QPersistentModelIndex& row, int minutes)
{
    QTreeWidgetItem* item = row.isValid() ? m_messageList->topLevelItem(row.row()) : nullptr;
    const QString interval = QString::number(minutes);
    if (!item || item->text(1) == interval)
        return;
    saveRow(item, {rowOf(item).text, core::toBytes(interval)});
}

void ScheduleWindow::saveRow(QTreeWidgetItem* item, const core::MessRow& row)
{
    // Changed in the file as it is now: a message another writer added or changed meanwhile stays.
    QString reason;
    if (!core::replaceMessRecord(m_state.messPath, m_messageList->indexOfTopLevelItem(item), rowOf(item), row, &reason))
        reportWriteFailure(reason);
    showFile();
    m_reloadSchedule();
}

void ScheduleWindow::showFile()
{
    // The row chosen stays chosen where the file still has one there.
    const int selected = selectedRow() ? m_messageList->indexOfTopLevelItem(selectedRow()) : -1;
    fillList(false);
    if (QTreeWidgetItem* item = m_messageList->topLevelItem(selected)) {
        m_messageList->setCurrentItem(item);
        item->setSelected(true);
    }
}

bool ScheduleWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_messagesPage && event->type() == QEvent::Resize)
        layoutControls();
    if (watched == m_messageList && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        deleteSelected();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ScheduleWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The messages page lays its controls out as it is resized.
    m_pages->setGeometry(rect());
}

void ScheduleWindow::layoutControls()
{
    // The rules are stated on the window's outer size, frame included; the messages page stands for the window's
    // client area.
    const QSizeF outer = outerSizeInTwips(this)
        - QSizeF(pixelsToTwips(width() - m_messagesPage->width()), pixelsToTwips(height() - m_messagesPage->height()));
    const double W = outer.width();
    const double H = outer.height();

    const double listWidth = W - kFieldMargin;
    const int listTop = kMessList.y();
    // The buttons stand under the list, in the height the list would otherwise take.
    const int buttonHeight = m_removeButton->sizeHint().height();
    const int buttonRow = buttonHeight + kButtonGap;
    const int listHeight = listTop + kListFoot + pixelsToTwips(buttonRow) < H
        ? twipsToPixels(H - (listTop + kListFoot)) - buttonRow
        : m_messageList->height();
    m_messageList->setGeometry(twipsToPixels(kLeft), m_messageList->y(), lengthToPixels(listWidth), listHeight);
    const int buttonTop = m_messageList->geometry().bottom() + 1 + kButtonGap;
    m_removeButton->setGeometry(m_messageList->x(), buttonTop, m_removeButton->sizeHint().width(), buttonHeight);
    m_sendNowButton->setGeometry(m_removeButton->geometry().right() + 1 + kButtonGap, buttonTop,
        m_sendNowButton->sizeHint().width(), buttonHeight);
    m_messageList->setColumnWidth(0, lengthToPixels(listWidth * 4 / 5));
    m_messageList->setColumnWidth(1, lengthToPixels(listWidth / 5 - kIntervalAllowance));
    // The field and its Add button share the row the field alone had.
    const int addWidth = m_addButton->sizeHint().width();
    m_newMessage->setGeometry(twipsToPixels(kLeft), m_newMessage->y(),
        qMax(0, lengthToPixels(W - kFieldMargin) - addWidth - kButtonGap), m_newMessage->height());
    m_addButton->setGeometry(
        m_newMessage->geometry().right() + 1 + kButtonGap, m_newMessage->y(), addWidth, m_newMessage->height());
    // The note on held-back broadcasts stands over the foot of the list, where it cannot be missed.
    const int noteHeight = 3 * fontMetrics().height();
    m_pausedNote->setGeometry(m_messageList->x(), m_messageList->geometry().bottom() - noteHeight,
        m_messageList->width(), noteHeight);
    m_pausedNote->raise();
    m_intervalSlider->setGeometry(twipsToPixels(kSliderLeft), m_intervalSlider->y(), lengthToPixels(W - kSliderMargin),
        m_intervalSlider->height());
}
