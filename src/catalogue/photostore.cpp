#include "catalogue/photostore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace photos
{

QString photoKey(const QString &productId, int number)
{
    return productId + QLatin1Char('_') + QString::number(number);
}

bool isPhotoFileName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("\\A.+_[0-3]\\.jpg\\z"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern.match(fileName).hasMatch();
}

bool isSafeProductId(const QString &productId)
{
    return !productId.contains(QLatin1Char('/')) && !productId.contains(QLatin1Char('\\')) &&
           !productId.contains(QStringLiteral("..")) && !productId.contains(QChar(0));
}

int removePhotoFiles(const QString &dir)
{
    int removed = 0;
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        // A symbolic link is removed as a link; its target stays.
        if (isPhotoFileName(entry.fileName()) && QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

bool isPhoto(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() >= MinPhotoBytes;
}

QString localFileName(const QUrl &url)
{
    QString name = url.fileName(QUrl::FullyDecoded);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return QString();
    return name;
}

bool download(BlockingFetch &fetch, const QUrl &url, const QString &dir, QString *storedPath)
{
    const QString name = localFileName(url);
    if (name.isEmpty())
        return false;
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (storedPath)
        *storedPath = path;

    qint64 announced = -1;
    fetch.setProgressHandler([&announced](qint64, qint64 total) { announced = total; });
    const BlockingFetch::Result result = fetch.run(url, &file);
    fetch.setProgressHandler({});

    // An HTTP error answer that arrived whole came to its end too: its body stays
    // for the threshold to judge, as any other answer.
    const bool wholeErrorAnswer =
        !result.cancelled && result.httpStatus >= 300 && (announced < 0 || result.bytes == announced);
    if (result.ok || wholeErrorAnswer) {
        file.close();
        return file.error() == QFileDevice::NoError;
    }
    file.resize(0);
    file.close();
    return false;
}

} // namespace photos
