/*
 * Keeps product photos as files named id_number.jpg directly in a directory, and removes old ones
 * by that name pattern. download collects a body in a size-bounded memory buffer and checks its
 * status and leading bytes. It then replaces the file through QSaveFile, or removes the file when
 * the answer is no photo.
 */
#include "catalogue/photostore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace photos
{

QString photoKey(const QString &productId, int number)
{
    return productId + QLatin1Char('_') + QString::number(number);
}

bool isPhotoFileName(const QString &fileName)
{
    // The anchors cover the whole name, so "7_3.jpg" matches while "7_4.jpg" and "7_3.jpg.bak" do
    // not.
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
    // A result that is empty, ".", "..", or holds a separator or NUL could not name a plain file
    // in dir, so download stores nothing for it.
    QString name = url.fileName(QUrl::FullyDecoded);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)))
        return QString();
    return name;
}

namespace
{

// The body of an answer, refused past MaxPhotoBytes: a write that would pass it fails,
// and the fetch ends the transfer.
class BoundedBuffer : public QIODevice
{
public:
    BoundedBuffer() { open(QIODevice::WriteOnly); }
    const QByteArray &content() const { return m_content; }
    bool overflowed() const { return m_overflowed; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        // The check comes before the append, so the content never passes MaxPhotoBytes, and
        // returning -1 reports a failed write.
        if (m_content.size() + size > MaxPhotoBytes) {
            m_overflowed = true;
            setErrorString(QStringLiteral("photo larger than %1 bytes").arg(MaxPhotoBytes));
            return -1;
        }
        m_content.append(data, static_cast<int>(size));
        return size;
    }

private:
    QByteArray m_content;
    bool m_overflowed = false;
};

} // namespace

bool looksLikeImage(const QByteArray &content)
{
    // Only leading magic bytes are tested; WebP needs "RIFF" at the start and "WEBP" at offset 8,
    // after a four-byte size.
    return content.startsWith("\xFF\xD8\xFF") || content.startsWith("\x89PNG\r\n\x1A\n") ||
           content.startsWith("GIF87a") || content.startsWith("GIF89a") || content.startsWith("BM") ||
           (content.startsWith("RIFF") && content.mid(8, 4) == "WEBP");
}

bool download(BlockingFetch &fetch, const QUrl &url, const QString &dir, QString *storedPath)
{
    const QString name = localFileName(url);
    if (name.isEmpty())
        return false;
    const QString path = dir + QLatin1Char('/') + name;
    if (storedPath)
        *storedPath = path;

    BoundedBuffer body;
    // An answer that says at once it is too long is not received at all.
    fetch.setProgressHandler([&fetch](qint64, qint64 total) {
        // The announced total is checked here, while BoundedBuffer still stops a body that grows
        // past the limit.
        if (total > MaxPhotoBytes)
            fetch.cancel();
    });
    const BlockingFetch::Result result = fetch.run(url, &body);
    // The handler is cleared so that this call's handler stays off the caller's fetch.
    fetch.setProgressHandler({});

    const bool photo = result.ok && result.httpStatus >= 200 && result.httpStatus < 300 && !body.overflowed() &&
                       looksLikeImage(body.content());
    if (!photo) {
        // The old file goes as well, so a failed refetch leaves no stale photo under this name.
        QFile::remove(path);
        return false;
    }
    QSaveFile file(path);
    // If the open, write or commit fails, the file is removed instead of being left half-written.
    if (!file.open(QIODevice::WriteOnly) || file.write(body.content()) != body.content().size() || !file.commit()) {
        QFile::remove(path);
        return false;
    }
    return true;
}

} // namespace photos
