#pragma once

#include "net/blockingfetch.h"

#include <QString>
#include <QUrl>

// Product photos on disk: <product id>_<0-3>.jpg directly in the application
// directory, fetched from the supplier's photo base.
namespace photos
{

constexpr int PhotoCount = 4;         // photos 0 to 3
constexpr qint64 MinPhotoBytes = 500; // a smaller file is an error page or nothing: no photo
// Photos come over plain HTTP from anyone on the path: a larger answer is no photo and
// is not received past this size.
constexpr qint64 MaxPhotoBytes = 20 * 1024 * 1024;

// id + "_" + number.
QString photoKey(const QString &productId, int number);

// True for names of the form <something>_<0-3>.jpg: the only files a product click deletes.
bool isPhotoFileName(const QString &fileName);

// False for an id that would name a file outside the directory (a separator, "..").
bool isSafeProductId(const QString &productId);

// Deletes the photo files (plain files named like photo keys) directly in dir;
// other files and sub-directories stay. Returns how many were deleted.
int removePhotoFiles(const QString &dir);

// True when the file at path is big enough to be a photo.
bool isPhoto(const QString &path);

// The local name of a photo address: the last segment of its decoded path. Empty
// when that segment could not name a file directly in a directory.
QString localFileName(const QUrl &url);

// True when content starts as a picture does (JPEG, PNG, GIF, BMP, WebP): told by the
// bytes, whatever the server calls it.
bool looksLikeImage(const QByteArray &content);

// Fetches url with fetch and stores the body as dir/localFileName(url), replacing
// that file, when the answer is a success status whose body is a picture
// (looksLikeImage) of at most MaxPhotoBytes: an answer that says it is longer is
// ended at once, one that grows past it while arriving too. Any other answer (an
// error page, not a picture, too long, stalled, cancelled, cut short, none) removes
// the file, so it counts as no photo. The fetch's progress handler is used meanwhile.
// Returns false when no photo was stored; storedPath gets the file's path (also when
// nothing was stored there).
bool download(BlockingFetch &fetch, const QUrl &url, const QString &dir, QString *storedPath = nullptr);

} // namespace photos
