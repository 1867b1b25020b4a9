/*
 * Serves scripted HTTP answers on the loopback interface to a client under test. Each connection's
 * bytes are buffered per socket in m_pending until a blank line ends a request head. onReadyRead
 * then parses the path and header fields, records the path, emits requested and calls answer.
 * answer looks up the Response for the path, applies the static-file rules (gzip, validators,
 * ranges) and the fault, and writes the reply. It also fills in the Request that is then appended
 * to m_details, so requestDetails shows what each request got.
 */
#include "support/scriptedhttpserver.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QTcpSocket>

#include <zlib.h>

ScriptedHttpServer::ScriptedHttpServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onNewConnection);
}

bool ScriptedHttpServer::start()
{
    // Port 0 lets the system pick a free port, which port() and url() read back after listening.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl ScriptedHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

void ScriptedHttpServer::setResponse(const QString &path, const Response &response)
{
    // A later setResponse for the same path replaces the earlier one, for requests answered after
    // the call.
    m_responses.insert(path, response);
}

void ScriptedHttpServer::setResponse(const QString &path, int status, const QByteArray &body,
                                     const QByteArray &contentType)
{
    Response response;
    response.status = status;
    response.body = body;
    response.contentType = contentType;
    setResponse(path, response);
}

void ScriptedHttpServer::removeResponse(const QString &path)
{
    m_responses.remove(path);
}

void ScriptedHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Parenting the socket to the server deletes it with the server even if it never
        // disconnects.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Dropping the buffered partial request on disconnect keeps m_pending from holding a
            // pointer that is about to be deleted.
            m_pending.remove(socket);
            socket->deleteLater();
        });
    }
}

void ScriptedHttpServer::onReadyRead(QTcpSocket *socket)
{
    // Bytes left from an earlier readyRead are prepended, so a request split across packets is
    // parsed whole.
    QByteArray buffer = m_pending.take(socket) + socket->readAll();
    QPointer<QTcpSocket> alive(socket);
    int end;
    // Requests carry no body here (GET), so a blank line ends each of them.
    while (alive && (end = buffer.indexOf("\r\n\r\n")) >= 0) {
        const QByteArray head = buffer.left(end);
        // Removing the head plus its 4 terminator bytes leaves any pipelined next request at the
        // start of buffer.
        buffer.remove(0, end + 4);
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        const QString target = QString::fromLatin1(requestLine.value(1));
        Request request;
        // Only the path of the target is kept, without the query and percent-decoded:
        // "/a%20b.db?x=1" yields "/a b.db", the key looked up in m_responses.
        request.path = QUrl::fromPercentEncoding(QUrl(target).path(QUrl::FullyEncoded).toLatin1());
        for (int i = 1; i < lines.size(); ++i) {
            // Lines split at a newline keep their carriage return, which trimmed removes; a line
            // without a colon, or starting with one, is skipped.
            const int colon = lines.at(i).indexOf(':');
            if (colon > 0)
                request.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                       lines.at(i).mid(colon + 1).trimmed());
        }
        m_requests << request.path;
        emit requested(request.path);
        answer(socket, request);
        // Appended after answer so the entry carries the status and byte counts that answer filled
        // in.
        m_details << request;
    }
    // A fault may have closed the socket while answering.
    if (alive && socket->state() == QAbstractSocket::ConnectedState)
        m_pending.insert(socket, buffer);
}

static QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 304:
        return "Not Modified";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        // Any code not listed gets the generic phrase "Status".
        return "Status";
    }
}

QByteArray ScriptedHttpServer::gzip(const QByteArray &body)
{
    z_stream stream{};
    // A windowBits value of 15 + 16 makes zlib write a gzip header and trailer instead of a raw
    // zlib stream.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is the largest output this input can produce, plus 32 bytes of room, so a
    // single Z_FINISH call completes the stream.
    QByteArray out(int(deflateBound(&stream, uLong(body.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.constData()));
    stream.avail_in = uInt(body.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // total_out is the compressed length, so the array is cut to exactly the bytes produced.
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

namespace
{

QDateTime httpDate(const QByteArray &text)
{
    // Parses only the fixed "Sun, 06 Nov 1994 08:49:37 GMT" form with the C locale, so English day
    // and month names match on any system; other forms give an invalid date.
    QDateTime date =
        QLocale::c().toDateTime(QString::fromLatin1(text.trimmed()), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    date.setTimeSpec(Qt::UTC);
    return date;
}

// If-None-Match holds tag (compared weakly, as the header asks) or "*".
bool tagListHolds(const QByteArray &list, const QByteArray &tag)
{
    auto bare = [](QByteArray value) {
        value = value.trimmed();
        // Weak comparison: W/"x" and "x" count as the same tag.
        return value.startsWith("W/") ? value.mid(2) : value;
    };
    for (const QByteArray &entry : list.split(',')) {
        // An empty tag never matches a listed tag, but "*" always matches.
        if (entry.trimmed() == "*" || (!tag.isEmpty() && bare(entry) == bare(tag)))
            return true;
    }
    return false;
}

} // namespace

void ScriptedHttpServer::answer(QTcpSocket *socket, Request &request)
{
    Response response;
    // Unscripted paths get a small HTML 404 and skip all static-file handling.
    if (m_responses.contains(request.path)) {
        response = m_responses.value(request.path);
    } else {
        response.status = 404;
        response.body = "<html><body>Not Found</body></html>";
        response.contentType = "text/html";
    }

    int status = response.status;
    QByteArray body = response.body;
    QByteArray fields;
    // Static-file rules apply only to a scripted 200; other statuses are sent as scripted.
    if (response.staticFile && status == 200) {
        QByteArray etag = response.etag;
        const bool gzipped = response.offerGzip && request.headers.value("accept-encoding").contains("gzip");
        if (gzipped) {
            body = gzip(body);
            // A tag written as "abc" becomes "abc-gzip" inside its quotes; a tag not ending in a
            // quote is sent unchanged.
            if (etag.endsWith('"'))
                etag.insert(etag.size() - 1, "-gzip");
            fields += "Content-Encoding: gzip\r\n";
        }
        // Vary goes out whenever gzip is offered, whether or not this client accepted it.
        if (response.offerGzip)
            fields += "Vary: Accept-Encoding\r\n";
        if (!etag.isEmpty())
            fields += "ETag: " + etag + "\r\n";
        if (!response.lastModified.isEmpty())
            fields += "Last-Modified: " + response.lastModified + "\r\n";
        if (response.ranges)
            fields += "Accept-Ranges: bytes\r\n";

        const QByteArray ifNoneMatch = request.headers.value("if-none-match");
        const QByteArray ifModifiedSince = request.headers.value("if-modified-since");
        bool notModified = false;
        // When If-None-Match is present, If-Modified-Since is ignored; the tag compared is the one
        // sent, with -gzip for a compressed answer.
        if (!ifNoneMatch.isEmpty())
            notModified = tagListHolds(ifNoneMatch, etag);
        else if (!ifModifiedSince.isEmpty() && !response.lastModified.isEmpty())
            notModified =
                httpDate(ifModifiedSince).isValid() && httpDate(ifModifiedSince) >= httpDate(response.lastModified);

        const QByteArray range = request.headers.value("range");
        const QByteArray ifRange = request.headers.value("if-range");
        // If-Range must equal the sent strong tag or the exact Last-Modified text, otherwise Range
        // is ignored and the whole body goes out with 200; no If-Range counts as the same file.
        const bool sameFile = ifRange.isEmpty() || (ifRange == etag && !etag.startsWith("W/")) ||
                              (!response.lastModified.isEmpty() && ifRange == response.lastModified);
        if (notModified) {
            status = 304;
            body.clear();
        } else if (response.ranges && range.startsWith("bytes=") && sameFile) {
            // Only one first-last range is read. For bytes=100- on a 1000-byte body, last is
            // missing and becomes 999, so the answer is a 206 for bytes 100-999/1000 with 900
            // bytes.
            const QList<QByteArray> bounds = range.mid(6).split('-');
            bool firstOk = false;
            const qint64 first = bounds.value(0).toLongLong(&firstOk);
            bool lastOk = false;
            qint64 last = bounds.value(1).toLongLong(&lastOk);
            if (!lastOk || last >= body.size())
                last = body.size() - 1;
            // A first byte past the end gives 416 with the total size; a non-numeric first, as in
            // bytes=-500, or one after last keeps the 200 and the whole body.
            if (firstOk && first >= body.size()) {
                status = 416;
                fields += "Content-Range: bytes */" + QByteArray::number(body.size()) + "\r\n";
                body.clear();
            } else if (firstOk && first <= last) {
                status = 206;
                fields += "Content-Range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
                          QByteArray::number(body.size()) + "\r\n";
                // The range is cut from the body as sent, so a gzip answer's range counts
                // compressed bytes.
                body = body.mid(int(first), int(last - first + 1));
            }
        }
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    // A 304 carries neither Content-Type nor Content-Length, only the validator fields.
    if (status != 304) {
        head += "Content-Type: " + response.contentType + "\r\n";
        // For StallAfter and TruncateAfter the announced length is the full body, while fewer
        // bytes are then sent.
        if (response.fault != Fault::Unannounced)
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    head += fields;
    // For Unannounced, closing the connection is the only way the end of the body is marked.
    if (response.fault == Fault::TruncateAfter || response.fault == Fault::Unannounced)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head);

    QByteArray sent = body;
    switch (response.fault) {
    case Fault::None:
        break;
    case Fault::StallAfter:
    case Fault::TruncateAfter:
        // A faultBytes larger than the body simply sends the whole body.
        sent = body.left(int(response.faultBytes));
        break;
    case Fault::Unannounced:
        break;
    }
    socket->write(sent);
    request.status = status;
    // bodyBytes and totalBytes count the bytes actually written, so TruncateAfter with 10 fault
    // bytes records a bodyBytes of 10.
    request.bodyBytes = sent.size();
    request.totalBytes = head.size() + sent.size();
    if (response.fault == Fault::TruncateAfter || response.fault == Fault::Unannounced) {
        // The written bytes are flushed before disconnectFromHost; StallAfter skips this and
        // leaves the connection open and silent.
        socket->flush();
        socket->disconnectFromHost();
    }
}
