#pragma once

#include <QString>

#include <functional>
#include <utility>

#include "core/ServerSetup.h"
#include "core/TimedBans.h"

class QWidget;

// A server of the list as the add and edit question offers and answers it.
struct ServerEntryFields {
    QByteArray name;
    core::ServerSettings server;
    bool passwordInFile = false; // the password kept in servers.ini, not in the desktop's keyring
    // Whether the desktop's keyring answers, as far as the program knows yet: a password not kept in the file
    // goes there, or, with none answering, lasts this run only.
    enum class Keyring { NotAskedYet, Answers, DoesNotAnswer };
    Keyring keyring = Keyring::NotAskedYet;
};

// Every modal question and message of the program goes through this, so tests can answer without a box.
class Dialogs {
public:
    enum class Icon { None, Information, Question, Warning, Critical };

    virtual ~Dialogs() = default;
    // A Yes/No question with No as the default button. True means Yes.
    virtual bool askYesNo(QWidget* parent, const QString& title, const QString& text, Icon icon) = 0;
    // A message with an OK button.
    virtual void inform(QWidget* parent, const QString& title, const QString& text, Icon icon) = 0;
    // Asks which server to administer, offering `server` and a way to try it; on OK `server` holds the
    // answer. `settingsFile` is where the answer will be kept, for the user to know. False on Cancel.
    virtual bool askServer(QWidget* parent, const QString& settingsFile, core::ServerSettings& server) = 0;
    // Asks for a server of the list (name, address, port, password and where the password is kept), offering
    // `entry` and a way to try it; OK tries the server first and asks before it keeps one that refused the
    // password or did not answer. On OK `entry` holds the answer. False on Cancel.
    virtual bool askServerEntry(QWidget* parent, const QString& title, ServerEntryFields& entry) = 0;
    // Asks for one line of text, offering `text`; on OK `text` holds the answer. False on Cancel.
    virtual bool askText(QWidget* parent, const QString& title, const QString& label, QString& text) = 0;
    // Asks how long a ban lasts (an hour, a day, three days, a week, a time of the admin's own, or for good)
    // and why; `text` says what is banned where. On OK `terms` holds the answer. False on Cancel.
    virtual bool askBan(QWidget* parent, const QString& title, const QString& text, core::BanTerms& terms) = 0;
    // Opens a file in the desktop's program for it (a text editor for console.ini). False when none opened.
    virtual bool openInEditor(const QString& file) = 0;
    // Shows a folder in the desktop's file manager; `done` is told whether one showed it, maybe later (the
    // desktop may answer only once it has tried).
    virtual void openFolder(const QString& folder, std::function<void(bool shown)> done)
    {
        done(openInEditor(folder));
    }
};

// The boxes of one server's windows: each title names the server, so a box raised for a workspace behind the
// one in front says whose it is. A server without a name leaves the titles as they are.
class ServerNamedDialogs : public Dialogs {
public:
    ServerNamedDialogs(Dialogs& boxes, const QString& serverName) : m_boxes(boxes), m_serverName(serverName) {}
    void setServerName(const QString& name) { m_serverName = name; }

    bool askYesNo(QWidget* parent, const QString& title, const QString& text, Icon icon) override
    {
        return m_boxes.askYesNo(parent, named(title), text, icon);
    }
    void inform(QWidget* parent, const QString& title, const QString& text, Icon icon) override
    {
        m_boxes.inform(parent, named(title), text, icon);
    }
    bool askServer(QWidget* parent, const QString& settingsFile, core::ServerSettings& server) override
    {
        return m_boxes.askServer(parent, settingsFile, server);
    }
    bool askServerEntry(QWidget* parent, const QString& title, ServerEntryFields& entry) override
    {
        return m_boxes.askServerEntry(parent, named(title), entry);
    }
    bool askText(QWidget* parent, const QString& title, const QString& label, QString& text) override
    {
        return m_boxes.askText(parent, named(title), label, text);
    }
    bool askBan(QWidget* parent, const QString& title, const QString& text, core::BanTerms& terms) override
    {
        return m_boxes.askBan(parent, named(title), text, terms);
    }
    bool openInEditor(const QString& file) override { return m_boxes.openInEditor(file); }
    void openFolder(const QString& folder, std::function<void(bool shown)> done) override
    {
        m_boxes.openFolder(folder, std::move(done));
    }

private:
    QString named(const QString& title) const
    {
        if (m_serverName.isEmpty())
            return title;
        return (title.isEmpty() ? QStringLiteral("Quillmark") : title) + QStringLiteral(" \u2014 ") + m_serverName;
    }

    Dialogs& m_boxes;
    QString m_serverName;
};

// The title of a box that has none of its own.
inline const QString kProgramTitle = QStringLiteral("Quillmark");
