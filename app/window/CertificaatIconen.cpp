#include "CertificaatIconen.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace keurvink {
namespace {

constexpr int Maat = 16;

// Drawn rather than taken from the desktop's icon theme, which need not
// have a key, at twice the size for sharp screens.
QPixmap TekenSleutel(int AMaat)
{
    QPixmap pixmap(AMaat, AMaat);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(AMaat / 16.0, AMaat / 16.0);
    QPainterPath key;
    key.addEllipse(QRectF(1, 4, 7, 7));  // the bow
    key.addRect(QRectF(7, 6.5, 8, 2));    // the shaft
    key.addRect(QRectF(11, 8.5, 1.5, 2.5));  // the bit
    key.addRect(QRectF(13.5, 8.5, 1.5, 3));
    key.setFillRule(Qt::WindingFill);
    QPainterPath hole;
    hole.addEllipse(QRectF(3, 6.25, 2.5, 2.5));
    painter.setPen(QPen(QColor(0x6B, 0x4E, 0x0B), 0.8));
    painter.setBrush(QColor(0xE0, 0xB0, 0x2A));
    painter.drawPath(key.simplified().subtracted(hole));
    return pixmap;
}

}  // namespace

QIcon SleutelIcoon()
{
    QIcon icon;
    icon.addPixmap(TekenSleutel(Maat));
    icon.addPixmap(TekenSleutel(2 * Maat));
    return icon;
}

QIcon LeegIcoon()
{
    QPixmap pixmap(Maat, Maat);
    pixmap.fill(Qt::transparent);
    return QIcon(pixmap);
}

}  // namespace keurvink
