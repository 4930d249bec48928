// Drives the installed program from inside its own process, as a user would: Qt loads this as a generic
// plugin (QT_QPA_GENERIC_PLUGINS=quillmarkdriver with QT_PLUGIN_PATH naming its folder), so what runs is
// the packaged binary itself, unchanged. It asks for the player list, adds a message to the schedule, answers
// the confirmation box, and closes the main window; the test then reads what was written where.
//
// Every step is bounded: the user list is asked for at most kUserListTries times, a second apart (the link
// may still be opening on the first try), and the whole run gives up after driver::kDriverLimitMs.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>

#include "DriverScript.h"

namespace {

constexpr int kUserListTries = 10;

QWidget* topLevel(const char* name)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String(name) && window->isVisible())
            return window;
    return nullptr;
}

void say(const char* text) { std::fprintf(stderr, "driver: %s\n", text); }

class Driver : public QObject {
public:
    Driver()
    {
        m_clock.start();
        m_tick.setInterval(100);
        connect(&m_tick, &QTimer::timeout, this, &Driver::tick);
        m_tick.start();
    }

private:
    enum class Step { UserList, AddMessage, Confirm, SeeRow, Done, Closed };

    void tick()
    {
        if (m_clock.elapsed() > driver::kDriverLimitMs) {
            // Ended at once: a box of the program may be open, and its own event loop would outlive exit().
            std::fprintf(stderr, "%s at step %d\n", driver::kGaveUp, int(m_step));
            std::fflush(stderr);
            std::_Exit(3);
        }
        QWidget* frame = topLevel("main");
        if (!frame)
            return;
        switch (m_step) {
        case Step::UserList:
            if (topLevel("Form3")) {
                say("the Users window is open");
                m_step = Step::AddMessage;
            } else if (m_userListTries < kUserListTries && m_clock.elapsed() >= m_userListTries * 1000) {
                ++m_userListTries;
                trigger(frame, "com_u");
            }
            break;
        case Step::AddMessage: {
            trigger(frame, "com_mess");
            QWidget* editor = topLevel("Message");
            auto* text = editor ? editor->findChild<QLineEdit*>(QStringLiteral("Text1")) : nullptr;
            if (!text)
                return;
            editor->activateWindow();
            text->setFocus();
            text->selectAll();
            QTest::keyClicks(text, QString::fromLatin1(driver::kScheduledMessage));
            say("message typed; Return");
            // Return opens the confirmation box, whose own event loop runs the next ticks until it closes. It is
            // pressed once this tick is over: Qt does not fire a timer again while its handler still runs.
            m_step = Step::Confirm;
            QTimer::singleShot(0, text, [text] { QTest::keyClick(text, Qt::Key_Return); });
            break;
        }
        case Step::Confirm:
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                    say("confirmation answered Yes");
                    m_step = Step::SeeRow;
                    QTest::mouseClick(yes, Qt::LeftButton);
                }
            }
            break;
        case Step::SeeRow: {
            QWidget* editor = topLevel("Message");
            auto* list = editor ? editor->findChild<QTreeWidget*>(QStringLiteral("MessList")) : nullptr;
            if (list && !list->findItems(QString::fromLatin1(driver::kScheduledMessage), Qt::MatchExactly).isEmpty()) {
                say("the message is listed; closing the program");
                m_step = Step::Done;
                // Closing may first tell what stops with the program, in a box whose event loop runs the next
                // ticks: closed once this tick is over, as Return above.
                QTimer::singleShot(0, frame, [frame] { frame->close(); });
            }
            break;
        }
        case Step::Done:
            // With a message scheduled, closing first says what stops with it (no system tray, as offscreen), or
            // asks whether to keep running in the tray: No, the program ends.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
                    say("what stops is told; OK");
                    m_step = Step::Closed;
                    QTest::mouseClick(ok, Qt::LeftButton);
                } else if (QAbstractButton* no = box->button(QMessageBox::No)) {
                    say("asked to keep running in the tray; No");
                    m_step = Step::Closed;
                    QTest::mouseClick(no, Qt::LeftButton);
                }
            }
            break;
        case Step::Closed:
            break;
        }
    }

    void trigger(QWidget* frame, const char* name)
    {
        auto* action = frame->findChild<QAction*>(QString::fromLatin1(name));
        if (action && action->isEnabled())
            action->trigger();
    }

    QTimer m_tick;
    QElapsedTimer m_clock;
    Step m_step = Step::UserList;
    int m_userListTries = 0;
};

} // namespace

class DriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "driver.json")
public:
    QObject* create(const QString&, const QString&) override { return new Driver; }
};

#include "DriverPlugin.moc"
