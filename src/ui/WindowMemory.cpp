#include "ui/WindowMemory.h"

#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include "ui/WindowPlacement.h"

namespace {

QString geometryKey(const QWidget* window)
{
    return QStringLiteral("windows/") + window->objectName() + QStringLiteral("/geometry");
}

// Keeps a window's place in windows.ini each time it is hidden (closed, or gone with its frame).
class PlaceKeeper : public QObject {
public:
    PlaceKeeper(QWidget* window, const QString& programFolder) : QObject(window), m_folder(programFolder)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Shown: its layout has its final size now, which may be larger than when it was placed.
        if (event->type() == QEvent::Show && !event->spontaneous()) {
            auto* window = static_cast<QWidget*>(watched);
            placeInsideScreen(window, window->parentWidget());
        }
        if (event->type() == QEvent::Hide && !static_cast<QWidget*>(watched)->isMinimized())
            WindowMemory(m_folder).remember(static_cast<QWidget*>(watched));
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_folder;
};

} // namespace

WindowMemory::WindowMemory(const QString& programFolder) : m_path(QDir(programFolder).filePath(kFileName)) { }

void WindowMemory::keepPlaceOf(QWidget* window, const QString& programFolder)
{
    static const char* const kKept = "quillmarkPlaceKept";
    if (window->property(kKept).toBool())
        return;
    window->setProperty(kKept, true);
    new PlaceKeeper(window, programFolder);
}

void WindowMemory::remember(const QWidget* window)
{
    if (window->objectName().isEmpty())
        return;
    setValue(geometryKey(window), window->saveGeometry());
}

bool WindowMemory::restore(QWidget* window) const
{
    const QByteArray geometry = value(geometryKey(window)).toByteArray();
    return !geometry.isEmpty() && window->restoreGeometry(geometry);
}

QVariant WindowMemory::value(const QString& key) const
{
    return QSettings(m_path, QSettings::IniFormat).value(key);
}

void WindowMemory::setValue(const QString& key, const QVariant& value)
{
    // Written at once (QSettings replaces the file whole): a program that is killed keeps what it had.
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
}

void openAsToolWindow(QWidget* window, QWidget* frame, const QString& programFolder)
{
    if (!window)
        return;
    if (frame && window->parentWidget() != frame)
        window->setParent(frame);
    // A tool window of the frame: above it, never hidden behind it by a click on it, minimised with it.
    window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
    if (!WindowMemory(programFolder).restore(window) && frame) {
        // Beside the frame's top left, a little in, as a new document window is.
        const QRect inner = frame->geometry();
        window->move(inner.topLeft() + QPoint(40, 40));
    }
    // The size it will show at: a layout may still grow it to its minimum.
    if (window->layout())
        window->layout()->activate();
    window->resize(window->size().expandedTo(window->minimumSize()));
    placeInsideScreen(window, frame);
    WindowMemory::keepPlaceOf(window, programFolder);
    // The window system adds its frame once the window is shown: checked again then.
    QTimer::singleShot(0, window, [window] { keepOnScreen(window); });
}
