#include "shell/MessageBoxDialogs.h"

#include <QDesktopServices>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QUrl>

#include "players/BanDialog.h"
#include "setup/ServerSetupDialog.h"

namespace {

QMessageBox::Icon boxIcon(Dialogs::Icon icon)
{
    switch (icon) {
    case Dialogs::Icon::Information:
        return QMessageBox::Information;
    case Dialogs::Icon::Question:
        return QMessageBox::Question;
    case Dialogs::Icon::Warning:
        return QMessageBox::Warning;
    case Dialogs::Icon::Critical:
        return QMessageBox::Critical;
    case Dialogs::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

bool MessageBoxDialogs::askYesNo(QWidget* parent, const QString& title, const QString& text, Icon icon)
{
    QMessageBox box(boxIcon(icon), title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MessageBoxDialogs::inform(QWidget* parent, const QString& title, const QString& text, Icon icon)
{
    QMessageBox box(boxIcon(icon), title, text, QMessageBox::Ok, parent);
    box.exec();
}

bool MessageBoxDialogs::askText(QWidget* parent, const QString& title, const QString& label, QString& text)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    if (ok)
        text = answer;
    return ok;
}

bool MessageBoxDialogs::askBan(QWidget* parent, const QString& title, const QString& text, core::BanTerms& terms)
{
    BanDialog dialog(title, text, terms, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    terms = dialog.terms();
    return true;
}

bool MessageBoxDialogs::askServer(QWidget* parent, const QString& settingsFile, core::ServerSettings& server)
{
    ServerSetupDialog dialog(*this, settingsFile, server, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    server = dialog.settings();
    return true;
}

bool MessageBoxDialogs::askServerEntry(QWidget* parent, const QString& title, ServerEntryFields& entry)
{
    ServerSetupDialog dialog(*this, title, entry, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    entry = dialog.entry();
    return true;
}

bool MessageBoxDialogs::openInEditor(const QString& file)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}
