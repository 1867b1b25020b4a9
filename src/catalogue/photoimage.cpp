/*
 * Checks the size a picture's header reports against MaxPhotoPixels before any decoding. The
 * reader is then told to decode less: readScaled scales the picture down to fit a box, and
 * readCentre clips it to the centred part a view shows.
 */
#include "catalogue/photoimage.h"

#include <QImageReader>
#include <QRect>

namespace photos
{

namespace
{

// A reader whose picture may be decoded; its size in *size.
bool openWithinLimit(QImageReader &reader, QSize *size)
{
    reader.setDecideFormatFromContent(true);
    *size = reader.size();
    // The 64-bit product keeps two large int sides from overflowing before the limit is compared.
    return reader.canRead() && size->isValid() && !size->isEmpty() &&
           qint64(size->width()) * size->height() <= MaxPhotoPixels;
}

} // namespace

QImage readScaled(const QString &path, const QSize &fitIn)
{
    QImageReader reader(path);
    QSize size;
    if (!openWithinLimit(reader, &size))
        return QImage();
    if (fitIn.isValid() && (size.width() > fitIn.width() || size.height() > fitIn.height()))
        reader.setScaledSize(size.scaled(fitIn, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

QImage readCentre(const QString &path, const QSize &viewSize)
{
    QImageReader reader(path);
    QSize size;
    if (!openWithinLimit(reader, &size))
        return QImage();
    if (size.width() > viewSize.width() || size.height() > viewSize.height()) {
        const QSize shown = size.boundedTo(viewSize);
        // For example, an 800x600 picture in a 400x400 view shows 400x400, clipped from the point
        // (200, 100).
        reader.setClipRect(
            QRect(QPoint((size.width() - shown.width()) / 2, (size.height() - shown.height()) / 2), shown));
    }
    return reader.read();
}

} // namespace photos
