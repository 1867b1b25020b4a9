#pragma once

#include "profile/suppliersettings.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ftptest
{

extern const QString User;
// Characters that must be escaped in an address: the account is set decoded, never pasted.
extern const QString Password;

// One ftp_server.py process (pyftpdlib on 127.0.0.1), stopped with the object.
// The constructor fails the current test when the server does not come up.
class FtpServer
{
public:
    // mode: see ftp_server.py ("normal", "slow", "gone", "stall", "full", "early", "hold", "tls",
    // "tls-required"); port 0 takes a free one; options go to the script as they are ("--hold", "3").
    explicit FtpServer(const QString &mode = QStringLiteral("normal"), quint16 port = 0,
                       const QStringList &options = {});
    ~FtpServer();
    FtpServer(const FtpServer &) = delete;
    FtpServer &operator=(const FtpServer &) = delete;

    bool isRunning() const { return m_port != 0 && m_process.state() == QProcess::Running; }
    void stop();

    quint16 port() const { return m_port; }
    // Where a file sent as name lands.
    QString uploaded(const QString &name) const { return m_root.filePath(QStringLiteral("uploads/") + name); }
    // [Supplier] values that reach this server with the given password.
    SupplierSettings supplier(const QString &password = Password) const;
    // The authority that signed the certificate of a TLS mode; empty otherwise.
    QString caFile() const { return m_caFile; }
    // The lines the server printed after its port ("AUTH TLS", "RECEIVED <name> tls").
    QStringList output();
    // The files in the drop whose names end in .xlsx, and all other files there, sorted.
    QStringList finalNames() const;
    QStringList otherNames() const;

private:
    QTemporaryDir m_root;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_caFile;
    QStringList m_output;
};

QByteArray readFile(const QString &path);

} // namespace ftptest
