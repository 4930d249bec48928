#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void bringBack(QWidget* window)
{
    if (!window)
        return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void keepOnScreen(QWidget* window)
{
    if (!window)
        return;
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame = window->frameGeometry();
    // The frame adds its borders and title bar to the window's own size.
    const QSize decoration = frame.size() - window->size();
    if (frame.width() > area.width() || frame.height() > area.height()) {
        window->resize(qMin(window->width(), area.width() - decoration.width()),
            qMin(window->height(), area.height() - decoration.height()));
        frame.setSize(window->size() + decoration);
    }
    frame.moveLeft(qBound(area.left(), frame.left(), area.right() - frame.width() + 1));
    frame.moveTop(qBound(area.top(), frame.top(), area.bottom() - frame.height() + 1));
    if (frame.topLeft() != window->frameGeometry().topLeft())
        window->move(frame.topLeft());
}
