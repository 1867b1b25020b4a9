#pragma once

#include <QLockFile>
#include <QString>

namespace zakaz
{

// One program at a time per application directory: two copies on one folder would
// overwrite each other's orders. Held through the file "zakaz.lock" in the directory
// for as long as the object lives; a lock left by a program that no longer runs
// (crashed, killed) is taken over.
class ProgramLock
{
public:
    explicit ProgramLock(const QString &dir);

    // False only when another running program holds the directory; a directory in
    // which no lock can be made at all does not stop the program (its files then fail
    // on their own, with their own messages).
    bool tryLock();
    QString filePath() const { return m_path; }

private:
    QString m_path;
    QLockFile m_file;
};

} // namespace zakaz
