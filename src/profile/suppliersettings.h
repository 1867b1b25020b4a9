#pragma once

#include <QString>
#include <QUrl>

// Where the supplier lives: catalogue servers, photo base and the FTP drop.
// Group Supplier of config.ini; a missing key falls back to the build's default.
// The password is a secret: never log, show or print it.
struct SupplierSettings {
    QUrl catalogueUrl; // first catalogue server, address of db.sqlite
    QUrl mirrorUrl;    // second catalogue server, address of db.sqlite
    QUrl imagesUrl;    // base address of product photos, ends with "/"
    QUrl ftpUrl;       // upload directory, ends with "/"
    QString ftpUser;
    QString ftpPassword;
    QString ftpTls = QStringLiteral("try"); // "try" (TLS when offered), "require" or "off"
    QString ftpCaFile;                      // an authority of the supplier's own (PEM), beside the system's

    static SupplierSettings load();
    static SupplierSettings defaults();

    // imagesUrl + key + ".jpg".
    QUrl photoUrl(const QString &photoKey) const;
};
