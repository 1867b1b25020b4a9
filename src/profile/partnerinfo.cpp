#include "profile/partnerinfo.h"

#include "data/appdir.h"

#include <QDebug>
#include <QSettings>

const QStringList &PartnerInfo::keys()
{
    static const QStringList all{
        QStringLiteral("company"),     QStringLiteral("last_name"), QStringLiteral("first_name"),
        QStringLiteral("middle_name"), QStringLiteral("zip"),       QStringLiteral("city"),
        QStringLiteral("address"),     QStringLiteral("phone"),     QStringLiteral("email")};
    return all;
}

const QStringList &PartnerInfo::requiredKeys()
{
    static const QStringList required{
        QStringLiteral("last_name"), QStringLiteral("first_name"), QStringLiteral("zip"),  QStringLiteral("city"),
        QStringLiteral("address"),   QStringLiteral("phone"),      QStringLiteral("email")};
    return required;
}

PartnerInfo PartnerInfo::load()
{
    QSettings settings(configFilePath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("PartnerInfo"));
    auto read = [&settings](const char *key) { return settings.value(QLatin1String(key)).toString(); };
    PartnerInfo info;
    info.company = read("company");
    info.lastName = read("last_name");
    info.firstName = read("first_name");
    info.middleName = read("middle_name");
    info.zip = read("zip");
    info.city = read("city");
    info.address = read("address");
    info.phone = read("phone");
    info.email = read("email");
    settings.endGroup();
    return info;
}

QString PartnerInfo::value(const QString &key) const
{
    const QString *fields[] = {&company, &lastName, &firstName, &middleName, &zip, &city, &address, &phone, &email};
    const int index = keys().indexOf(key);
    return index < 0 ? QString() : *fields[index];
}

int validatePartner(int set)
{
    QSettings settings(configFilePath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("PartnerInfo"));
    for (const QString &key : PartnerInfo::requiredKeys()) {
        if (settings.value(key).toString().trimmed().isEmpty())
            ++set;
    }
    qDebug() << set;
    settings.endGroup();
    return set;
}
