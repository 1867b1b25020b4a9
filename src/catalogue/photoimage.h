#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Photos decoded within limits: a few kilobytes can claim a picture of gigapixels, so
// the size in the header is checked before anything is decoded, and only what is
// shown is decoded at all.
namespace photos
{

constexpr qint64 MaxPhotoPixels = 50 * 1000 * 1000; // a camera's full photo; more is no product photo

// The picture at path (format told by its content), scaled down while decoding to fit
// within fitIn with its aspect ratio kept; a smaller one as it is. A null image when it
// is no picture, tells no size, or has more than MaxPhotoPixels pixels.
QImage readScaled(const QString &path, const QSize &fitIn);

// The part of the picture at path that a view of viewSize showing it centred at its
// natural size shows: the whole of a smaller one, the middle of a larger one. Null
// under the same conditions as readScaled.
QImage readCentre(const QString &path, const QSize &viewSize);

} // namespace photos
