#pragma once

#include "profile/suppliersettings.h"

#include <QProcess>
#include <QString>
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
    // mode: "normal", "cut", "cut-data" or "stall" (see ftp_server.py); port 0 takes a free one.
    explicit FtpServer(const QString &mode = QStringLiteral("normal"), quint16 port = 0);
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

private:
    QTemporaryDir m_root;
    QProcess m_process;
    quint16 m_port = 0;
};

QByteArray readFile(const QString &path);

} // namespace ftptest
