#pragma once

#include <QDialog>

#include <optional>

#include "core/ServerSetup.h"
#include "ui/Dialogs.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

// The server's address, port and rcon password, with a Test button that tries them on the server before
// anything is saved. It asks either for the server a new console.ini will name (a first start) or for a server
// of the list, with its name and where its password is kept.
//
// OK tries the server first (unless the last Test tried these very fields) and keeps an answer the server
// refused or did not give only when the admin says so: a typing error in the address or password is caught
// before it is saved.
class ServerSetupDialog : public QDialog {
    Q_OBJECT
public:
    // The first start's question: `settingsFile` is where the answer will be kept.
    ServerSetupDialog(
        Dialogs& dialogs, const QString& settingsFile, const core::ServerSettings& offered, QWidget* parent = nullptr);
    // A server of the list, added or edited.
    ServerSetupDialog(Dialogs& dialogs, const QString& title, const ServerEntryFields& offered, QWidget* parent = nullptr);

    // What the fields hold, as console.ini will store it.
    core::ServerSettings settings() const;
    // The same with the name and the password's place (a server of the list).
    ServerEntryFields entry() const;
    // The answer to the last Test, or what the test is doing.
    QString testResult() const;

private:
    void build(const QString& intro, const ServerEntryFields& offered, bool listEntry);
    void testServer();
    void showOutcome(core::ServerCheck::Outcome outcome, const QString& detail);
    void growToShowResult();
    void fieldsChanged();
    void updateButtons();
    void okClicked();
    void keepOrAsk(core::ServerCheck::Outcome outcome);

    Dialogs& m_dialogs;
    QLineEdit* m_name = nullptr; // optional
    class QFormLayout* m_passwordForm = nullptr;
    QLabel* m_keyringState = nullptr; // "no keyring" when none answers
    QLineEdit* m_address = nullptr;
    QSpinBox* m_port = nullptr;
    QLineEdit* m_password = nullptr;
    QToolButton* m_showPassword = nullptr;
    QCheckBox* m_passwordInFile = nullptr; // a server of the list only
    QPushButton* m_test = nullptr;
    QPushButton* m_ok = nullptr;
    QLabel* m_result = nullptr;
    core::ServerCheck m_check;
    // The last Test's answer while the fields are as it tried them.
    std::optional<core::ServerCheck::Outcome> m_outcome;
    bool m_keepOnAnswer = false; // OK is waiting for the server's answer
};
