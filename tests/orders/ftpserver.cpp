/*
 * Runs a Python FTP server script as a child process for the order upload tests and reads its
 * start-up lines. Several "CA <path>" lines may come first; the last one is kept as m_caFile, and
 * they are followed by "PORT <n>". Any failure is reported through QTest::qFail, and the
 * constructor then returns early with m_port unset. supplier() builds settings that point at the
 * server's uploads directory, and finalNames() and otherNames() split the files found in
 * uploaded({}) into .xlsx files and everything else. The destructor calls stop(), so the process
 * ends with the object.
 */
#include "ftpserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace ftptest
{

const QString User = QStringLiteral("verho");
const QString Password = QStringLiteral("Harbor47@26<kw:T/p%e");

FtpServer::FtpServer(const QString &mode, quint16 port, const QStringList &options)
{
    // qFail marks the current test as failed but does not leave the constructor, so each call is
    // followed by an explicit return.
    const auto fail = [](const QString &message) { QTest::qFail(qPrintable(message), __FILE__, __LINE__); };
    if (!m_root.isValid()) {
        fail(QStringLiteral("no temporary directory for the FTP server"));
        return;
    }
    const QString python = qEnvironmentVariable("ZAKAZ_PYTHON", QStringLiteral("/usr/bin/python3"));
    const QString script = qEnvironmentVariable("ZAKAZ_SOURCE_DIR") + QStringLiteral("/tests/orders/ftp_server.py");
    if (!QFileInfo(python).isExecutable() || !QFileInfo::exists(script)) {
        fail(QStringLiteral("the FTP server is missing: ") + python + QLatin1Char(' ') + script);
        return;
    }
    const QStringList arguments{script,
                                m_root.path(),
                                User,
                                Password,
                                QStringLiteral("--mode"),
                                mode,
                                QStringLiteral("--port"),
                                QString::number(port)};
    // Extra options from the caller go after the fixed arguments.
    m_process.start(python, arguments + options);
    if (!m_process.waitForStarted(10000)) {
        fail(m_process.errorString());
        return;
    }
    QByteArray line;
    for (;;) {
        while (!m_process.canReadLine()) {
            if (m_process.state() != QProcess::Running || !m_process.waitForReadyRead(30000)) {
                fail(QStringLiteral("the FTP server did not start (are python3-pyftpdlib, python3-openssl and "
                                    "openssl installed?): ") +
                     QString::fromUtf8(m_process.readAllStandardError()));
                return;
            }
        }
        line = m_process.readLine().trimmed();
        // For example, "CA /tmp/x/ca.pem" then "PORT 2121" sets m_caFile, and the loop ends at the
        // first line that does not start with "CA ".
        if (!line.startsWith("CA "))
            break;
        m_caFile = QString::fromUtf8(line.mid(3));
    }
    if (!line.startsWith("PORT ")) {
        fail(QString::fromUtf8(line));
        return;
    }
    // mid(5) drops "PORT ", leaving the number.
    m_port = quint16(line.mid(5).toUInt());
}

FtpServer::~FtpServer()
{
    stop();
}

void FtpServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

SupplierSettings FtpServer::supplier(const QString &password) const
{
    SupplierSettings settings;
    settings.ftpUrl = QUrl(QStringLiteral("ftp://127.0.0.1:%1/uploads/").arg(m_port));
    settings.ftpUser = User;
    // The password is a parameter so a test can pass the wrong one, while the user always matches
    // the one the server was started with.
    settings.ftpPassword = password;
    return settings;
}

QStringList FtpServer::output()
{
    // Lines accumulate in m_output across calls, so each call returns every line read so far, not
    // only the new ones.
    while (m_process.canReadLine())
        m_output << QString::fromUtf8(m_process.readLine().trimmed());
    return m_output;
}

QStringList FtpServer::finalNames() const
{
    return QDir(uploaded({})).entryList({QStringLiteral("*.xlsx")}, QDir::Files, QDir::Name);
}

QStringList FtpServer::otherNames() const
{
    // Every file except those finalNames() lists. For example, "a.xlsx" and "a.xlsx.part" give
    // "a.xlsx.part".
    QStringList names = QDir(uploaded({})).entryList(QDir::Files, QDir::Name);
    for (const QString &name : finalNames())
        names.removeAll(name);
    return names;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable or missing file gives an empty array, which cannot be told apart from an empty
    // file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace ftptest
