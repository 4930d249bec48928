#include "setup/ServerSetupDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/Ini.h"
#include "core/SharedState.h"

ServerSetupDialog::ServerSetupDialog(const QString& settingsFile, const core::ServerSettings& offered, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ServerSetup"));
    setWindowTitle(tr("Set up the server - Quillmark"));

    auto* intro = new QLabel(tr("Which game server should Quillmark administer? Its remote console is reached "
                                "over UDP with the server's rcon password.\nThe answer is kept in %1; edit it "
                                "later with Server > Settings file...")
                                 .arg(QDir::toNativeSeparators(settingsFile)),
        this);
    intro->setWordWrap(true);

    m_address = new QLineEdit(core::toText(offered.host), this);
    m_address->setObjectName(QStringLiteral("IPAddress"));
    m_address->setMaxLength(core::kMaxIniValue);
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setRange(1, 65535);
    m_port->setValue(offered.port);
    m_password = new QLineEdit(core::toText(offered.password), this);
    m_password->setObjectName(QStringLiteral("Password"));
    m_password->setMaxLength(core::kMaxIniValue);
    m_password->setEchoMode(QLineEdit::PasswordEchoOnEdit);

    m_test = new QPushButton(tr("&Test"), this);
    m_test->setObjectName(QStringLiteral("test"));
    m_test->setAutoDefault(false);
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("testResult"));
    m_result->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(tr("Server &address:"), m_address);
    form->addRow(tr("&Port:"), m_port);
    form->addRow(tr("rcon pass&word:"), m_password);
    form->addRow(m_test, m_result);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setObjectName(QStringLiteral("ok"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(m_test, &QPushButton::clicked, this, &ServerSetupDialog::testServer);
    connect(&m_check, &core::ServerCheck::finished, this, &ServerSetupDialog::showOutcome);
    connect(m_address, &QLineEdit::textChanged, this, &ServerSetupDialog::fieldsChanged);
    connect(m_port, &QSpinBox::valueChanged, this, &ServerSetupDialog::fieldsChanged);
    connect(m_password, &QLineEdit::textChanged, this, &ServerSetupDialog::fieldsChanged);
    fieldsChanged();
}

core::ServerSettings ServerSetupDialog::settings() const
{
    return {core::toBytes(m_address->text().trimmed()), quint16(m_port->value()), core::toBytes(m_password->text())};
}

QString ServerSetupDialog::testResult() const
{
    return m_result->text();
}

void ServerSetupDialog::fieldsChanged()
{
    // An answer is about the fields it was given: a change makes it, or the test under way, stale.
    m_check.cancel();
    m_result->clear();
    const core::ServerSettings server = settings();
    m_ok->setEnabled(!server.host.isEmpty() && core::storableIniValue(server.password));
    m_test->setEnabled(!server.host.isEmpty());
}

void ServerSetupDialog::testServer()
{
    m_result->setText(tr("Asking the server..."));
    m_check.start(settings());
}

void ServerSetupDialog::showOutcome(core::ServerCheck::Outcome outcome, const QString& detail)
{
    using Outcome = core::ServerCheck::Outcome;
    const core::ServerSettings server = settings();
    const QString where = QStringLiteral("%1:%2").arg(core::toText(server.host)).arg(server.port);
    switch (outcome) {
    case Outcome::Accepted:
        m_result->setText(tr("The server answered and accepted the password."));
        break;
    case Outcome::BadPassword:
        m_result->setText(tr("The server answered but refused the password (\"%1\").").arg(detail));
        break;
    case Outcome::NoPasswordSet:
        m_result->setText(tr("The server answered but refused: it has no rcon password set, so it takes no "
                             "remote commands (\"%1\").")
                              .arg(detail));
        break;
    case Outcome::NotAGameServer:
        m_result->setText(tr("Something at %1 answered, but not as a game server's remote console does.").arg(where));
        break;
    case Outcome::NoAnswer:
        m_result->setText(
            tr("No answer from %1 within %2 seconds.").arg(where).arg(core::ServerCheck::kCheckLimitMs / 1000));
        break;
    case Outcome::CannotReach:
        m_result->setText(tr("%1 cannot be reached: %2.").arg(where, detail));
        break;
    }
}
