/*
 * Supplies the helpers every benchmark operation shares: copies into the scratch directory, a
 * registry that BenchRegistration constructors fill during static initialisation and all() returns
 * sorted, SQLite connections that name and remove themselves, the config.ini a main window starts
 * on, and fresh writable copies of the generated files. Registrations only append. Sorting happens
 * on each call to all(), which works on a copy, so the registry keeps its insertion order.
 */
#include "benchcontext.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

QString BenchContext::copyToWork(const QString &source, const QString &name) const
{
    QString target = QDir(workDir).filePath(name);
    QFile::remove(target);
    if (!QFile::copy(source, target))
        return {};
    // QFile::copy keeps the source's permissions; the copy must be writable.
    QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner | QFile::ReadOwner);
    return target;
}

namespace
{

// A function-local static exists before its first use, so registrations constructed in other
// source files during static initialisation always find it, whatever order those files initialise
// in.
QVector<BenchRegistration::Entry> &registry()
{
    static QVector<BenchRegistration::Entry> entries;
    return entries;
}

} // namespace

BenchRegistration::BenchRegistration(int order, const char *name, BenchOperation operation)
{
    registry().append(Entry{order, QString::fromUtf8(name), operation});
}

QVector<BenchRegistration::Entry> BenchRegistration::all()
{
    QVector<Entry> entries = registry();
    // stable_sort keeps operations with the same order number in the order their registrations
    // ran.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.order < b.order; });
    return entries;
}

ScopedDatabase::ScopedDatabase(const QString &path)
{
    // The atomic counter gives every connection a distinct name, bench-0, bench-1 and so on, so
    // that two connections open at once, even on the same file, do not replace each other. A
    // failed open is not reported here: callers check isOpen.
    static QAtomicInt counter;
    m_name = QStringLiteral("bench-%1").arg(counter.fetchAndAddRelaxed(1));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(path);
    m_db.open();
}

ScopedDatabase::~ScopedDatabase()
{
    // m_db is reset before removeDatabase because Qt warns when a connection is removed while a
    // QSqlDatabase still refers to it.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

bool ScopedDatabase::exec(const QString &sql, QString *error)
{
    QSqlQuery query(m_db);
    if (query.exec(sql))
        return true;
    // error is optional. When it is given, the message carries the failing statement in brackets.
    if (error)
        *error = query.lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
    return false;
}

void writeWindowSettings(const QString &dir)
{
    QSettings settings(dir + QStringLiteral("/config.ini"), QSettings::IniFormat);
    // Every registration key gets the same non-empty text, so the registration data counts as
    // complete.
    const char *keys[] = {"last_name", "first_name", "zip", "city", "address", "phone", "email"};
    for (const char *key : keys)
        settings.setValue(QStringLiteral("PartnerInfo/") + QLatin1String(key), QStringLiteral("Бенчмарк"));
    // Unreachable supplier: a download attempt would show up as a slow start.
    settings.setValue(QStringLiteral("Supplier/catalogue_url"),
                      QStringLiteral("http://127.0.0.1:9/uploads/opt/db.sqlite"));
    // The mirror points to the same unreachable address, so a fallback to the mirror cannot
    // download either.
    settings.setValue(QStringLiteral("Supplier/mirror_url"),
                      QStringLiteral("http://127.0.0.1:9/uploads/opt/db.sqlite"));
}

bool copyFresh(const QString &from, const QString &to)
{
    QFile::remove(to);
    if (!QFile::copy(from, to))
        return false;
    // The permissions are replaced outright, leaving owner read and write only, whatever the
    // source had.
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}
