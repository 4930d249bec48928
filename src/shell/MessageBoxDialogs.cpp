#include "shell/MessageBoxDialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <utility>

#include "core/ColourCodes.h"
#include "players/BanDialog.h"
#include "setup/ServerSetupDialog.h"
#include "ui/ColourText.h"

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

// A question is never an error: one that asks before something that cannot be undone (a kick, a ban, a quit,
// a command to many servers) warns, every other one asks.
QMessageBox::Icon questionIcon(Dialogs::Icon icon)
{
    switch (icon) {
    case Dialogs::Icon::Warning:
    case Dialogs::Icon::Critical:
        return QMessageBox::Warning;
    case Dialogs::Icon::None:
    case Dialogs::Icon::Information:
    case Dialogs::Icon::Question:
        break;
    }
    return QMessageBox::Question;
}

// The box's text with a name's or a message's colour codes drawn as colours (in the box's own palette), never
// spelt out; text without codes stays plain.
void setBoxText(QMessageBox& box, const QString& text)
{
    const bool latin1 = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
    const QByteArray bytes = latin1 ? text.toLatin1() : QByteArray();
    if (!latin1 || core::stripColourCodes(bytes) == bytes) {
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
        return;
    }
    const ui::CodePalette palette(box.palette().color(QPalette::WindowText), box.palette().color(QPalette::Window));
    QString html;
    for (const ui::ShownRun& run : ui::shownRuns(bytes, palette)) {
        QString part = run.text.toHtmlEscaped();
        part.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
        html += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(run.colour.name(), part);
    }
    box.setTextFormat(Qt::RichText);
    box.setText(html);
}

} // namespace

bool MessageBoxDialogs::askYesNo(QWidget* parent, const QString& title, const QString& text, Icon icon)
{
    QMessageBox box(questionIcon(icon), title, QString(), QMessageBox::Yes | QMessageBox::No, parent);
    setBoxText(box, text);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void MessageBoxDialogs::inform(QWidget* parent, const QString& title, const QString& text, Icon icon)
{
    QMessageBox box(boxIcon(icon), title, QString(), QMessageBox::Ok, parent);
    setBoxText(box, text);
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

void MessageBoxDialogs::openFolder(const QString& folder, std::function<void(bool shown)> done)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The desktop's opener says by its exit status whether anything showed the folder (the program's own
    // hand-off does not: it counts starting the opener as success). It may run as long as the file manager
    // it started: only a failure is waited for. The application owns it, so one still running at the end is
    // let go of with the program rather than leaked.
    auto* opener = new QProcess(QCoreApplication::instance());
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({folder});
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    auto told = std::make_shared<bool>(false);
    auto tell = [done, told](bool shown) {
        if (!std::exchange(*told, true))
            done(shown);
    };
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, tell](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            tell(false);
            opener->deleteLater();
        }
    });
    QObject::connect(opener, &QProcess::finished, opener, [opener, tell](int exitCode, QProcess::ExitStatus status) {
        tell(status == QProcess::NormalExit && exitCode == 0);
        opener->deleteLater();
    });
    // Still running after a while: something is showing it.
    QTimer::singleShot(3000, opener, [tell] { tell(true); });
    opener->start();
#else
    done(QDesktopServices::openUrl(QUrl::fromLocalFile(folder)));
#endif
}

bool MessageBoxDialogs::openInEditor(const QString& file)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}
