#pragma once

#include <QAbstractItemView>
#include <QImage>
#include <QRect>

// For checks of what a view draws: a large bold font, black text on white, so that coloured glyphs have
// pixels of their own colour to count.
inline void usePlainLargeLook(QAbstractItemView* view)
{
    QFont font = view->font();
    font.setPixelSize(24);
    font.setBold(true);
    view->setFont(font);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    view->setPalette(palette);
    view->clearSelection();
}

// The pixels within `area` of the view's viewport that read as red (the colour code ^1), however the cell's
// background shifted them.
inline int reddishPixels(QAbstractItemView* view, const QRect& area)
{
    const QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect inside = area.intersected(image.rect());
    int count = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 180 && c.green() < 80 && c.blue() < 80;
        }
    return count;
}
