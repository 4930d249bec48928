/*
 * Builds the keyboard-shortcut help as one HTML table: a bold heading row for each menu-bar menu,
 * then rows of native key text beside the action's caption, followed by a Console section from the
 * given actions and fixed Command line and In the windows sections.
 */
#include "shell/KeyboardShortcuts.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

QString keyboardShortcutsTable(const QMenuBar* menus, const QMenu* consoleMenu, const QList<QAction*>& consoleActions)
{
    // Made from the actions themselves, so the list cannot drift from the keys that work. A table, one
    // section a menu: keys in one column, what they do in the next.
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"2\">");
    const auto addSection = [&html](const QString& title, const QList<std::pair<QString, QString>>& rows) {
        // A section without rows gets no heading, so a menu with no shortcuts leaves no trace.
        if (rows.isEmpty())
            return;
        // Titles, keys and meanings are HTML-escaped, so an ampersand or angle bracket in a
        // caption shows as text instead of breaking the table.
        html += QStringLiteral("<tr><td colspan=\"2\"><b>%1</b></td></tr>").arg(title.toHtmlEscaped());
        for (const auto& [keys, meaning] : rows)
            html += QStringLiteral("<tr><td>&nbsp;&nbsp;%1&nbsp;&nbsp;&nbsp;</td><td>%2</td></tr>")
                        .arg(keys.toHtmlEscaped(), meaning.toHtmlEscaped());
    };
    const auto rowsOf = [](const QList<QAction*>& actions) {
        QList<std::pair<QString, QString>> rows;
        for (const QAction* action : actions) {
            // Separators and actions without a key add no row.
            if (action->isSeparator() || action->shortcut().isEmpty())
                continue;
            QString text = action->text();
            // Every ampersand is removed, so "&Quit" reads "Quit" and a literal "&&" loses both.
            text.remove(QLatin1Char('&'));
            rows.append({action->shortcut().toString(QKeySequence::NativeText), text});
        }
        return rows;
    };
    for (QAction* menuAction : menus->actions()) {
        QMenu* menu = menuAction->menu();
        // Entries without a submenu are skipped, and so is the console menu, whose actions come
        // from consoleActions under Console instead.
        if (!menu || menu == consoleMenu)
            continue;
        QString title = menuAction->text();
        title.remove(QLatin1Char('&'));
        addSection(title, rowsOf(menu->actions()));
    }
    addSection(QObject::tr("Console"), rowsOf(consoleActions));
    addSection(QObject::tr("Command line"),
        {{QObject::tr("Enter"), QObject::tr("send the command")}, {QObject::tr("Tab"), QObject::tr("complete a command or variable name")},
            {QObject::tr("Up, Down"), QObject::tr("earlier and later commands (kept from one run to the next)")}});
    addSection(QObject::tr("In the windows"),
        {{QObject::tr("F5"), QObject::tr("User list: read the list again")},
            {QObject::tr("Delete"), QObject::tr("Server Message: remove the chosen message (after a question)")},
            {QObject::tr("Enter"), QObject::tr("Servers: open the chosen server")}});
    return html + QStringLiteral("</table>");
}

