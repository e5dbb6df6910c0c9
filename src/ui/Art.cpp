/*
 * Paints the artwork in code, with no image files to load. The picture is a gradient with the
 * curve from waveAt traced down it; the icon is drawn as a QImage, which tolvaneIcon wraps at
 * three sizes. Both share the Night and Wave colours.
 */
#include "Art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Tolvane {

namespace {

const QColor Night(0x1d, 0x2b, 0x4a);
const QColor Dusk(0x35, 0x4f, 0x82);
const QColor Wave(0x7f, 0xe0, 0xd0);
const QColor Light(0xf4, 0xf1, 0xe8);

// A waveform whose loudness swells and fades, sampled along one axis.
double waveAt(double t)
{
    // For t from 0 to 1 the envelope stays between 0 and 1 and fades to zero at both ends.
    const double envelope = std::sin(t * M_PI) * (0.55 + 0.45 * std::sin(t * 7.0));
    return envelope * std::sin(t * 38.0);
}

} // namespace

QPixmap tolvanePicture()
{
    QPixmap pixmap(75, 150);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 150);
    sky.setColorAt(0, Dusk);
    sky.setColorAt(1, Night);
    p.fillRect(pixmap.rect(), sky);

    // The wave runs top to bottom, like a track on tape.
    QPainterPath path;
    for (int y = 8; y <= 142; ++y) {
        // So x keeps within 11.5 to 63.5 of the 75 pixels.
        const double x = 37.5 + 26.0 * waveAt((y - 8) / 134.0);
        y == 8 ? path.moveTo(x, y) : path.lineTo(x, y);
    }
    p.setPen(QPen(Wave, 1.6));
    p.drawPath(path);
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    p.drawLine(QPointF(37.5, 6), QPointF(37.5, 144));
    return pixmap;
}

QImage tolvaneIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show around the rounded corners.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    p.setPen(Qt::NoPen);
    p.setBrush(Night);
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 6, 6);

    // Seven bars of a level meter, tallest in the middle.
    p.setBrush(Wave);
    const double heights[] = {6, 12, 18, 24, 16, 10, 5};
    for (int i = 0; i < 7; ++i) {
        const double h = heights[i];
        // Centred on y 16: the fourth bar, 24 high, spans 4 to 28.
        p.drawRoundedRect(QRectF(4.5 + i * 3.4, 16 - h / 2, 2.2, h), 1.1, 1.1);
    }
    p.setBrush(Light);
    p.drawEllipse(QRectF(23.5, 22.5, 5, 5));
    p.end();
    return image;
}

QIcon tolvaneIcon()
{
    QIcon icon;
    for (int size : {16, 32, 48})
        icon.addPixmap(QPixmap::fromImage(tolvaneIconImage(size)));
    return icon;
}

} // namespace Tolvane
