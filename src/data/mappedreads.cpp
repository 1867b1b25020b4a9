#include "data/mappedreads.h"

#include "base/logcategories.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace
{
// Larger than any catalogue a supplier publishes (a million products take about 180 MB);
// only address space, the pages come from the file cache as they are read.
constexpr qint64 mappedBytes = qint64(1) << 30;
} // namespace

void mapForReading(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA mmap_size = %1").arg(mappedBytes)))
        qCDebug(lcData) << "reads without a memory map:" << query.lastError().text();
}
