#pragma once

#include <QPersistentModelIndex>
#include <QWidget>

#include <functional>

#include "core/SharedState.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class Dialogs;

// "Server messages schedule": the broadcast schedule of messages.txt. Every change is written to the file
// at once, applied to the file as it is then (another writer's changes stay), and the broadcast table reloaded;
// the list shows a change only once the file holds it, and shows the whole file again after each change.
class ScheduleWindow : public QWidget {
    Q_OBJECT
public:
    // Hands one message to the server at once, the way the broadcast timer sends it; false when it could not
    // go (no server connected).
    using SendNow = std::function<bool(const QByteArray& message)>;

    // `loadSchedule` reloads the broadcast table from the file after every change. The list is filled
    // from the file here, once: the window is created afresh each time it is opened.
    ScheduleWindow(core::SharedState& state, Dialogs& dialogs, std::function<void()> loadSchedule, SendNow sendNow,
        QWidget* owner = nullptr);

    // Why the broadcasts are held back (the server refuses the password), or an empty text while they run.
    void setPausedReason(const QString& reason);
    // Another page beside the messages (the server's tasks); the window grows to show it whole when it is chosen.
    void addPage(QWidget* page, const QString& title);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fillList(bool reportFailure);
    void appendRow(const core::MessRow& row);
    static core::MessRow rowOf(const QTreeWidgetItem* item);
    // The row of `item` changed to `row` in the file; told when it cannot be, and the list shows the file.
    void saveRow(QTreeWidgetItem* item, const core::MessRow& row);
    void showFile();
    void fitLabel();
    void sliderMoved(int minutes);
    void addMessage();
    // Asks before keeping a message the server would change; true when it goes as written or the admin agrees.
    bool acceptsHowServerReads(const QByteArray& text);
    QTreeWidgetItem* selectedRow() const;
    void deleteSelected();
    void sendSelectedNow();
    void showRowMenu(const QPoint& at);
    void updateRowButtons();
    void textEdited(const QPersistentModelIndex& row, const QString& typed);
    void intervalEdited(const QPersistentModelIndex& row, int minutes);
    bool refuseUnstorable(const QByteArray& text);
    void reportWriteFailure(const QString& reason);
    void layoutControls();
    void placeOnPages();
    void pageChosen(int index);

    core::SharedState& m_state;
    Dialogs& m_dialogs;
    std::function<void()> m_reloadSchedule;
    SendNow m_sendNow;

    QSlider* m_intervalSlider = nullptr;
    QLabel* m_intervalLabel = nullptr;
    QLabel* m_pausedNote = nullptr;
    QLineEdit* m_newMessage = nullptr;
    QPushButton* m_addButton = nullptr;
    QTreeWidget* m_messageList = nullptr;
    QPushButton* m_removeButton = nullptr;
    QPushButton* m_sendNowButton = nullptr;
    QMenu* m_rowMenu = nullptr;
    QTabWidget* m_pages = nullptr;
    QWidget* m_messagesPage = nullptr;
    bool m_sizedToPage = false;
};
