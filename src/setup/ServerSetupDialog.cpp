/*
 * Asks for a game server's address, port and rcon password (and, for a server of the list, its
 * name and whether the password stays in servers.ini), and tries them with core::ServerCheck
 * before the dialog is accepted. build lays out the form and sends every change of address, port
 * or password to fieldsChanged, which cancels a running check and forgets the last outcome, so
 * m_outcome only ever describes the fields as shown. Test starts a check whose finished signal
 * reaches showOutcome, which words the outcome and stores it. OK either decides at once from a
 * stored outcome or disables itself and waits for a check; showOutcome then hands the decision to
 * a queued keepOrAsk. keepOrAsk accepts an Accepted answer outright and any other only after the
 * admin says yes.
 */
#include "setup/ServerSetupDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/Ini.h"
#include "core/SharedState.h"

ServerSetupDialog::ServerSetupDialog(
    Dialogs& dialogs, const QString& settingsFile, const core::ServerSettings& offered, QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ServerSetup"));
    setWindowTitle(tr("Set up the server - Quillmark"));
    // listEntry is false, so no checkbox is made: m_passwordInFile stays null and entry() reports
    // false whatever the true passed here.
    build(tr("Which game server should Quillmark administer? Its remote console is reached over UDP with the "
             "server's rcon password.\nThe answer is kept in %1; edit it later with Server > Settings file...")
              .arg(QDir::toNativeSeparators(settingsFile)),
        ServerEntryFields{offered.name, offered, true}, false);
    m_name->setPlaceholderText(tr("optional: how you call the server"));
}

ServerSetupDialog::ServerSetupDialog(Dialogs& dialogs, const QString& title, const ServerEntryFields& offered, QWidget* parent)
    : QDialog(parent), m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("ServerEntry"));
    setWindowTitle(title);
    // Where a password not kept in the file goes is said as it is: with no keyring answering, it lasts this run.
    using Keyring = ServerEntryFields::Keyring;
    const QString intro = tr("A game server's remote console is reached over UDP with the server's rcon password.");
    // The keyring state only chooses the intro's wording; all three cases build the same form with
    // the checkbox.
    switch (offered.keyring) {
    case Keyring::Answers:
        build(intro + QLatin1Char(' ')
                + tr("The password is kept in the desktop's keyring unless you tick the box below."),
            offered, true);
        break;
    case Keyring::DoesNotAnswer:
        build(intro + QLatin1Char(' ')
                + tr("No keyring answers on this desktop: unless you tick the box below, the password is kept for this "
                     "run only."),
            offered, true);
        break;
    case Keyring::NotAskedYet:
        build(intro + QLatin1Char(' ')
                + tr("Unless you tick the box below, the password is kept in the desktop's keyring, or for this run "
                     "only when no keyring answers."),
            offered, true);
        break;
    }
    if (offered.keyring == Keyring::DoesNotAnswer) {
        // Made only when no keyring answers; in the other states m_keyringState stays null.
        m_keyringState = new QLabel(tr("no keyring: kept for this run only"), this);
        m_keyringState->setObjectName(QStringLiteral("keyringState"));
        // Under the box it is about, above the Test row.
        m_passwordForm->insertRow(m_passwordForm->rowCount() - 1, QString(), m_keyringState);
    }
}

void ServerSetupDialog::build(const QString& introText, const ServerEntryFields& offered, bool listEntry)
{
    auto* intro = new QLabel(introText, this);
    intro->setWordWrap(true);

    auto* form = new QFormLayout;
    // Kept so the list constructor can insert the keyring row after build returns.
    m_passwordForm = form;
    m_name = new QLineEdit(core::toText(offered.name), this);
    m_name->setObjectName(QStringLiteral("Name"));
    // Length is capped here, but whether the text can be stored is judged by
    // core::storableIniValue in updateButtons.
    m_name->setMaxLength(core::kMaxIniValue);
    form->addRow(tr("&Name:"), m_name);
    connect(m_name, &QLineEdit::textChanged, this, &ServerSetupDialog::updateButtons);
    m_address = new QLineEdit(core::toText(offered.server.host), this);
    m_address->setObjectName(QStringLiteral("IPAddress"));
    m_address->setMaxLength(core::kMaxIniValue);
    m_port = new QSpinBox(this);
    m_port->setObjectName(QStringLiteral("port"));
    // The range keeps the quint16 cast in settings() in bounds; 0 cannot be chosen.
    m_port->setRange(1, 65535);
    m_port->setValue(offered.server.port);
    m_password = new QLineEdit(core::toText(offered.server.password), this);
    m_password->setObjectName(QStringLiteral("Password"));
    m_password->setMaxLength(core::kMaxIniValue);
    m_password->setEchoMode(QLineEdit::Password);
    // Hidden from whoever looks over the admin's shoulder, and shown on demand to check what was typed.
    m_showPassword = new QToolButton(this);
    m_showPassword->setObjectName(QStringLiteral("showPassword"));
    m_showPassword->setText(tr("&Show"));
    m_showPassword->setToolTip(tr("Show the password as typed"));
    m_showPassword->setCheckable(true);
    connect(m_showPassword, &QToolButton::toggled, this, [this](bool shown) {
        m_password->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        m_showPassword->setText(shown ? tr("&Hide") : tr("&Show"));
    });
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(m_password);
    passwordRow->addWidget(m_showPassword);
    form->addRow(tr("Server &address:"), m_address);
    form->addRow(tr("&Port:"), m_port);
    // A label made for a row that is a layout has no buddy: made here, so its shortcut reaches the field.
    auto* passwordLabel = new QLabel(tr("rcon pass&word:"), this);
    passwordLabel->setBuddy(m_password);
    form->addRow(passwordLabel, passwordRow);
    if (listEntry) {
        m_passwordInFile = new QCheckBox(tr("&Keep the password in the settings file (servers.ini)"), this);
        m_passwordInFile->setObjectName(QStringLiteral("passwordInFile"));
        m_passwordInFile->setChecked(offered.passwordInFile);
        form->addRow(QString(), m_passwordInFile);
    }

    m_test = new QPushButton(tr("&Test"), this);
    m_test->setObjectName(QStringLiteral("test"));
    // Without this, Test would become the button Enter presses while it has focus; Enter stays
    // with OK.
    m_test->setAutoDefault(false);
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("testResult"));
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(m_test, m_result);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setObjectName(QStringLiteral("ok"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancel"));
    // OK does not close the dialog directly: okClicked decides, after a check when needed.
    connect(buttons, &QDialogButtonBox::accepted, this, &ServerSetupDialog::okClicked);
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
    // Sets the first state of OK and Test from the offered values; no check is running yet, so the
    // cancel does nothing.
    fieldsChanged();
}

core::ServerSettings ServerSetupDialog::settings() const
{
    // Only the address is trimmed: spaces in a password or name are kept as typed.
    return {core::toBytes(m_address->text().trimmed()), quint16(m_port->value()), core::toBytes(m_password->text()),
        core::toBytes(m_name->text())};
}

ServerEntryFields ServerSetupDialog::entry() const
{
    // The first-start dialog has no checkbox, so its entry never keeps the password in the file.
    return {core::toBytes(m_name->text()), settings(), m_passwordInFile && m_passwordInFile->isChecked()};
}

QString ServerSetupDialog::testResult() const
{
    return m_result->text();
}

void ServerSetupDialog::fieldsChanged()
{
    // An answer is about the fields it was given: a change makes it, or the test under way, stale.
    m_check.cancel();
    m_outcome.reset();
    m_keepOnAnswer = false;
    m_result->clear();
    updateButtons();
}

void ServerSetupDialog::updateButtons()
{
    const ServerEntryFields fields = entry();
    // OK stays disabled while it waits for an answer, so a second click cannot start another wait.
    m_ok->setEnabled(!m_keepOnAnswer && !fields.server.host.isEmpty() && core::storableIniValue(fields.server.password)
        && core::storableIniValue(fields.name));
    // Testing needs only an address; an empty password is still sent and judged by the server.
    m_test->setEnabled(!fields.server.host.isEmpty());
}

void ServerSetupDialog::testServer()
{
    // A Test run again on the same fields drops the old outcome until the new answer comes.
    m_outcome.reset();
    m_result->setText(tr("Asking the server..."));
    growToShowResult();
    m_check.start(settings());
}

void ServerSetupDialog::growToShowResult()
{
    // A window's layout sizes it by its parts' minimum sizes, which know nothing of how many lines a wrapped
    // label takes at the width it gets: the dialog grows by hand until the whole answer shows, its width kept.
    layout()->activate();
    // The height the layout needs at the current width, wrapped lines included; the dialog only
    // grows, never shrinks.
    const int needed = layout()->totalHeightForWidth(width());
    if (needed > height())
        resize(width(), needed);
}

void ServerSetupDialog::okClicked()
{
    // Nothing happens while OK is disabled: the address is empty, a value cannot be stored, or an
    // answer is already awaited.
    if (!m_ok->isEnabled())
        return;
    // A stored outcome is about exactly these fields, because fieldsChanged clears it on any edit.
    if (m_outcome) {
        keepOrAsk(*m_outcome);
        return;
    }
    m_keepOnAnswer = true;
    updateButtons();
    // A Test already running on these fields is waited for rather than started again.
    if (!m_check.running())
        testServer();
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
    growToShowResult();
    // Stored so that a later OK on unchanged fields decides without asking the server again.
    m_outcome = outcome;
    if (m_keepOnAnswer) {
        m_keepOnAnswer = false;
        // The answer came with a datagram or a timer: the question waits until that has been handled.
        QMetaObject::invokeMethod(
            this, [this, outcome] { keepOrAsk(outcome); }, Qt::QueuedConnection);
    }
}

void ServerSetupDialog::keepOrAsk(core::ServerCheck::Outcome outcome)
{
    updateButtons();
    // The dialog may have been cancelled before the queued call ran; then nothing is asked.
    if (!isVisible())
        return;
    // An Accepted answer is kept without a question; any other repeats the shown result and asks
    // whether to keep the server anyway.
    if (outcome == core::ServerCheck::Outcome::Accepted
        || m_dialogs.askYesNo(this, windowTitle(), tr("%1\n\nKeep this server anyway?").arg(m_result->text()),
            Dialogs::Icon::Warning))
        accept();
}
