/*
 * Keeps windows inside a screen's available area. keepOnScreen() works from the real frame of a
 * shown window, while placeInsideScreen() borrows the frame margins of `reference` for a window
 * not shown yet. Both shrink the window first, then clamp the frame's top left.
 */
#include "ui/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void bringBack(QWidget* window)
{
    if (!window)
        return;
    // Only the minimised flag is cleared, so a maximised window comes back maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    // Hidden (closed, to be opened again): inside the screen as it opens.
    if (!window->isVisible())
        placeInsideScreen(window, window->parentWidget());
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
    // Right and bottom are inclusive, hence +1: a 400-wide frame in an area spanning 0..1919 gets
    // a left edge of at most 1520.
    frame.moveLeft(qBound(area.left(), frame.left(), area.right() - frame.width() + 1));
    frame.moveTop(qBound(area.top(), frame.top(), area.bottom() - frame.height() + 1));
    if (frame.topLeft() != window->frameGeometry().topLeft())
        window->move(frame.topLeft());
}

void placeInsideScreen(QWidget* window, const QWidget* reference)
{
    if (!window)
        return;
    // The screen under the window's centre, else the reference's, else the primary screen.
    QScreen* screen = QGuiApplication::screenAt(window->geometry().center());
    if (!screen && reference)
        screen = reference->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QMargins decoration;
    // A shown window measures its own frame; an unshown one assumes the reference's; with neither,
    // the margins stay zero.
    if (const QWidget* framed = window->isVisible() ? window : reference) {
        const QRect outer = framed->frameGeometry();
        const QRect inner = framed->geometry();
        decoration = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom());
    }
    const int decorationWidth = decoration.left() + decoration.right();
    const int decorationHeight = decoration.top() + decoration.bottom();
    const QSize size(qMin(window->width(), area.width() - decorationWidth),
        qMin(window->height(), area.height() - decorationHeight));
    if (size != window->size())
        window->resize(size);
    // pos() is taken as the frame's top left, so the rectangle spans the whole outer frame.
    QRect outer(window->pos(), size + QSize(decorationWidth, decorationHeight));
    outer.moveLeft(qBound(area.left(), outer.left(), area.right() - outer.width() + 1));
    outer.moveTop(qBound(area.top(), outer.top(), area.bottom() - outer.height() + 1));
    // Moved only when it must: a window not shown yet reads its position without the frame it is to get.
    if (outer.topLeft() != window->pos())
        window->move(outer.topLeft());
}
