#pragma once

#include "data/appdir.h"

#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

// config.ini of the application directory as every reader and writer opens it: INI
// in UTF-8, so a file edited by hand reads as written and Cyrillic is written as
// it is; a file written before with \x escapes still reads.
std::unique_ptr<QSettings> openConfigFile();

// The customer's registration data, group PartnerInfo of config.ini.
struct PartnerInfo {
    QString company;
    QString lastName;
    QString firstName;
    QString middleName;
    QString zip;
    QString city;
    QString address;
    QString phone;
    QString email;

    // Every key in the order the registration dialog reads and writes them.
    static const QStringList &keys();
    // The seven keys that must not be empty, in the order they are checked.
    static const QStringList &requiredKeys();

    // Reads config.ini of the application directory; an absent file or key reads as empty.
    static PartnerInfo load();
    // Writes all nine keys, as they are, to config.ini; other groups stay. False when the file cannot be written.
    bool save() const;

    QString value(const QString &key) const;
    void setValue(const QString &key, const QString &value);

    // The number of required keys whose value is empty after trimming: the completeness rule.
    int missingRequired() const;
    // Those keys, in the order of requiredKeys().
    QStringList missingRequiredKeys() const;
};

// set + PartnerInfo::load().missingRequired(). Reads config.ini only; writes the
// result as a debug line.
int validatePartner(int set);
