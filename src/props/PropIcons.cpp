/*
 * Draws the tree's three images in code rather than loading files. Each helper starts from a
 * transparent square of kPropImageSize pixels and paints antialiased shapes on it in pixel
 * coordinates, so every shape must fit within 0 to 24. propertyImages wraps each pixmap in a QIcon
 * under its key, and every call paints all three afresh.
 */
#include "props/PropIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The fill is needed because a new QPixmap's contents are undefined, and only the painted shapes
// may show.
QPixmap blank()
{
    QPixmap pixmap(kPropImageSize, kPropImageSize);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap pistol()
{
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor steel(70, 74, 84);
    const QPen outline(QColor(30, 32, 38), 1);

    // Grip, slanting back from the frame.
    QPainterPath grip;
    // The grip is painted first so that the slide, drawn later from y 6 to 11.5, covers the grip's
    // top edge at y 11.
    grip.moveTo(5, 11);
    grip.lineTo(11, 11);
    grip.lineTo(9.5, 21);
    grip.lineTo(3, 21);
    grip.closeSubpath();
    p.setPen(outline);
    p.setBrush(QColor(120, 78, 44));
    p.drawPath(grip);

    // Trigger guard and trigger.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(steel, 1.5));
    // Qt takes arc angles in sixteenths of a degree, with 0 at three o'clock. Starting at 180
    // degrees (the left) and sweeping 180 counter-clockwise traces the lower half, under the
    // frame.
    p.drawArc(QRectF(9.5, 9, 6, 6.5), 180 * 16, 180 * 16);
    p.setPen(QPen(outline.color(), 1.2));
    p.drawLine(QPointF(12, 11), QPointF(12.5, 14));

    // Slide and barrel, front sight, hammer.
    p.setPen(outline);
    p.setBrush(steel);
    p.drawRoundedRect(QRectF(3, 6, 18.5, 5.5), 1, 1);
    p.setPen(QPen(QColor(150, 156, 170), 1));
    p.drawLine(QPointF(5, 7.5), QPointF(19.5, 7.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 32, 38));
    p.drawRect(QRectF(19, 4.5, 1.5, 1.5));
    p.drawRect(QRectF(2, 5, 2, 2));
    return pixmap;
}

QPixmap clipboard()
{
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    p.setPen(QPen(QColor(96, 60, 28), 1));
    p.setBrush(QColor(176, 122, 66));
    p.drawRoundedRect(QRectF(3.5, 3.5, 17, 19), 2, 2);

    p.setPen(QPen(QColor(140, 140, 140), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(6.5, 6.5, 11, 14));

    // The text on the sheet.
    p.setPen(QPen(QColor(70, 90, 140), 1));
    // The five lines sit 2.3 px apart from y 9.5, so the last one lands at 18.7, inside the
    // sheet's bottom at 20.5. The longest ends at x 16, inside its right edge at 17.5. The loop
    // bound must match the five lengths.
    const double lengths[] = {8, 6, 8, 7, 4};
    for (int i = 0; i < 5; ++i)
        p.drawLine(QPointF(8, 9.5 + 2.3 * i), QPointF(8 + lengths[i], 9.5 + 2.3 * i));

    // The clip.
    p.setPen(QPen(QColor(80, 80, 90), 1));
    p.setBrush(QColor(188, 190, 200));
    // The clip is drawn last so that it overlaps the top edges of both the board and the sheet.
    p.drawRoundedRect(QRectF(7.5, 1.5, 9, 5), 1.5, 1.5);
    p.setBrush(QColor(96, 60, 28));
    p.drawEllipse(QRectF(10.8, 2.3, 2.4, 2));
    return pixmap;
}

QPixmap wrenchAndScrewdriver()
{
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);

    // Screwdriver, top left to bottom right: steel blade, then the handle.
    p.setPen(QPen(QColor(60, 62, 70), 2.2, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(3, 3), QPointF(13, 13));
    p.setPen(QPen(QColor(150, 150, 160), 1, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(4.5, 4), QPointF(12.5, 12));
    // The same line is drawn twice, first 6 px wide in the darker colour and then 4 px wide in the
    // lighter one, which leaves a 1 px rim on each side.
    p.setPen(QPen(QColor(120, 20, 20), 6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14, 14), QPointF(19.5, 19.5));
    p.setPen(QPen(QColor(220, 50, 40), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(14, 14), QPointF(19.5, 19.5));

    // Wrench, bottom left to top right: handle, ring end, open jaw.
    const QColor steel(120, 124, 136);
    const QColor edge(50, 52, 60);
    // This uses the same two-pass stroke as the screwdriver handle: 4.6 px and then 2.8 px,
    // leaving a 0.9 px edge.
    p.setPen(QPen(edge, 4.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 19), QPointF(16.5, 7.5));
    p.setPen(QPen(steel, 2.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 19), QPointF(16.5, 7.5));

    p.setPen(QPen(edge, 1));
    p.setBrush(steel);
    p.drawEllipse(QPointF(17.5, 6.5), 4.5, 4.5);
    p.drawEllipse(QPointF(4.5, 19.5), 3, 3);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(4.5, 19.5), 1.2, 1.2);

    // The jaw's opening faces away from the handle.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.translate(17.5, 6.5);
    p.rotate(-45);
    p.drawRect(QRectF(0, -1.6, 6, 3.2));
    return pixmap;
}

} // namespace

QHash<QString, QIcon> propertyImages()
{
    return {
        {QStringLiteral("gun1"), QIcon(pistol())},
        {QStringLiteral("prop"), QIcon(clipboard())},
        {QStringLiteral("val"), QIcon(wrenchAndScrewdriver())},
    };
}
