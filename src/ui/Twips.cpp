/*
 * Converts layouts given in twips to pixels, and measures a window's outer size in twips.
 */
#include "ui/Twips.h"

#include <QMdiSubWindow>
#include <QWidget>

#include <algorithm>

QRect twipsToPixels(const QRect& twips)
{
    return QRect(twipsToPixels(twips.x()), twipsToPixels(twips.y()), twipsToPixels(twips.width()),
        twipsToPixels(twips.height()));
}

int lengthToPixels(double twips)
{
    // Clamped before rounding: -300 twips gives 0, not -20.
    return twipsToPixels(std::max(0.0, twips));
}

QSizeF outerSizeInTwips(const QWidget* window)
{
    const auto* frame = qobject_cast<const QMdiSubWindow*>(window->parentWidget());
    const QSize outer = frame ? frame->size() : window->frameGeometry().size();
    return {pixelsToTwips(outer.width()), pixelsToTwips(outer.height())};
}
