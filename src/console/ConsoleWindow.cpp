#include "console/ConsoleWindow.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSaveFile>
#include <QTime>
#include <QToolButton>

#include <cstring>

#include "console/OutputView.h"
#include "console/QueuedBoxes.h"
#include "core/ColourCodes.h"
#include "core/ConsoleCommand.h"
#include "core/Ini.h"
#include "core/Number.h"
#include "core/RconLink.h"
#include "core/Reply.h"
#include "core/ServerLists.h"
#include "core/TextFile.h"
#include "ui/Dialogs.h"
#include "ui/NoticeBar.h"
#include "ui/Twips.h"

namespace {

QColor toColor(const core::Rgb& rgb)
{
    return QColor(rgb.red, rgb.green, rgb.blue);
}

} // namespace

ConsoleWindow::ConsoleWindow(
    core::ServerSession& session, core::SharedState& state, Dialogs& dialogs, ConsoleHost& host, QWidget* parent)
    : QWidget(parent), m_session(session), m_state(state), m_dialogs(dialogs), m_host(host)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("command console"));

    m_commandLine = new QComboBox(this);
    m_commandLine->setObjectName(QStringLiteral("comLine"));
    m_commandLine->setEditable(true);
    m_commandLine->setInsertPolicy(QComboBox::NoInsert); // the history is kept by enterCommand, duplicates and all
    m_commandLine->setDuplicatesEnabled(true);
    // An editable combo box completes what is typed from its list, and Enter would send the completed line:
    // after "map oa_dm1", typing "map" would change the map. The line sends exactly what was typed.
    m_commandLine->setCompleter(nullptr);
    m_commandLine->setFont(QFont(QStringLiteral("Verdana")));
    m_commandLine->lineEdit()->installEventFilter(this);
    m_commandLine->installEventFilter(this);

    // The pane draws m_record itself: the record and what is shown cannot drift apart.
    m_output = new OutputView(this);
    m_output->setObjectName(QStringLiteral("cOutput"));
    m_output->setRecord(&m_record);

    m_boxes = new QueuedBoxes(m_dialogs, this);
    m_notice = new NoticeBar(this);
    connect(m_notice, &NoticeBar::actionChosen, this, [this] { m_host.editServer(); });

    connect(&m_session, &core::ServerSession::datagramArrived, this, &ConsoleWindow::showDatagram);
    connect(&m_session, &core::ServerSession::openFailed, this, &ConsoleWindow::reportOpenFailure);
    // A link opened (anew, or towards the server's new address): a later failure is told again.
    connect(&m_session, &core::ServerSession::opened, this, [this] {
        m_openFailureReported = false;
        m_openFailure.clear();
        m_notice->dismiss(QStringLiteral("openFailed"));
        // Another address, or the same one with another password: a refusal is told again.
        m_passwordRefusalReported = false;
        m_notice->dismiss(QStringLiteral("passwordRefused"));
    });
    connect(&m_session, &core::ServerSession::unreachable, this, &ConsoleWindow::reportUnreachable);
    connect(&m_session, &core::ServerSession::passwordRefused, this, &ConsoleWindow::reportPasswordRefusal);
    connect(&m_session, &core::ServerSession::requestUnanswered, this, [this](const QByteArray& command) {
        appendNote(tr("no answer from the server to: %1").arg(core::toText(command.trimmed())));
    });
    connect(&m_session, &core::ServerSession::oneOfUnanswered, this, [this](const QList<QByteArray>& commands) {
        QStringList shown;
        for (const QByteArray& command : commands)
            shown.append(core::toText(command.trimmed()));
        appendNote(tr("no answer from the server to one of: %1").arg(shown.join(QStringLiteral("; "))));
    });
    connect(&m_session, &core::ServerSession::requestRefused, this,
        [this](const QByteArray& command, const QString& reason) { noteNotSent(command, reason); });
    connect(&m_session, &core::ServerSession::answerCut, this, [this](const QByteArray& command, qsizetype size) {
        appendNote(tr("the answer to %1 was cut after %2 bytes: it did not end").arg(core::toText(command.trimmed())).arg(size));
    });

    m_lineCloser.setSingleShot(true);
    m_lineCloser.setInterval(kBurstMs);
    connect(&m_lineCloser, &QTimer::timeout, this, &ConsoleWindow::closeOpenLine);

    buildActions();
    buildFindBar();
    m_transcriptQuestion = [](QWidget* parent, const QString& proposed) -> std::optional<TranscriptTarget> {
        const QString withCodes = tr("Text with colour codes (*.txt)");
        const QString withoutCodes = tr("Plain text without colour codes (*.txt)");
        QString chosen = withCodes;
        const QString path = QFileDialog::getSaveFileName(
            parent, tr("Save transcript as"), proposed, withCodes + QStringLiteral(";;") + withoutCodes, &chosen);
        if (path.isEmpty())
            return std::nullopt;
        return TranscriptTarget{path, chosen != withoutCodes};
    };

    resize(sizeHint());
}

void ConsoleWindow::buildActions()
{
    struct Entry {
        const char* name;
        QString text;
        QList<QKeySequence> keys;
        std::function<void()> run;
    };
    const QList<Entry> entries{
        {"findAction", tr("&Find..."), {QKeySequence::Find}, [this] { showFindBar(); }},
        {"findNextAction", tr("Find &Next"), {QKeySequence::FindNext}, [this] { findFromBar(false); }},
        {"findPreviousAction", tr("Find &Previous"), {QKeySequence::FindPrevious}, [this] { findFromBar(true); }},
        {"clearAction", tr("C&lear"), {QKeySequence(Qt::CTRL | Qt::Key_L)}, [this] { clearOutput(); }},
        {"saveTranscriptAction", tr("&Save transcript as..."), {QKeySequence::Save}, [this] { saveTranscriptAs(); }},
        {"zoomInAction", tr("Larger &text"), {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)},
            [this] { changeFontSize(+1); }},
        {"zoomOutAction", tr("S&maller text"), {QKeySequence::ZoomOut}, [this] { changeFontSize(-1); }},
        {"refreshNamesAction", tr("Ask the server again for &command names"), {},
            [this] { m_host.forgetCompletionNames(); }},
    };
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    m_output->addAction(separator);
    for (const Entry& entry : entries) {
        auto* action = new QAction(entry.text, this);
        action->setObjectName(QString::fromLatin1(entry.name));
        action->setShortcuts(entry.keys);
        // Anywhere in the console, the command line included; nowhere else in the program.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        action->setShortcutVisibleInContextMenu(true);
        connect(action, &QAction::triggered, this, entry.run);
        addAction(action);
        m_output->addAction(action);
        m_menuActions.append(action);
    }
    auto* showCodes = new QAction(tr("Show colour &codes"), this);
    showCodes->setObjectName(QStringLiteral("showCodesAction"));
    showCodes->setCheckable(true);
    connect(showCodes, &QAction::toggled, m_output, &OutputView::setShowCodes);
    m_output->addAction(showCodes);
    auto* wrap = new QAction(tr("&Wrap long lines"), this);
    wrap->setObjectName(QStringLiteral("wrapLinesAction"));
    wrap->setCheckable(true);
    connect(wrap, &QAction::toggled, m_output, &OutputView::setWrapLines);
    m_output->addAction(wrap);
    m_menuActions << showCodes << wrap;
}

void ConsoleWindow::buildFindBar()
{
    m_findBar = new QFrame(this);
    m_findBar->setObjectName(QStringLiteral("findBar"));
    m_findBar->setFrameShape(QFrame::StyledPanel);
    m_findBar->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(m_findBar);
    layout->setContentsMargins(4, 2, 4, 2);
    m_findText = new QLineEdit(m_findBar);
    m_findText->setObjectName(QStringLiteral("findText"));
    m_findText->setPlaceholderText(tr("Find"));
    m_findText->installEventFilter(this);
    auto* previous = new QToolButton(m_findBar);
    previous->setObjectName(QStringLiteral("findPrevious"));
    previous->setArrowType(Qt::UpArrow);
    previous->setToolTip(tr("Find previous"));
    connect(previous, &QToolButton::clicked, this, [this] { findFromBar(true); });
    auto* next = new QToolButton(m_findBar);
    next->setObjectName(QStringLiteral("findNext"));
    next->setArrowType(Qt::DownArrow);
    next->setToolTip(tr("Find next"));
    connect(next, &QToolButton::clicked, this, [this] { findFromBar(false); });
    m_findStatus = new QLabel(m_findBar);
    m_findStatus->setObjectName(QStringLiteral("findStatus"));
    auto* close = new QToolButton(m_findBar);
    close->setObjectName(QStringLiteral("findClose"));
    close->setText(QStringLiteral("x"));
    connect(close, &QToolButton::clicked, m_findBar, &QWidget::hide);
    layout->addWidget(m_findText);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(m_findStatus);
    layout->addWidget(close);
    m_findBar->hide();
}

void ConsoleWindow::showFindBar()
{
    m_findBar->show();
    m_findBar->raise();
    placeFindBar();
    m_findText->setFocus();
    m_findText->selectAll();
}

void ConsoleWindow::placeFindBar()
{
    if (!m_findBar)
        return;
    const QSize size = m_findBar->sizeHint();
    const QRect pane = m_output->geometry();
    m_findBar->setGeometry(qMax(pane.left(), pane.right() - size.width() - 20), pane.top() + 2,
        qMin(size.width(), pane.width()), size.height());
}

void ConsoleWindow::findFromBar(bool backwards)
{
    if (!m_findBar->isVisible() || m_findText->text().isEmpty()) {
        showFindBar();
        return;
    }
    const bool found = m_output->find(m_findText->text(), backwards);
    m_findStatus->setText(found ? QString() : tr("No match"));
}

void ConsoleWindow::clearOutput()
{
    closeOpenLine();
    m_record.clear();
    m_output->setRecord(&m_record);
}

bool ConsoleWindow::saveTranscript(const QString& path, bool keepCodes, QString* error) const
{
    QByteArray text;
    for (int line = 0; line < m_output->lineCount(); ++line) {
        const QByteArray bytes = m_output->lineBytes(line);
        if (bytes.isEmpty() && line == m_output->lineCount() - 1)
            break; // what follows the last line end
        text += keepCodes ? bytes : core::stripColourCodes(bytes);
        text += '\n';
    }
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

void ConsoleWindow::postBox(const QString& text, Dialogs::Icon icon)
{
    m_boxes->post(kProgramTitle, text, icon);
}

void ConsoleWindow::saveTranscriptAs()
{
    std::optional<TranscriptTarget> target = m_transcriptQuestion
        ? m_transcriptQuestion(this, proposedTranscriptPath(QDateTime::currentDateTime()))
        : std::nullopt;
    if (!target)
        return;
    // Both kinds the question offers are text files: a name typed without an ending gets theirs.
    if (QFileInfo(target->path).suffix().isEmpty())
        target->path += QStringLiteral(".txt");
    QString error;
    if (!saveTranscript(target->path, target->keepCodes, &error)) {
        m_boxes->post(kProgramTitle,
            tr("The transcript could not be saved to %1: %2.").arg(QDir::toNativeSeparators(target->path), error),
            Dialogs::Icon::Warning);
    }
}

QString ConsoleWindow::proposedTranscriptPath(const QDateTime& now)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("transcript-%1.txt").arg(now.toString(QStringLiteral("yyyy-MM-dd-HHmm"))));
}

void ConsoleWindow::changeFontSize(int steps)
{
    QFont font = m_output->font();
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    font.setPointSizeF(qBound(4.0, size + steps, 96.0));
    m_output->setFont(font);
}

QAction* ConsoleWindow::action(const char* objectName) const
{
    return findChild<QAction*>(QLatin1String(objectName));
}

QSize ConsoleWindow::sizeHint() const
{
    return {twipsToPixels(10800), twipsToPixels(6600)};
}

void ConsoleWindow::load()
{
    // The file is read once for all its keys.
    const QByteArray ini = core::readIniFile(m_state.iniPath);

    m_backColor = toColor(core::paletteColour(
        core::paletteIndex(core::leadingNumber(core::readIniFrom("console", "backcolor", ini)))));
    m_foreColor = toColor(core::paletteColour(
        core::paletteIndex(core::leadingNumber(core::readIniFrom("console", "forecolor", ini)))));
    m_fontName = core::toText(core::readIniFrom("console", "FontName", ini));
    m_fontSize = core::leadingNumber(core::readIniFrom("console", "FontSize", ini));

    m_output->setColors(m_backColor, m_foreColor);
    QFont font = m_output->font();
    font.setFamilies({m_fontName});
    // A size of 0 (or nonsense) keeps the platform's size: text must stay readable.
    if (m_fontSize > 0 && m_fontSize < 1000)
        font.setPointSizeF(m_fontSize);
    m_output->setFont(font);

}

bool ConsoleWindow::send(const QByteArray& request)
{
    return m_session.sendRequest(request);
}

void ConsoleWindow::showDatagram(const QByteArray& datagram, const QByteArray& text)
{
    // A reply proves the server reachable again: the next outage is told anew.
    m_outageReported = false;
    m_notice->dismiss(QStringLiteral("unreachable"));
    if (m_passwordRefusalReported && m_session.connectionKind() != core::ConnectionState::Kind::WrongPassword) {
        // Accepted again (the password was mended in the server's settings): a later refusal is news.
        m_passwordRefusalReported = false;
        m_notice->dismiss(QStringLiteral("passwordRefused"));
    }
    const qint64 now = m_session.arrivalMs();
    const bool sameBurst = m_lastDatagramMs >= 0 && now - m_lastDatagramMs <= kBurstMs;
    m_lastDatagramMs = now;
    const qsizetype before = m_record.size();
    m_replyLines.appendTo(m_record, datagram, text, sameBurst);
    if (m_record.size() != before)
        scheduleFlush();
    if (m_replyLines.lineOpen())
        m_lineCloser.start();
    else
        m_lineCloser.stop();
}

void ConsoleWindow::appendReply(const QByteArray& text)
{
    closeOpenLine();
    appendRecord(text + '\r');
}

void ConsoleWindow::appendRecord(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    m_record += bytes;
    scheduleFlush();
}

void ConsoleWindow::scheduleFlush()
{
    if (!m_flushQueued) {
        m_flushQueued = true;
        QMetaObject::invokeMethod(this, &ConsoleWindow::flushPane, Qt::QueuedConnection);
    }
}

void ConsoleWindow::closeOpenLine()
{
    m_lineCloser.stop();
    appendRecord(m_replyLines.close());
}

void ConsoleWindow::echoCommand(const QByteArray& command)
{
    // Marked the way the game's own console marks typed lines, on a line of its own.
    closeOpenLine();
    // A new rcon password is never shown, nor kept in a transcript.
    const QByteArray shown = core::withPasswordHidden(command);
    m_output->markTypedLine(m_record.size());
    appendRecord(']' + shown + '\r');
    emit commandEchoed(shown);
}

void ConsoleWindow::flushPane()
{
    m_flushQueued = false;
    m_output->catchUp();
    // Lines past the scrollback limit leave the record in batches, so that each byte is moved a bounded
    // number of times however long the session runs.
    const qsizetype dropped = m_output->dropBytes();
    if (dropped > 0 && dropped >= m_record.size() / 4) {
        // Moved to the start of the same buffer: removed at the front, the text would creep along the buffer,
        // which would be grown and touched ever further before it levelled off. Kept in place, the memory the
        // record uses reaches its size with the first drop and stays.
        const qsizetype kept = m_record.size() - dropped;
        std::memmove(m_record.data(), m_record.constData() + dropped, size_t(kept));
        m_record.truncate(kept);
        m_output->dropFront(dropped);
    }
}

void ConsoleWindow::enterCommand()
{
    const QByteArray typed = core::toBytes(m_commandLine->currentText());
    if (core::isQuitCommand(typed)
        && !m_dialogs.askYesNo(this, QStringLiteral("Warning"),
            QStringLiteral("<quit> command terminate remote server ! You are sure ?"), Dialogs::Icon::Critical)) {
        m_commandLine->setEditText(QString());
    }
    const QByteArray current = core::toBytes(m_commandLine->currentText());
    if (!current.isEmpty()) {
        const QByteArray command = core::trimSpaces(current);
        const core::ServerReading reading = core::howServerReads(command);
        if (reading.changed() && current != m_warnedLine) {
            // Said once and left on the line: Enter again sends it as it is, anything else is a correction.
            m_warnedLine = current;
            closeOpenLine();
            appendNote(tr("The server will read this as \"%1\": %2. Press Enter again to send it anyway.")
                           .arg(core::toText(reading.asRead), reading.changes.join(QStringLiteral("; "))));
            return;
        }
        m_warnedLine.clear();
        echoCommand(command);
        sendTyped(command);
    }
    m_commandLine->addItem(core::toText(current));
    QString historyError;
    if (!m_history.add(current, &historyError) && !m_historyFailureTold) {
        m_historyFailureTold = true;
        // Once, dim: the command itself went on as typed.
        appendBackgroundNote(tr("typed commands are not kept for the next run: %1: %2")
                                 .arg(QDir::toNativeSeparators(m_history.path()), historyError));
    }
    m_commandLine->setCurrentIndex(-1);
    m_commandLine->setEditText(QString());
    m_historyPos = m_commandLine->count();
}

void ConsoleWindow::sendTyped(const QByteArray& command)
{
    const quint64 number = ++m_typedCount;
    m_typedWaiting.insert(number);
    QPointer<ConsoleWindow> self(this);
    // Told right away when it cannot be queued at all: that case is said below, once.
    auto queuing = std::make_shared<bool>(true);
    const bool queued = m_session.send(command, core::RequestPriority::Admin, [self, number, command, queuing](bool left) {
        if (!self)
            return;
        self->m_typedWaiting.remove(number);
        if (!left && !*queuing)
            self->noteNotSent(command, self->m_session.link().isOpen() ? tr("the system did not take it")
                                                                       : tr("the link to the server is closed"));
    });
    *queuing = false;
    if (!queued) {
        // Said in place of the answer the admin waits for: a command never vanishes without a word.
        QString why = tr("no server is set up (Server > Settings file... sets one up)");
        if (m_session.passwordMissing())
            why = tr("no rcon password is known for this server yet (Edit... in the server list gives it)");
        else if (m_session.openAsked())
            why = m_openFailure.isEmpty() ? tr("the link to the server is not open yet")
                                          : tr("the link to the server could not be opened: %1").arg(m_openFailure);
        noteNotSent(command, why);
        return;
    }
    // The server takes about one request a second after a burst: a command held back for that is shown as
    // waiting, so the admin does not type it again.
    QTimer::singleShot(1000, this, [this, number, command] {
        if (m_typedWaiting.contains(number))
            appendNote(tr("waiting to send (the server takes about one request a second): %1")
                           .arg(core::toText(command)));
    });
}

void ConsoleWindow::setHistoryFile(const QString& path)
{
    m_history = core::CommandHistory(path);
    for (const QByteArray& line : m_history.read())
        m_commandLine->addItem(core::toText(line));
    m_commandLine->setCurrentIndex(-1);
    m_commandLine->setEditText(QString());
    m_historyPos = m_commandLine->count();
}

void ConsoleWindow::noteNotSent(const QByteArray& command, const QString& reason)
{
    QString why = reason;
    if (!why.isEmpty() && why.at(0).isUpper() && (why.size() < 2 || why.at(1).isLower()))
        why[0] = why.at(0).toLower(); // the system's "Connection refused" inside a sentence
    appendNote(tr("not sent: %1: %2").arg(why, core::toText(command.trimmed())));
}

void ConsoleWindow::appendNote(const QString& text)
{
    appendReply(core::toBytes(QStringLiteral("(") + text + QStringLiteral(")")));
}

void ConsoleWindow::appendBackgroundNote(const QString& text)
{
    closeOpenLine();
    m_output->markDimLine(m_record.size());
    appendRecord(core::toBytes(text) + '\r');
}

void ConsoleWindow::completeWord()
{
    QLineEdit* edit = m_commandLine->lineEdit();
    const QByteArray line = core::toBytes(edit->text());
    if (!m_cycle.candidates.isEmpty() && line == m_cycle.shownLine) {
        // Tab again on what the last one left: the next candidate in turn.
        m_cycle.index = (m_cycle.index + 1) % m_cycle.candidates.size();
        const QByteArray& next = m_cycle.candidates[m_cycle.index];
        m_cycle.shownLine = m_cycle.before + next + m_cycle.after;
        edit->setText(core::toText(m_cycle.shownLine));
        edit->setCursorPosition(int(m_cycle.before.size() + next.size()));
        return;
    }
    m_cycle = {};
    const qsizetype cursor = edit->cursorPosition();
    QPointer<ConsoleWindow> self(this);
    m_host.withCompletionNames([self, line, cursor](const QList<QByteArray>& names) {
        // The names may come later, from the server: the line must still be the one Tab was pressed on.
        if (self && core::toBytes(self->m_commandLine->lineEdit()->text()) == line)
            self->applyCompletion(line, cursor, names);
    });
}

void ConsoleWindow::applyCompletion(const QByteArray& line, qsizetype cursor, const QList<QByteArray>& names)
{
    const core::Completion done = core::complete(line, cursor, names);
    QLineEdit* edit = m_commandLine->lineEdit();
    edit->setText(core::toText(done.line));
    edit->setCursorPosition(int(done.cursor));
    if (done.candidates.isEmpty())
        return;
    // Several names fit: listed in the console under the line as typed, as the game's own console does.
    closeOpenLine();
    QByteArray listing = ']' + line + '\r';
    for (const QByteArray& candidate : done.candidates)
        listing += "    " + candidate + '\r';
    appendRecord(listing);
    qsizetype start = done.cursor;
    while (start > 0 && done.line[start - 1] != ' ')
        --start;
    m_cycle.candidates = done.candidates;
    m_cycle.before = done.line.left(start);
    m_cycle.after = done.line.mid(done.cursor);
    m_cycle.shownLine = done.line;
}

void ConsoleWindow::recall(int step)
{
    const int count = m_commandLine->count();
    m_historyPos = qBound(0, m_historyPos + step, count);
    m_commandLine->setEditText(m_historyPos < count ? m_commandLine->itemText(m_historyPos) : QString());
}

bool ConsoleWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == m_findText) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            findFromBar(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            m_findBar->hide();
            m_output->setFocus();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && (watched == m_commandLine || watched == m_commandLine->lineEdit())) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            enterCommand();
            return true;
        case Qt::Key_Tab:
            if (key->modifiers() != Qt::NoModifier)
                break;
            completeWord();
            return true;
        case Qt::Key_Up:
            recall(-1);
            return true;
        case Qt::Key_Down:
            recall(+1);
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ConsoleWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void ConsoleWindow::layoutControls()
{
    // The command line sits at the foot, the pane fills the rest; both keep kMargin from the right edge, the
    // pane kMargin from the top, and the line twice its own height from the bottom (the frame's title bar and
    // border are part of the outer size).
    constexpr double kMargin = 128;
    const QSizeF outer = outerSizeInTwips(this);
    const double W = outer.width();
    const double H = outer.height();
    const double h = pixelsToTwips(m_commandLine->sizeHint().height());

    const QRect line = m_commandLine->geometry();
    m_commandLine->setGeometry(
        line.x(), twipsToPixels(H - (2 * h + kMargin)), twipsToPixels(W - kMargin), twipsToPixels(h));
    if (2 * h + 2 * kMargin < H) {
        m_output->setGeometry(m_output->x(), twipsToPixels(kMargin), twipsToPixels(W - kMargin),
            twipsToPixels(H - (2 * h + 2 * kMargin)));
    }
    placeFindBar();
    placeNoticeBar();
}

void ConsoleWindow::placeNoticeBar()
{
    // Across the top of the pane, over its first lines, for as long as it is shown.
    const QRect pane = m_output->geometry();
    const int height = m_notice->heightForWidth(pane.width());
    m_notice->setGeometry(pane.left(), pane.top(), pane.width(), height > 0 ? height : m_notice->sizeHint().height());
}

void ConsoleWindow::tellTrouble(const QString& kind, const QString& note, const QString& notice)
{
    appendNote(note);
    m_notice->showNotice(kind, notice, tr("Edit server..."));
    placeNoticeBar();
    // The find bar stays reachable over it.
    if (m_findBar->isVisible())
        m_findBar->raise();
}

void ConsoleWindow::reportOpenFailure(const QString& reason)
{
    // The socket layer may report one failure more than once (a refused connect and its error signal).
    m_openFailure = reason;
    if (m_openFailureReported)
        return;
    m_openFailureReported = true;
    const QString server = m_host.serverDescription();
    tellTrouble(QStringLiteral("openFailed"),
        tr("no link to %1: %2; commands typed are marked \"not sent\" until it is mended").arg(server, reason),
        tr("No link to %1: %2. Mend its address with Edit server...; commands typed meanwhile are marked "
           "\"not sent\" in the console.")
            .arg(server, reason));
}

void ConsoleWindow::reportUnreachable(const QString& reason)
{
    // Once an outage: every command that could not go is marked on its own.
    if (m_outageReported)
        return;
    m_outageReported = true;
    const QString server = m_host.serverDescription();
    const QString why = reason.isEmpty() ? tr("nothing answers at its port") : reason;
    tellTrouble(QStringLiteral("unreachable"),
        tr("%1 cannot be reached: %2; commands are marked \"not sent\" until it answers again").arg(server, why),
        tr("%1 cannot be reached (%2). Commands typed meanwhile are marked \"not sent\" in the console; "
           "this notice goes once the server answers.")
            .arg(server, why));
}

void ConsoleWindow::reportPasswordRefusal(const QByteArray& text)
{
    if (m_passwordRefusalReported)
        return;
    m_passwordRefusalReported = true;
    const QString server = m_host.serverDescription();
    const QString place = m_host.passwordPlace();
    tellTrouble(QStringLiteral("passwordRefused"),
        tr("%1 refuses the rcon password kept in %2: it answers \"%3\"").arg(server, place, core::toText(text.trimmed())),
        tr("%1 refuses the rcon password kept in %2 (it answers \"%3\"). Give the right one with Edit server...; "
           "scheduled messages wait until it is accepted.")
            .arg(server, place, core::toText(text.trimmed())));
}
