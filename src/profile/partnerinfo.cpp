/*
 * Maps the customer's registration data between a nine-member struct and group PartnerInfo of
 * config.ini. keys() fixes the order and fieldsOf gives the members in that same order. load,
 * save, value and setValue all rely on that index pairing. Completeness is counted over
 * requiredKeys(), with a value that is empty after trimming counting as missing.
 */
#include "profile/partnerinfo.h"

#include "base/logcategories.h"
#include "data/appdir.h"

#include <QSettings>

#include <array>
#include <type_traits>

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

namespace
{

const char *const group = "PartnerInfo";

// The members in the order of keys().
template <typename Info, typename Field = std::conditional_t<std::is_const_v<Info>, const QString, QString>>
std::array<Field *, 9> fieldsOf(Info &info)
{
    // Constness follows Info, so save() and value() get const pointers; the order must match
    // keys(), e.g. index 4 is "zip" and &info.zip.
    return {&info.company, &info.lastName, &info.firstName, &info.middleName, &info.zip,
            &info.city,    &info.address,  &info.phone,     &info.email};
}

} // namespace

std::unique_ptr<QSettings> openConfigFile()
{
    auto settings = std::make_unique<QSettings>(configFilePath(), QSettings::IniFormat);
    settings->setIniCodec("UTF-8");
    return settings;
}

PartnerInfo PartnerInfo::load()
{
    const auto settings = openConfigFile();
    settings->beginGroup(QLatin1String(group));
    PartnerInfo info;
    const auto fields = fieldsOf(info);
    // An absent file or key gives an invalid QVariant, which reads as an empty string.
    for (int i = 0; i < keys().size(); ++i)
        *fields[i] = settings->value(keys().at(i)).toString();
    return info;
}

bool PartnerInfo::save() const
{
    // It holds the customer's name, address and phone: a new file is the owner's alone.
    zakaz::createPrivateFile(configFilePath());
    const auto settings = openConfigFile();
    settings->beginGroup(QLatin1String(group));
    const auto fields = fieldsOf(*this);
    for (int i = 0; i < keys().size(); ++i)
        settings->setValue(keys().at(i), *fields[i]);
    settings->endGroup();
    // sync() writes now, so status() reports the outcome of this write.
    settings->sync();
    return settings->status() == QSettings::NoError;
}

QString PartnerInfo::value(const QString &key) const
{
    const int index = keys().indexOf(key);
    // An unknown key gives an empty string; setValue ignores one.
    return index < 0 ? QString() : *fieldsOf(*this)[index];
}

void PartnerInfo::setValue(const QString &key, const QString &value)
{
    const int index = keys().indexOf(key);
    if (index >= 0)
        *fieldsOf(*this)[index] = value;
}

int PartnerInfo::missingRequired() const
{
    return missingRequiredKeys().size();
}

QStringList PartnerInfo::missingRequiredKeys() const
{
    QStringList missing;
    // Trimming makes a value of spaces only count as missing.
    for (const QString &key : requiredKeys()) {
        if (value(key).trimmed().isEmpty())
            missing << key;
    }
    return missing;
}

int validatePartner(int set)
{
    // set is added as an offset; the dialog passes 0, so the result is the missing count.
    set += PartnerInfo::load().missingRequired();
    qCDebug(lcProfile) << set;
    return set;
}
