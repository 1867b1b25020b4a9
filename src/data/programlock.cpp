#include "data/programlock.h"

#include "base/logcategories.h"

namespace zakaz
{

ProgramLock::ProgramLock(const QString &dir) : m_path(dir + QStringLiteral("/zakaz.lock")), m_file(m_path)
{
    // Only a holder that is gone makes the lock stale, never its age: the program may run for days.
    m_file.setStaleLockTime(0);
}

bool ProgramLock::tryLock()
{
    if (m_file.tryLock(0))
        return true;
    if (m_file.error() == QLockFile::LockFailedError)
        return false;
    qCDebug(lcData) << "no program lock in" << m_path << "error" << m_file.error();
    return true;
}

} // namespace zakaz
