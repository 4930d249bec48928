#include "setup/FirstStart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIconEngine>
#include <QImageReader>
#include <QObject>
#include <QPainter>
#include <QPixmap>

#include "core/FilesFolder.h"
#include "core/ServerSetup.h"
#include "core/SharedState.h"
#include "core/TextFile.h"
#include "ui/Dialogs.h"

// The resources live in a static library: nothing would pull them into the program unless asked for.
static void loadResources()
{
    Q_INIT_RESOURCE(setup);
}

namespace setup {

QByteArray sampleSettings()
{
    loadResources();
    QFile sample(QStringLiteral(":/quillmark/console.ini"));
    if (!sample.open(QIODevice::ReadOnly))
        qFatal("the sample console.ini is missing from the program's resources");
    return sample.readAll();
}

QString settingsFileProblem(const QString& file)
{
    using Problem = core::SettingsFileCheck::Problem;
    const core::SettingsFileCheck check = core::checkSettingsFile(file);
    QString cause;
    switch (check.problem) {
    case Problem::None:
    case Problem::Missing:
        return QString();
    case Problem::NotAFile:
        cause = check.folder ? QObject::tr("it is a folder, not a file") : QObject::tr("it is not a file");
        break;
    case Problem::Unreadable:
        cause = QObject::tr("it cannot be read (%1)").arg(check.reason);
        break;
    case Problem::Empty:
        cause = QObject::tr("it is empty");
        break;
    case Problem::NoServerSection:
        cause = QObject::tr("it names no server: there is no [server] section with IPAddress and port");
        break;
    case Problem::NoAddress:
        cause = QObject::tr("its [server] section has no IPAddress");
        break;
    case Problem::NoPort:
        cause = QObject::tr("its [server] section has no port");
        break;
    }
    const QString fix = check.problem == Problem::NotAFile
        ? QObject::tr("Remove or rename it, then choose Server > Settings file... to set up the server.")
        : QObject::tr("Correct it (Server > Settings file...) and start Quillmark again.");
    return QObject::tr("The settings file %1 cannot be used: %2.\nQuillmark runs with no server connected. %3")
        .arg(QDir::toNativeSeparators(file), cause, fix);
}

bool setUpSettings(const QString& folder, Dialogs& dialogs, QWidget* parent)
{
    const QString file = core::programFile(folder, core::kIniFile);
    if (QFileInfo::exists(file))
        return true;

    const QString comeBack = QObject::tr("Quillmark runs with no server connected. To set one up, choose "
                                         "Server > Settings file... (or start Quillmark again).");
    core::ServerSettings server;
    if (!dialogs.askServer(parent, file, server)) {
        dialogs.inform(
            parent, kProgramTitle, QObject::tr("No server was set up.\n") + comeBack, Dialogs::Icon::Information);
        return false;
    }
    QString reason;
    // The file holds the rcon password: no other local user may read it, nor list the folder it is in.
    if (!core::makeOwnFolder(folder)) {
        reason = QObject::tr("the folder cannot be created");
    } else if (core::replaceFile(file, core::settingsFileFor(sampleSettings(), server), &reason,
                   core::Fallback::None, core::Access::OwnerOnly)) {
        return true;
    }
    dialogs.inform(parent, kProgramTitle,
        QObject::tr("The settings could not be saved to %1: %2.\n").arg(QDir::toNativeSeparators(file), reason)
            + comeBack,
        Dialogs::Icon::Warning);
    return false;
}

namespace {

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QString iconFile(int size)
{
    return QStringLiteral(":/quillmark/icons/%1.png").arg(size);
}

// The icon's PNG files, each decoded when a size it serves is first drawn. Added to a QIcon, every file is
// decoded at once: eight PNG files, the 256-pixel one among them, before the first window could show.
class ProgramIconEngine : public QIconEngine {
public:
    QIconEngine* clone() const override { return new ProgramIconEngine(*this); }
    QString key() const override { return QStringLiteral("QuillmarkProgramIcon"); }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int size : kIconSizes)
            sizes.append(QSize(size, size));
        return sizes;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = fileSizeFor(size);
        return QSize(side, side).boundedTo(size);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (mode != QIcon::Normal) // disabled or selected looks, rarely drawn: made from every file
            return fullIcon().pixmap(size, mode, state);
        const int side = fileSizeFor(size);
        QPixmap& decoded = m_decoded[side];
        if (decoded.isNull())
            decoded = decodedPng(iconFile(side));
        return decoded.size() == actualSize(size, mode, state)
            ? decoded
            : decoded.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPixmap drawn = pixmap(rect.size(), mode, state);
        painter->drawPixmap(QRect(rect.topLeft() + QPoint((rect.width() - drawn.width()) / 2,
                                     (rect.height() - drawn.height()) / 2),
                                drawn.size()),
            drawn);
    }

private:
    // Read as PNG, which Qt reads itself: asked to guess the format, the reader would first load every
    // image-format plugin of the system to ask each of them.
    static QPixmap decodedPng(const QString& file)
    {
        QImageReader reader(file, "png");
        reader.setAutoDetectImageFormat(false);
        return QPixmap::fromImage(reader.read());
    }
    // The file drawn at `size`: the largest that fits, or the smallest when none does.
    static int fileSizeFor(const QSize& size)
    {
        int chosen = kIconSizes[0];
        for (int side : kIconSizes) {
            if (side <= size.width() && side <= size.height())
                chosen = side;
        }
        return chosen;
    }
    static QIcon fullIcon()
    {
        QIcon icon;
        for (int size : kIconSizes)
            icon.addFile(iconFile(size), QSize(size, size));
        return icon;
    }

    QHash<int, QPixmap> m_decoded;
};

} // namespace

QIcon programIcon()
{
    loadResources();
    return QIcon(new ProgramIconEngine);
}

} // namespace setup
