// The catalogue transfer against the demo supplier's HTTP server (demo/servers.py), a
// static web server with validators, gzip and ranges: a whole download, the daily check
// of a catalogue that did not change, and the bytes a supplier serves in a day.

#include "benchcontext.h"
#include "benchtable.h"

#include "data/cataloguedownload.h"
#include "net/blockingfetch.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <unistd.h>

namespace
{

// These constants feed only the projected daily-traffic row and are not measured.
constexpr double customers = 10000;
constexpr double catalogueMb = 100;

QString megabytes(double bytes)
{
    // Decimal megabytes, with two decimals below 10 MB and one above: 2345678 bytes gives "2.35
    // MB" and 45600000 gives "45.6 MB".
    return QString::number(bytes / 1e6, 'f', bytes < 1e7 ? 2 : 1) + QStringLiteral(" MB");
}

QString gigabytes(double bytes)
{
    // Below 1e9 bytes the figure falls back to megabytes. 1e12 bytes gives "1000.0 GB".
    return bytes < 1e9 ? megabytes(bytes) : QString::number(bytes / 1e9, 'f', 1) + QStringLiteral(" GB");
}

// The demo supplier's servers on free ports, serving www; stopped when this goes.
class DemoSupplier
{
public:
    // Runs servers.py with the interpreter named in ZAKAZ_PYTHON, /usr/bin/python3 by default. It
    // waits up to 20 s for the script to write a non-empty state file, then reads http_port from
    // its JSON. The output gathered meanwhile goes into error only when the state file cannot be
    // opened. A missing or non-positive port returns false and leaves error untouched.
    bool start(const QString &root, QString *error)
    {
        const QString python = qEnvironmentVariable("ZAKAZ_PYTHON", QStringLiteral("/usr/bin/python3"));
        const QString state = root + QStringLiteral("/state.json");
        QDir().mkpath(root + QStringLiteral("/ftp"));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(python, {QStringLiteral(ZAKAZ_SOURCE_DIR "/demo/servers.py"), QStringLiteral("--www"),
                                 root + QStringLiteral("/www"), QStringLiteral("--ftp-root"),
                                 root + QStringLiteral("/ftp"), QStringLiteral("--config"),
                                 root + QStringLiteral("/config.ini"), QStringLiteral("--state"), state});
        QElapsedTimer waited;
        waited.start();
        // The wait ends once the state file has content, 20000 ms have passed, or the process has
        // exited. Each pass appends the merged output to m_log, which keeps it for the error
        // message and for requestsLogged.
        while (!QFileInfo(state).size() && waited.elapsed() < 20000 && m_process.state() != QProcess::NotRunning) {
            m_process.waitForReadyRead(100);
            m_log += m_process.readAll();
        }
        QFile file(state);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("the demo supplier's servers did not start: ") + QString::fromUtf8(m_log);
            return false;
        }
        // A malformed file or a missing key reads as port 0, which makes start fail.
        m_port = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("http_port")).toInt();
        return m_port > 0;
    }
    ~DemoSupplier()
    {
        // The process is terminated politely first and killed after 5 s. The final wait lets it
        // end before m_process is destroyed.
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    // path is appended right after the port, so it must start with '/'.
    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }
    // The requests the server logged since the last call.
    int requestsLogged()
    {
        // The 200 ms wait lets lines the server just wrote arrive. Counting and then clearing
        // means each call covers only the requests since the previous one, so a call just before a
        // measurement discards older requests.
        m_process.waitForReadyRead(200);
        m_log += m_process.readAll();
        const int count = m_log.count("\"GET ");
        m_log.clear();
        return count;
    }

private:
    QProcess m_process;
    QByteArray m_log;
    int m_port = 0;
};

void setModified(const QString &path, const QDateTime &time)
{
    // setFileTime works on an open file. A file that cannot be opened keeps its old time.
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.setFileTime(time, QFileDevice::FileModificationTime);
}

bool benchTransfer(const BenchContext &context, BenchTable &table, QString *error)
{
    // root is declared before supplier, so the supplier is destroyed and the server stopped before
    // the temporary directory is removed.
    QTemporaryDir root;
    const QString www = root.path() + QStringLiteral("/www/uploads/opt");
    const QString home = root.path() + QStringLiteral("/home");
    QDir().mkpath(www);
    QDir().mkpath(home);
    const QString served = www + QStringLiteral("/db.sqlite");
    // A hard link serves the generated catalogue without copying it.
    if (::link(QFile::encodeName(context.cataloguePath).constData(), QFile::encodeName(served).constData()) != 0 &&
        !QFile::copy(context.cataloguePath, served)) {
        *error = QStringLiteral("cannot put the catalogue on the demo server");
        return false;
    }
    // The uncompressed size is the denominator of the compression ratio below.
    const double plainBytes = double(QFileInfo(served).size());

    DemoSupplier supplier;
    if (!supplier.start(root.path(), error))
        return false;
    const QUrl url = supplier.url(QStringLiteral("/uploads/opt/db.sqlite"));
    const QString target = home + QStringLiteral("/db.sqlite");

    // The server makes its compressed copy on the first request; that is not the customer's wait.
    {
        // The warm-up download also leaves target and its validator note in home, which the daily
        // check later relies on.
        CatalogueDownload warm(url, home);
        if (!warm.fetch() || !warm.replaceTarget()) {
            *error = QStringLiteral("download from the demo server failed: ") + warm.errorString();
            return false;
        }
    }

    // A whole download, compressed, unpacked and checked.
    qint64 wholeBytes = 0;
    const double wholeMs = medianMs(
        context.runs,
        [&] {
            CatalogueDownload download(url, home);
            // Turning conditional requests off forces a full transfer. Removing target before each
            // run makes every run a first download. wholeBytes is set only by a run that succeeds.
            download.setConditional(false);
            if (download.fetch() && download.replaceTarget())
                wholeBytes = download.transferredBytes();
        },
        [&] { QFile::remove(target); });
    // Today's way: the whole file as it is, every day.
    qint64 describedBytes = 0;
    const double describedMs = medianMs(context.runs, [&] {
        QFile sink(home + QStringLiteral("/plain.sqlite"));
        sink.open(QIODevice::WriteOnly | QIODevice::Truncate);
        BlockingFetch fetch;
        const BlockingFetch::Result result =
            fetch.run(BlockingFetch::Request{url, {{"Accept-Encoding", "identity"}}}, &sink);
        describedBytes = result.headerBytes + result.bytes;
    });
    QFile::remove(home + QStringLiteral("/plain.sqlite"));
    // wholeBytes stays 0 only if no run succeeded, and describedBytes comes from the last run.
    if (wholeBytes <= 0 || describedBytes <= 0) {
        *error = QStringLiteral("a whole download from the demo server failed");
        return false;
    }

    // The next day, nothing changed: one conditional request.
    qint64 checkBytes = 0;
    bool allNotModified = true;
    // Discards the requests logged so far, so that requests counts only the daily-check runs.
    supplier.requestsLogged();
    const double checkMs = medianMs(
        context.runs,
        [&] {
            CatalogueDownload check(url, home);
            // allNotModified comes last, so every run still fetches. Any run that fails or gets
            // more than a 304 makes it false for good.
            allNotModified = check.fetch() && check.notModified() && check.replaceTarget() && allNotModified;
            checkBytes = check.transferredBytes();
        },
        [&] {
            // Before each run target is dated a day back and the note's confirmed date cleared, so
            // every run starts from the next-day state.
            setModified(target, QDateTime::currentDateTime().addDays(-1));
            const QString note = CatalogueValidators::notePath(target);
            CatalogueValidators validators = CatalogueValidators::read(note);
            validators.confirmed = QDate(); // not asked yet today
            validators.write(note);
        });
    const int requests = supplier.requestsLogged();
    if (!allNotModified) {
        *error = QStringLiteral("the daily check of an unchanged catalogue downloaded it");
        return false;
    }

    // ratio is sent over plain: 30 MB sent for a 100 MB file gives 0.3, printed as compression
    // x3.3.
    const double ratio = double(wholeBytes) / plainBytes;
    table.addRow(QStringLiteral("catalogue download, whole"), wholeMs, describedMs,
                 QStringLiteral("%1 as sent (gzip, unpacked and checked) vs. %2 plain; the demo supplier's server")
                     .arg(megabytes(wholeBytes), megabytes(describedBytes)));
    table.addRow(QStringLiteral("daily check, unchanged catalogue"), checkMs, describedMs,
                 QStringLiteral("%1 request(s) in %2 runs, %3 bytes as sent (304 Not Modified) vs. the whole file "
                                "again")
                     .arg(requests)
                     .arg(context.runs)
                     .arg(checkBytes));
    // 1e8 bytes per customer times 10000 customers gives "1000.0 GB" as today. With ratio 0.3
    // compression gives 300 GB. The conditional request alone equals today's figure because the
    // catalogue changes daily. A check of 400 bytes per customer on a day without change gives
    // "4.00 MB".
    const double perCustomer = catalogueMb * 1e6;
    table.addRow(QStringLiteral("supplier's bytes a day, 10,000 customers"), BenchTable::notMeasured,
                 BenchTable::notMeasured,
                 QStringLiteral("100 MB catalogue changed once a day, each customer starting daily: as today %1; "
                                "compression alone %2; conditional request alone %1 (%3 on a day without change); "
                                "both %2 (%3 on a day without change); compression x%4 measured on this catalogue")
                     .arg(gigabytes(customers * perCustomer), gigabytes(customers * perCustomer * ratio),
                          gigabytes(customers * double(checkBytes)))
                     .arg(1.0 / ratio, 0, 'f', 1));
    return true;
}

// Order 90 runs this after every registered operation with a lower number.
const BenchRegistration registration(90, "catalogue-transfer", &benchTransfer);

} // namespace
