#pragma once

#include <QByteArray>
#include <QList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class Dialogs;
namespace core {
class AskedAnswers;
}

// "Maps": the map the server runs and every map it has, from its own answers ("dir maps bsp" and "status"),
// with a filter; a change of map or a restart goes out only after the admin confirmed it.
class MapsWindow : public QWidget {
    Q_OBJECT
public:
    MapsWindow(core::AskedAnswers& asked, Dialogs& dialogs, QWidget* owner = nullptr);

    // Asks the server again for its maps and the current map.
    void refresh();

    QListWidget* list() const { return m_list; }
    QByteArray currentMap() const { return m_currentMap; }
    // The names listed, filtered or not.
    QList<QByteArray> mapNames() const;

    // How often the current map is asked for after a change, and how long apart: the server drops requests
    // while it loads a map.
    void setChangeFollowUp(int attempts, int intervalMs);

signals:
    // The server said it runs the map the admin changed to.
    void mapChanged(const QByteArray& map);
    // The server's maps came and are listed; `summary` says so in a line for the console.
    void mapsListed(const QString& summary);

private:
    void askForCurrentMap();
    void showMaps(bool answered, const QByteArray& text);
    void showCurrentMap(const QByteArray& map);
    void applyFilter();
    // "72 maps", or "7 of 72 maps" while the filter hides some.
    void showCount();
    void changeToSelected();
    void restartMap();
    void followChange(const QByteArray& wanted, int attemptsLeft);
    QListWidgetItem* selectedItem() const;

    core::AskedAnswers& m_asked;
    Dialogs& m_dialogs;

    QLabel* m_current = nullptr;
    QLineEdit* m_filter = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_change = nullptr;
    QPushButton* m_restart = nullptr;
    QPushButton* m_refresh = nullptr;

    QByteArray m_currentMap;
    int m_followAttempts = 12;
    int m_followIntervalMs = 1000;
    bool m_listShown = false; // a list came: the status line counts it
};
