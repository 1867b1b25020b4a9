/*
 * Builds the supplier's server addresses and FTP access from values fixed at build time, each
 * overridable by a key in group Supplier of config.ini. defaults() gives the build values. load()
 * reads each key, falling back when it is absent or empty, and derives the photo and FTP defaults
 * from the catalogue URL it ends up with. photoUrl turns a photo key into a .jpg address under the
 * images base.
 */
#include "profile/suppliersettings.h"

#include "profile/partnerinfo.h"

#include "supplierdefaults.h"

#include <QSettings>

namespace
{

QUrl tolerantUrl(const QString &text)
{
    return QUrl(text, QUrl::TolerantMode);
}

// "http://host[:port]" of the first catalogue server.
QString serverRoot(const QUrl &catalogueUrl)
{
    return catalogueUrl.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::RemoveUserInfo);
}

QString defaultImagesUrl(const QUrl &catalogueUrl)
{
    // A non-empty build value wins; otherwise the path is appended to the server root.
    QString configured = QStringLiteral(ZAKAZ_IMAGES_URL);
    if (!configured.isEmpty())
        return configured;
    return serverRoot(catalogueUrl) + QStringLiteral("/images/virtuemart/product/");
}

QString defaultFtpUrl(const QUrl &catalogueUrl)
{
    QString configured = QStringLiteral(ZAKAZ_FTP_URL);
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral("ftp://") + catalogueUrl.host() + QStringLiteral(":3121/uploads/");
}

} // namespace

SupplierSettings SupplierSettings::defaults()
{
    SupplierSettings s;
    s.catalogueUrl = tolerantUrl(QStringLiteral(ZAKAZ_CATALOGUE_URL));
    s.mirrorUrl = tolerantUrl(QStringLiteral(ZAKAZ_MIRROR_URL));
    s.imagesUrl = tolerantUrl(defaultImagesUrl(s.catalogueUrl));
    s.ftpUrl = tolerantUrl(defaultFtpUrl(s.catalogueUrl));
    s.ftpUser = QStringLiteral(ZAKAZ_FTP_USER);
    s.ftpPassword = QStringLiteral(ZAKAZ_FTP_PASSWORD);
    return s;
}

SupplierSettings SupplierSettings::load()
{
    const auto config = openConfigFile();
    QSettings &settings = *config;
    settings.beginGroup(QStringLiteral("Supplier"));
    auto read = [&settings](const char *key, const QString &fallback) {
        const QString value = settings.value(QLatin1String(key)).toString();
        // An empty value counts as absent, so a key cannot set a field to empty.
        return value.isEmpty() ? fallback : value;
    };
    const SupplierSettings builtIn = defaults();
    SupplierSettings s;
    s.catalogueUrl = tolerantUrl(read("catalogue_url", builtIn.catalogueUrl.toString()));
    s.mirrorUrl = tolerantUrl(read("mirror_url", builtIn.mirrorUrl.toString()));
    // Photo and FTP defaults follow the configured first server, not the built-in one.
    s.imagesUrl = tolerantUrl(read("images_url", defaultImagesUrl(s.catalogueUrl)));
    s.ftpUrl = tolerantUrl(read("ftp_url", defaultFtpUrl(s.catalogueUrl)));
    s.ftpUser = read("ftp_user", builtIn.ftpUser);
    s.ftpPassword = read("ftp_password", builtIn.ftpPassword);
    s.ftpTls = read("ftp_tls", builtIn.ftpTls);
    s.ftpCaFile = read("ftp_ca_file", QString());
    settings.endGroup();
    return s;
}

QUrl SupplierSettings::photoUrl(const QString &photoKey) const
{
    QString base = imagesUrl.toString();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // The key is percent-encoded so its spaces or slashes stay in one path segment: key "a b"
    // under base ".../product" gives ".../product/a%20b.jpg".
    return QUrl(base + QString::fromLatin1(QUrl::toPercentEncoding(photoKey)) + QStringLiteral(".jpg"),
                QUrl::TolerantMode);
}
