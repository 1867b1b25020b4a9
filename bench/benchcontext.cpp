#include "benchcontext.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

QString BenchContext::copyToWork(const QString &source, const QString &name) const
{
    const QString target = QDir(workDir).filePath(name);
    QFile::remove(target);
    if (!QFile::copy(source, target))
        return {};
    // QFile::copy keeps the source's permissions; the copy must be writable.
    QFile::setPermissions(target, QFile::permissions(target) | QFile::WriteOwner | QFile::ReadOwner);
    return target;
}

namespace {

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
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.order < b.order; });
    return entries;
}

ScopedDatabase::ScopedDatabase(const QString &path)
{
    static QAtomicInt counter;
    m_name = QStringLiteral("bench-%1").arg(counter.fetchAndAddRelaxed(1));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(path);
    m_db.open();
}

ScopedDatabase::~ScopedDatabase()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

bool ScopedDatabase::exec(const QString &sql, QString *error)
{
    QSqlQuery query(m_db);
    if (query.exec(sql))
        return true;
    if (error)
        *error = query.lastError().text() + QStringLiteral(" [") + sql + QLatin1Char(']');
    return false;
}
