/*
 * Downloads the catalogue into a partial file beside the working file, then makes it ready to
 * replace the working file. The request is conditional when validators of the working file are
 * known, so a 304 answer keeps that file and notes today as confirmed. A transfer that was cut off
 * is continued with Range and If-Range when its note holds a validator. A finished body is
 * unpacked from gzip when needed and checked as an SQLite catalogue. fetch must succeed before
 * replaceTarget renames the ready file over the working file and stores its validators. The
 * destructor removes a ready file that was never moved.
 */
#include "data/cataloguedownload.h"

#include "base/logcategories.h"
#include "data/databaseerror.h"
#include "data/mappedreads.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QUuid>
#include <QVariant>

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace
{

// Runs the checks on a private read-only connection that is gone when this returns.
bool checkCatalogue(const QString &connectionName, const QString &path, QString *error, QString *technical)
{
    // The unique connection name from isCatalogueFile keeps this check apart from the program's
    // own connections. Opening read-only means the check never writes to the file.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        *error = CatalogueDownload::tr("полученный файл не открывается как база данных");
        *technical = dberror::technical(db.lastError());
        return false;
    }
    mapForReading(db);
    QSqlQuery query(db);
    // SQLite opens almost any file without reading it, so the first read of the schema is what
    // shows whether it is a database at all.
    if (!query.exec(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1"))) {
        *error = CatalogueDownload::tr("полученный файл не является базой данных каталога");
        *technical = dberror::technical(query.lastError());
        return false;
    }
    if (!hasItemsTable(db)) {
        *error = CatalogueDownload::tr("в полученной базе данных нет таблицы товаров");
        *technical = QStringLiteral("no table items");
        return false;
    }
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next() ||
        query.value(0).toString() != QLatin1String("ok")) {
        *error = CatalogueDownload::tr("полученная база данных повреждена");
        *technical = QStringLiteral("quick_check: ") +
                     (query.isActive() ? query.value(0).toString() : dberror::technical(query.lastError()));
        return false;
    }
    return true;
}

enum class GunzipResult { Ok, BadData, WriteFailed };

// Unpacks the gzip stream in from into to, member after member as gzip allows.
GunzipResult gunzip(QIODevice &from, QIODevice &to, QString *error)
{
    z_stream stream{};
    // In zlib, 15 is the largest window and adding 16 accepts only the gzip wrapper.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        *error = QStringLiteral("inflateInit2 failed");
        return GunzipResult::BadData;
    }
    constexpr int chunk = 1 << 16;
    QByteArray in(chunk, Qt::Uninitialized);
    QByteArray out(chunk, Qt::Uninitialized);
    GunzipResult outcome = GunzipResult::Ok;
    int status = Z_OK;
    bool sawData = false;
    while (outcome == GunzipResult::Ok) {
        const qint64 got = from.read(in.data(), chunk);
        // A read error is reported as WriteFailed with the source device's text, not as bad data.
        if (got < 0) {
            *error = from.errorString();
            outcome = GunzipResult::WriteFailed;
            break;
        }
        if (got == 0)
            break;
        sawData = true;
        stream.next_in = reinterpret_cast<Bytef *>(in.data());
        stream.avail_in = uInt(got);
        while (outcome == GunzipResult::Ok) {
            // A member ended. If input is left over, the next member starts in it, and a reset
            // keeps that input. Without input the loop reads the next chunk, and a member that
            // begins there is reset into on the next pass.
            if (status == Z_STREAM_END) {
                if (stream.avail_in == 0)
                    break;
                // Another member follows.
                if (inflateReset(&stream) != Z_OK) {
                    outcome = GunzipResult::BadData;
                    break;
                }
            }
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = uInt(chunk);
            status = inflate(&stream, Z_NO_FLUSH);
            // Z_BUF_ERROR only means no progress was possible with these buffers, so it is not
            // treated as damage.
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                *error = QStringLiteral("gzip: %1").arg(QString::fromLatin1(stream.msg ? stream.msg : "bad data"));
                outcome = GunzipResult::BadData;
                break;
            }
            // Example: with 1,000 bytes of the 65,536-byte buffer left free, 64,535 bytes were
            // produced.
            const qint64 produced = chunk - qint64(stream.avail_out);
            if (produced > 0 && to.write(out.constData(), produced) != produced) {
                *error = to.errorString();
                outcome = GunzipResult::WriteFailed;
            }
            // All input taken and all output out: the next chunk, please.
            if ((stream.avail_in == 0 && stream.avail_out != 0) || (status == Z_BUF_ERROR && produced == 0))
                break;
        }
    }
    // Empty input, or input that stops before a member's end (status still Z_OK), counts as
    // damaged.
    if (outcome == GunzipResult::Ok && (!sawData || status != Z_STREAM_END)) {
        *error = QStringLiteral("gzip: the stream ends early");
        outcome = GunzipResult::BadData;
    }
    // Reached on every path after a successful init, so zlib's state is always freed.
    inflateEnd(&stream);
    return outcome;
}

} // namespace

bool hasItemsTable(const QSqlDatabase &db)
{
    QSqlQuery query(db);
    // A failed query also gives false.
    return query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'items'")) &&
           query.next() && query.value(0).toInt() > 0;
}

bool isCatalogueFile(const QString &path, QString *error, QString *technical)
{
    QString reason;
    QString driverText;
    // removeDatabase runs only after checkCatalogue has returned and its handle has gone out of
    // scope, so no open handle keeps the connection in use.
    const QString connectionName = QStringLiteral("catalogue-check-") + QUuid::createUuid().toString();
    const bool ok = checkCatalogue(connectionName, path, &reason, &driverText);
    QSqlDatabase::removeDatabase(connectionName);
    if (error)
        *error = reason;
    if (technical)
        *technical = driverText;
    return ok;
}

QString fileWriteReason(const QFileDevice &file)
{
    // A resource error on a file device is taken to mean a full disk.
    if (file.error() == QFileDevice::ResourceError)
        return CatalogueDownload::tr("на диске нет свободного места");
    return CatalogueDownload::tr("не удалось записать файл в каталог программы");
}

bool isCatalogueStale(const QDateTime &lastModified, const QDate &today)
{
    // Compares local calendar dates. A file that cannot be read, with an invalid time, is stale. A
    // file written yesterday at 23:59 is stale today.
    return !lastModified.isValid() || lastModified.toLocalTime().date() < today;
}

bool isCatalogueStale(const QString &path, const QDate &today)
{
    // A file modified today is fresh without reading the note. An older one is fresh only if a 304
    // confirmed it today.
    if (!isCatalogueStale(QFileInfo(path).lastModified(), today))
        return false;
    const QDate confirmed = CatalogueValidators::read(CatalogueValidators::notePath(path)).confirmed;
    return !confirmed.isValid() || confirmed < today;
}

CatalogueDownload::CatalogueDownload(const QUrl &url, const QString &dir)
    : m_url(url), m_targetPath(dir + QLatin1Char('/') + fileName())
{
}

CatalogueDownload::~CatalogueDownload()
{
    // A ready file that replaceTarget did not move is deleted.
    if (!m_readyPath.isEmpty())
        QFile::remove(m_readyPath);
}

bool CatalogueDownload::fail(const QString &error, const QString &reason)
{
    m_error = error;
    m_reason = reason;
    m_outcome = Outcome::Failed;
    return false;
}

bool CatalogueDownload::fetch()
{
    // Everything left from an earlier call is reset, so fetch may run again. An unused ready file
    // from that call is deleted.
    m_error.clear();
    m_reason.clear();
    m_outcome = Outcome::Failed;
    m_resumedFrom = 0;
    m_transferred = 0;
    if (!m_readyPath.isEmpty()) {
        QFile::remove(m_readyPath);
        m_readyPath.clear();
    }

    const QString partialPath = CatalogueValidators::partialPath(m_targetPath);
    const QString partialNote = CatalogueValidators::partialNotePath(m_targetPath);
    QFile partial(partialPath);
    // ReadWrite creates the file if it is missing and keeps any bytes from a cut transfer.
    if (!partial.open(QIODevice::ReadWrite)) {
        return fail(tr("Не удалось создать временный файл в каталоге программы: %1").arg(partial.errorString()),
                    partial.error() == QFileDevice::ResourceError
                        ? tr("на диске нет свободного места")
                        : tr("не удалось создать временный файл в каталоге программы"));
    }
    // What a cut transfer left is continued only with a validator that lets the server
    // tell whether it is still the same file.
    CatalogueValidators kept = CatalogueValidators::read(partialNote);
    bool resume =
        partial.size() > 0 && !kept.rangeValidator().isEmpty() && (kept.length < 0 || partial.size() < kept.length);
    auto startAfresh = [&] {
        // Shared by every path that gives up the kept bytes: the partial file is truncated and its
        // note deleted.
        resume = false;
        kept = CatalogueValidators();
        partial.resize(0);
        QFile::remove(partialNote);
    };
    if (!resume)
        startAfresh();

    // The working file is asked about only when there is one to keep.
    const CatalogueValidators current = m_conditional && QFileInfo(m_targetPath).size() > 0
                                            ? CatalogueValidators::read(CatalogueValidators::notePath(m_targetPath))
                                            : CatalogueValidators();

    BlockingFetch::Result result;
    qint64 offset = 0;       // bytes of the file before this answer's body
    qint64 wholeLength = -1; // the whole file's length as it travels, when known
    QByteArray encoding;     // of the bytes in partial
    bool unknownEncoding = false;
    bool bodyWritten = false; // this answer's body went into partial
    // The second attempt happens only when the server refused the range. It runs with resume off
    // and asks for the whole file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        BlockingFetch::Request request{m_url, {{"Accept-Encoding", "gzip"}}};
        const bool conditional = !current.isEmpty();
        if (!current.etag.isEmpty())
            request.headers.append({"If-None-Match", current.etag});
        if (!current.lastModified.isEmpty())
            request.headers.append({"If-Modified-Since", current.lastModified});
        const qint64 have = resume ? partial.size() : 0;
        if (resume) {
            request.headers.append({"Range", "bytes=" + QByteArray::number(have) + '-'});
            // If-Range makes the server send the whole file with 200 instead of a range when the
            // file has changed since the kept bytes were taken.
            request.headers.append({"If-Range", kept.rangeValidator()});
        }

        bool rangeRefused = false;
        bodyWritten = false;
        offset = 0;
        wholeLength = -1;
        // Called once the status and headers have arrived. Its answer says whether the body goes
        // into partial; for false, nothing of the body is written.
        auto onHeaders = [&](int status, const QNetworkReply &reply) {
            QByteArray answerEncoding = reply.rawHeader("Content-Encoding").trimmed().toLower();
            if (answerEncoding == "identity")
                answerEncoding.clear();
            const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
            switch (status) {
            case 304:
                // A 304 is accepted only for a request that asked for one.
                return conditional;
            case 206: {
                // "bytes first-last/whole": only the rest of the bytes kept, in the same encoding.
                const QByteArray range = reply.rawHeader("Content-Range").trimmed();
                const int dash = range.indexOf('-');
                const int slash = range.indexOf('/');
                bool firstOk = false;
                // Example: "bytes 3000-4999/5000" has its dash at index 10, so mid(6, 4) gives
                // 3000. That must equal the bytes kept, and the encoding must match the kept
                // bytes, or the range is refused.
                const qint64 first =
                    range.startsWith("bytes ") && dash > 6 ? range.mid(6, dash - 6).trimmed().toLongLong(&firstOk) : -1;
                if (!resume || !firstOk || first != have || answerEncoding != kept.encoding) {
                    rangeRefused = true;
                    return false;
                }
                bool wholeOk = false;
                const qint64 whole = slash > 0 ? range.mid(slash + 1).toLongLong(&wholeOk) : -1;
                // A whole length of "*" does not parse and is left unknown (-1).
                wholeLength = wholeOk ? whole : -1;
                offset = have;
                encoding = answerEncoding;
                bodyWritten = true;
                // The range body is written after the kept bytes.
                return partial.seek(have);
            }
            case 200:
                // Only plain, gzip or x-gzip bodies are taken. x-gzip is stored as gzip.
                if (!answerEncoding.isEmpty() && answerEncoding != "gzip" && answerEncoding != "x-gzip") {
                    unknownEncoding = true;
                    return false;
                }
                encoding = answerEncoding == "x-gzip" ? QByteArray("gzip") : answerEncoding;
                // For a 200, Content-Length is the length of the body as it travels, compressed or
                // not.
                wholeLength = length.isValid() ? length.toLongLong() : -1;
                bodyWritten = true;
                // A whole file replaces any kept bytes.
                return partial.resize(0) && partial.seek(0);
            case 416:
                // 416 means the range does not fit the file. While resuming, this leads to a retry
                // from the start; otherwise the download fails.
                rangeRefused = resume;
                return false;
            default:
                return false; // an error page is not the catalogue: nothing of it is written
            }
        };
        m_fetch.setProgressHandler([this, &offset](qint64 received, qint64 total) {
            // The offset makes a resumed download report progress through the whole file. An
            // unknown total (zero or less) is passed on as it is.
            if (m_progress)
                m_progress(offset + received, total > 0 ? offset + total : total);
        });
        result = m_fetch.run(request, &partial, onHeaders);
        // Bytes of both attempts, headers included, are counted.
        m_transferred += result.headerBytes + result.bytes;
        // A cancelled transfer is never retried.
        if (rangeRefused && !result.cancelled) {
            startAfresh(); // the server cannot continue this file: the whole of it
            continue;
        }
        break;
    }
    m_fetch.setProgressHandler({});

    // The working file stays in place. The partial file and its note go, and the working file's
    // validators are rewritten with today as confirmed, so isCatalogueStale treats the file as
    // fresh for the rest of today.
    if (result.httpStatus == 304 && (result.ok || result.refused) && !current.isEmpty()) {
        partial.close();
        startAfresh();
        partial.remove();
        CatalogueValidators confirmed = current;
        confirmed.confirmed = QDate::currentDate();
        confirmed.write(CatalogueValidators::notePath(m_targetPath));
        m_outcome = Outcome::NotModified;
        return true;
    }

    if (!result.ok) {
        QString reason;
        // The causes are tested in order: an unknown encoding, then an unexpected status below
        // 400, then a failed write, then the network failure itself.
        if (unknownEncoding)
            reason = tr("сервер прислал файл в неизвестном сжатии");
        else if (result.refused && result.httpStatus < 400 && !result.cancelled)
            reason = tr("сервер прислал неожиданный ответ (код %1)").arg(result.httpStatus);
        else if (result.writeFailed)
            reason = fileWriteReason(partial);
        else
            reason = net::failureReason(result.failure(), result.serverCode());
        partial.flush();
        const qint64 arrivedSize = partial.size();
        partial.close();
        if (bodyWritten) {
            // What arrived of the file is kept for the next attempt when the server named it.
            CatalogueValidators arrived = CatalogueValidators::of(result);
            if (arrived.isEmpty() && offset > 0) {
                arrived.etag = kept.etag;
                arrived.lastModified = kept.lastModified;
            }
            arrived.encoding = encoding;
            arrived.length = wholeLength;
            // The bytes are kept only when something arrived, nothing failed to write and the
            // server gave a validator. Otherwise the next fetch starts over.
            const bool keep = !result.writeFailed && arrivedSize > 0 && !arrived.rangeValidator().isEmpty();
            if (!keep || !arrived.write(partialNote)) {
                QFile::remove(partialNote);
                partial.remove();
            }
        } else if (!resume) {
            partial.remove(); // nothing of the file in it
        }
        return fail(result.errorString, reason);
    }
    if (result.httpStatus != 200 && result.httpStatus != 206) {
        // Any other successful status discards the partial file.
        partial.close();
        startAfresh();
        partial.remove();
        return fail(tr("Неожиданный ответ сервера: %1").arg(result.httpStatus),
                    tr("сервер прислал неожиданный ответ (код %1)").arg(result.httpStatus));
    }
    m_resumedFrom = offset;
    if (offset > 0)
        qCDebug(lcCatalogue) << "catalogue download continued from byte" << offset;
    m_readyValidators = CatalogueValidators::of(result);
    // The validators stored for the ready file carry no transfer encoding, because the file is
    // stored unpacked.
    m_readyValidators.encoding.clear(); // a new file's own date says it is today's
    // The transfer is complete, so there is nothing left to resume.
    QFile::remove(partialNote);
    // Example: a whole length of 5,000 with 4,800 bytes in the file fails as incomplete, and the
    // bytes are not kept.
    if (wholeLength >= 0 && partial.size() != wholeLength) {
        const qint64 size = partial.size();
        partial.close();
        partial.remove();
        return fail(tr("Передача прервана: получено %1 из %2 байт").arg(size).arg(wholeLength),
                    net::failureReason(net::Failure::IncompleteReceived));
    }
    if (!finishBody(partial, encoding))
        return false;
    // m_reason receives the customer's text and m_error the driver's text.
    if (!isCatalogueFile(m_readyPath, &m_reason, &m_error)) {
        QFile::remove(m_readyPath);
        m_readyPath.clear();
        return false;
    }
    m_outcome = Outcome::Downloaded;
    return true;
}

// The whole file is in partial: unpacks it when it travelled compressed, and leaves the
// plain file's path in m_readyPath. Nothing of the transfer is kept on failure.
bool CatalogueDownload::finishBody(QFile &partial, const QByteArray &encoding)
{
    // Used on every exit path that gives up the transfer.
    auto discard = [&partial] {
        partial.close();
        partial.remove();
    };
    if (!partial.flush()) {
        const QString error = tr("Не удалось записать файл: %1").arg(partial.errorString());
        const QString reason = fileWriteReason(partial);
        discard();
        return fail(error, reason);
    }
    partial.close();
    // An unencoded body is the ready file itself and keeps the partial file's name.
    if (encoding.isEmpty()) {
        m_readyPath = partial.fileName();
        return true;
    }

    // The unpacked file is created beside the target, so the rename in replaceTarget stays on one
    // file system.
    QTemporaryFile plain(m_targetPath + QStringLiteral(".XXXXXX.part"));
    if (!plain.open() || !partial.open(QIODevice::ReadOnly)) {
        const QString error = plain.isOpen() ? partial.errorString() : plain.errorString();
        // A full disk is judged only from the unpacked file's error.
        const bool full = plain.error() == QFileDevice::ResourceError;
        discard();
        return fail(tr("Не удалось создать временный файл в каталоге программы: %1").arg(error),
                    full ? tr("на диске нет свободного места")
                         : tr("не удалось создать временный файл в каталоге программы"));
    }
    QString error;
    const GunzipResult unpacked = gunzip(partial, plain, &error);
    // The compressed file is deleted whether or not unpacking worked. On failure, the temporary
    // file removes itself when it goes out of scope.
    discard();
    if (unpacked != GunzipResult::Ok || !plain.flush()) {
        const bool full = unpacked == GunzipResult::WriteFailed && plain.error() == QFileDevice::ResourceError;
        return fail(error.isEmpty() ? plain.errorString() : error,
                    unpacked == GunzipResult::BadData ? tr("полученный файл повреждён при передаче")
                    : full                            ? tr("на диске нет свободного места")
                           : tr("не удалось записать файл в каталог программы"));
    }
    plain.close();
    // Keeps the unpacked file after the QTemporaryFile is destroyed. From here on, m_readyPath
    // owns it.
    plain.setAutoRemove(false);
    m_readyPath = plain.fileName();
    return true;
}

bool CatalogueDownload::replaceTarget()
{
    // After a 304 there is nothing to replace.
    if (m_outcome == Outcome::NotModified)
        return true;
    if (m_outcome != Outcome::Downloaded || m_readyPath.isEmpty()) {
        m_error = tr("Нет загруженного файла.");
        m_reason = tr("файл не загружен");
        return false;
    }
    const QByteArray from = QFile::encodeName(m_readyPath);
    const QByteArray to = QFile::encodeName(m_targetPath);
    // rename() replaces the target atomically: a reader sees the old file or the new one, never a mix.
    if (std::rename(from.constData(), to.constData()) != 0) {
        m_error = tr("Не удалось заменить файл базы данных %1: %2")
                      .arg(m_targetPath, QString::fromLocal8Bit(std::strerror(errno)));
        m_reason = tr("файл базы данных занят другой программой или защищён от записи");
        QFile::remove(m_readyPath);
        m_readyPath.clear();
        m_outcome = Outcome::Failed;
        return false;
    }
    m_readyPath.clear();
    // The new file gets mode 0644.
    QFile::setPermissions(m_targetPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // The new file's validators, or none: the old ones describe a file that is gone.
    const QString note = CatalogueValidators::notePath(m_targetPath);
    // When the new validators are missing or cannot be written, the note is deleted.
    if (m_readyValidators.isEmpty() || !m_readyValidators.write(note))
        QFile::remove(note);
    return true;
}
