#pragma once

#include <QDialog>

#include "core/ServerSetup.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// "Set up the server": the address, port and rcon password a new console.ini will name, with a Test button
// that tries them on the server before anything is saved.
class ServerSetupDialog : public QDialog {
    Q_OBJECT
public:
    ServerSetupDialog(const QString& settingsFile, const core::ServerSettings& offered, QWidget* parent = nullptr);

    // What the fields hold, as console.ini will store it.
    core::ServerSettings settings() const;
    // The answer to the last Test, or what the test is doing.
    QString testResult() const;

private:
    void testServer();
    void showOutcome(core::ServerCheck::Outcome outcome, const QString& detail);
    void fieldsChanged();

    QLineEdit* m_address = nullptr;
    QSpinBox* m_port = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_ok = nullptr;
    QLabel* m_result = nullptr;
    core::ServerCheck m_check;
};
