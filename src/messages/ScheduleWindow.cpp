#include "messages/ScheduleWindow.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "core/Broadcast.h"
#include "core/ConsoleCommand.h"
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

// What the list and the text field keep from the window's right edge, and the slider; the list also
// keeps kListFoot from the bottom, and the interval column gives kIntervalAllowance to the scroll bar.
constexpr double kFieldMargin = 384;
constexpr double kSliderMargin = 256;
constexpr double kLeft = 128;
constexpr double kSliderLeft = 32;
constexpr double kListFoot = 512;
constexpr double kIntervalAllowance = 64;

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

ScheduleWindow::ScheduleWindow(
    core::SharedState& state, Dialogs& dialogs, std::function<void()> loadSchedule, QWidget* owner)
    : QWidget(owner, Qt::Window), m_state(state), m_dialogs(dialogs), m_reloadSchedule(std::move(loadSchedule))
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
    m_newMessage = new QLineEdit(kNewMessage, this);
    m_newMessage->setObjectName(QStringLiteral("Text1"));
    m_newMessage->setGeometry(twipsToPixels(kText1));
    connect(m_newMessage, &QLineEdit::returnPressed, this, &ScheduleWindow::addMessage);

    m_messageList = new QTreeWidget(this);
    m_messageList->setObjectName(QStringLiteral("MessList"));
    m_messageList->setHeaderLabels({QStringLiteral("Message"), QStringLiteral("Interval")});
    m_messageList->setRootIsDecorated(false);
    m_messageList->header()->setStretchLastSection(false); // the columns follow the window's size rule
    m_messageList->setUniformRowHeights(true);
    m_messageList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_messageList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_messageList->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    m_messageList->setItemDelegate(new MessageTextDelegate(
        [this](const QPersistentModelIndex& row, const QString& typed) {
            // Handled once the editor has closed: a message box must not open while it is committing.
            QMetaObject::invokeMethod(
                this, [this, row, typed] { editAccepted(row, typed); }, Qt::QueuedConnection);
        },
        m_messageList));
    m_messageList->setGeometry(twipsToPixels(kMessList));
    m_messageList->installEventFilter(this);

    resize(twipsToPixels(kClientWidth), twipsToPixels(kClientHeight));
    fillList(true);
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
}

void ScheduleWindow::appendRow(const core::MessRow& row)
{
    auto* item = new QTreeWidgetItem(m_messageList, {core::toText(row.text), core::toText(row.interval)});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
}

core::MessTable ScheduleWindow::listRows() const
{
    core::MessTable rows;
    for (int i = 0; i < m_messageList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_messageList->topLevelItem(i);
        rows.append({core::toBytes(item->text(0)), core::toBytes(item->text(1))});
    }
    return rows;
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
    appendRow(row);
    m_reloadSchedule();
    m_newMessage->setText(kNewMessage);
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

void ScheduleWindow::deleteSelected()
{
    const QList<QTreeWidgetItem*> selected = m_messageList->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* item = selected.first();
    const QByteArray text = core::trimSpaces(core::toBytes(item->text(0)));
    if (!m_dialogs.askYesNo(
            this, QString(), QStringLiteral("Delete message ") + core::toText(text), Dialogs::Icon::Question))
        return;
    delete item;
    saveSchedule();
    m_reloadSchedule();
}

void ScheduleWindow::editAccepted(const QPersistentModelIndex& row, const QString& typed)
{
    QTreeWidgetItem* item = row.isValid() ? m_messageList->topLevelItem(row.row()) : nullptr;
    if (!item)
        return;
    const QByteArray text = core::toBytes(typed);
    if (refuseUnstorable(text) || !acceptsHowServerReads(text))
        return;
    item->setText(0, core::toText(text));
    saveSchedule();
    m_reloadSchedule();
}

void ScheduleWindow::saveSchedule()
{
    QString reason;
    if (core::saveMessFile(m_state.messPath, listRows(), &reason))
        return;
    reportWriteFailure(reason);
    fillList(false);
}

bool ScheduleWindow::eventFilter(QObject* watched, QEvent* event)
{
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
    layoutControls();
}

void ScheduleWindow::layoutControls()
{
    // The rules are stated on the window's outer size, frame included.
    const QSizeF outer = outerSizeInTwips(this);
    const double W = outer.width();
    const double H = outer.height();

    const double listWidth = W - kFieldMargin;
    const int listTop = kMessList.y();
    const int listHeight = listTop + kListFoot < H ? twipsToPixels(H - (listTop + kListFoot)) : m_messageList->height();
    m_messageList->setGeometry(twipsToPixels(kLeft), m_messageList->y(), lengthToPixels(listWidth), listHeight);
    m_messageList->setColumnWidth(0, lengthToPixels(listWidth * 4 / 5));
    m_messageList->setColumnWidth(1, lengthToPixels(listWidth / 5 - kIntervalAllowance));
    m_newMessage->setGeometry(
        twipsToPixels(kLeft), m_newMessage->y(), lengthToPixels(W - kFieldMargin), m_newMessage->height());
    // The note on held-back broadcasts stands over the foot of the list, where it cannot be missed.
    const int noteHeight = 3 * fontMetrics().height();
    m_pausedNote->setGeometry(m_messageList->x(), m_messageList->geometry().bottom() - noteHeight,
        m_messageList->width(), noteHeight);
    m_pausedNote->raise();
    m_intervalSlider->setGeometry(twipsToPixels(kSliderLeft), m_intervalSlider->y(), lengthToPixels(W - kSliderMargin),
        m_intervalSlider->height());
}
