#include "console/ConsoleWindow.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>

#include "console/OutputView.h"
#include "console/QueuedBoxes.h"
#include "core/ConsoleCommand.h"
#include "core/Ini.h"
#include "core/Number.h"
#include "core/RconLink.h"
#include "core/Reply.h"
#include "core/TextFile.h"
#include "shell/Dialogs.h"
#include "shell/Twips.h"

namespace {

QColor toColor(const core::Rgb& rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

} // namespace

ConsoleWindow::ConsoleWindow(core::MyProc& state, const QString& programFolder, Dialogs& dialogs,
                             ConsoleHost& host, QWidget* parent)
    : QWidget(parent), m_state(state), m_folder(programFolder), m_dialogs(dialogs), m_host(host)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("command console"));

    comLine = new QComboBox(this);
    comLine->setObjectName(QStringLiteral("comLine"));
    comLine->setEditable(true);
    comLine->setInsertPolicy(QComboBox::NoInsert); // the history is kept by enterCommand, duplicates and all
    comLine->setDuplicatesEnabled(true);
    // An editable combo box completes what is typed from its list, and Enter would send the completed line:
    // after "map oa_dm1", typing "map" would change the map. The line sends exactly what was typed.
    comLine->setCompleter(nullptr);
    comLine->setFont(QFont(QStringLiteral("Verdana")));
    comLine->lineEdit()->installEventFilter(this);
    comLine->installEventFilter(this);

    // The pane draws OPtext itself: the record and what is shown cannot drift apart.
    cOutput = new OutputView(this);
    cOutput->setObjectName(QStringLiteral("cOutput"));
    cOutput->setRecord(&OPtext);

    m_boxes = new QueuedBoxes(m_dialogs, this);

    WSClient = new core::RconLink(this);
    WSClient->setObjectName(QStringLiteral("WSClient"));
    connect(WSClient, &core::RconLink::datagramReceived, this, &ConsoleWindow::handleDatagram);
    connect(WSClient, &core::RconLink::opened, this, [this](const QString& peer) {
        m_host.setPanelText(1, QStringLiteral("socket open ") + peer);
    });
    connect(WSClient, &core::RconLink::openFailed, this, &ConsoleWindow::reportOpenFailure);
    connect(WSClient, &core::RconLink::unreachable, this, &ConsoleWindow::reportUnreachable);

    resize(sizeHint());
}

QSize ConsoleWindow::sizeHint() const
{
    return {twipsToPixels(10800), twipsToPixels(6600)};
}

void ConsoleWindow::load()
{
    m_state.iniPath = core::programFile(m_folder, core::kIniFile);
    m_state.usersPath = core::programFile(m_folder, core::kUsersFile);
    const QString& ini = m_state.iniPath;

    m_state.serverAddr.host = core::readIni("server", "IPAddress", ini);
    m_state.serverAddr.port = core::leadingNumber(core::readIni("server", "port", ini));
    m_state.serverAddr.password = core::readIni("server", "Password", ini);
    m_state.rconPrefix = core::rconPrefix(m_state.serverAddr.password);

    nBackColor = toColor(core::paletteColour(core::paletteIndex(core::leadingNumber(core::readIni("console", "backcolor", ini)))));
    nForeColor = toColor(core::paletteColour(core::paletteIndex(core::leadingNumber(core::readIni("console", "forecolor", ini)))));
    cFontName = core::toText(core::readIni("console", "FontName", ini));
    nFontSize = core::leadingNumber(core::readIni("console", "FontSize", ini));

    cOutput->setColors(nBackColor, nForeColor);
    QFont font = cOutput->font();
    font.setFamilies({cFontName});
    // A size of 0 (or nonsense) keeps the platform's size: text must stay readable.
    if (nFontSize > 0 && nFontSize < 1000)
        font.setPointSizeF(nFontSize);
    cOutput->setFont(font);

    m_openFailureReported = false;
    WSClient->open(m_state.serverAddr.host, m_state.serverAddr.port);
}

bool ConsoleWindow::send(const QByteArray& request)
{
    return WSClient->send(request);
}

void ConsoleWindow::handleDatagram(const QByteArray& datagram)
{
    m_host.setPanelText(2, QString::fromLatin1(core::counterAfter(m_host.panelText(2).toLatin1(), datagram.size())));
    // A reply proves the server reachable again: the next outage may be reported anew.
    m_outageReported = false;

    const QByteArray text = core::replyText(datagram);
    if (text.isEmpty()) {
        m_host.statusReply(true);
        return;
    }
    m_state.lastReply = text;
    addCon(m_state.lastReply);
    if (m_host.propertyBrowserWaiting())
        m_host.addPropValue(m_state.lastReply);
    if (m_state.statusPending) {
        QString reason;
        const bool saved = writeCfg(m_state.usersPath, core::statusChunk(datagram), &reason);
        m_host.snapshotWritten(saved, reason);
        m_host.statusReply(false);
    }
}

void ConsoleWindow::addCon(const QByteArray& lcText)
{
    OPtext += lcText;
    OPtext += '\r';
    if (!m_flushQueued) {
        m_flushQueued = true;
        QMetaObject::invokeMethod(this, &ConsoleWindow::flushPane, Qt::QueuedConnection);
    }
}

void ConsoleWindow::flushPane()
{
    m_flushQueued = false;
    cOutput->catchUp();
}

bool ConsoleWindow::writeCfg(const QString& lcFile, const QByteArray& lcText, QString* error)
{
    m_state.statusText += lcText;
    return core::writeFile(lcFile, core::snapshotLines(m_state.statusText), error);
}

void ConsoleWindow::enterCommand()
{
    const QByteArray typed = core::toBytes(comLine->currentText());
    if (core::isQuitCommand(typed)
        && !m_dialogs.askYesNo(this, QStringLiteral("Warning"),
                               QStringLiteral("<quit> command terminate remote server ! You are sure ?"),
                               Dialogs::Icon::Critical)) {
        comLine->setEditText(QString());
    }
    const QByteArray current = core::toBytes(comLine->currentText());
    if (!current.isEmpty())
        send(m_state.rconPrefix + core::trimSpaces(current));
    comLine->addItem(core::toText(current));
    comLine->setCurrentIndex(-1);
    comLine->setEditText(QString());
    m_historyPos = comLine->count();
}

void ConsoleWindow::recall(int step)
{
    const int count = comLine->count();
    m_historyPos = qBound(0, m_historyPos + step, count);
    comLine->setEditText(m_historyPos < count ? comLine->itemText(m_historyPos) : QString());
}

bool ConsoleWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == comLine || watched == comLine->lineEdit())) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            enterCommand();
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
    // The rules are stated on the window's outer size: inside the frame that is the child window's frame.
    auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
    const QSize outer = frame ? frame->size() : size();
    const double W = pixelsToTwips(outer.width());
    const double H = pixelsToTwips(outer.height());
    const double h = pixelsToTwips(comLine->sizeHint().height());

    const QRect line = comLine->geometry();
    comLine->setGeometry(line.x(), twipsToPixels(H - (2 * h + 128)), twipsToPixels(W - 128), twipsToPixels(h));
    if (2 * h + 256 < H) {
        cOutput->setGeometry(cOutput->x(), twipsToPixels(128), twipsToPixels(W - 128),
                             twipsToPixels(H - (2 * h + 256)));
    }
}

void ConsoleWindow::reportOpenFailure(const QString& reason)
{
    // The socket layer may report one failure more than once (a refused connect and its error signal).
    if (m_openFailureReported)
        return;
    m_openFailureReported = true;
    m_boxes->post(kProgramTitle,
                     tr("The server \"%1\", port %2, given in %3 cannot be reached: %4.\n"
                        "The console stays open; correct the [server] section and start the program again.")
                         .arg(core::toText(m_state.serverAddr.host))
                         .arg(m_state.serverAddr.port)
                         .arg(m_state.iniPath, reason),
                     Dialogs::Icon::Warning);
}

void ConsoleWindow::reportUnreachable()
{
    if (m_outageReported)
        return;
    m_outageReported = true;
    m_boxes->post(kProgramTitle, QStringLiteral("Connect failed, check connection"), Dialogs::Icon::None);
}
