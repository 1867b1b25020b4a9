#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh application directory for one test: ZAKAZ_HOME points at it while the object lives.
class TestAppDir
{
public:
    TestAppDir();
    ~TestAppDir();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previousHome;
};
