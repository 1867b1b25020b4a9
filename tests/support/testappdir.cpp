#include "support/testappdir.h"

TestAppDir::TestAppDir() : m_previousHome(qgetenv("ZAKAZ_HOME"))
{
    qputenv("ZAKAZ_HOME", m_dir.path().toUtf8());
}

TestAppDir::~TestAppDir()
{
    // A newer TestAppDir may own the variable by now; leave it to that one.
    if (qgetenv("ZAKAZ_HOME") != m_dir.path().toUtf8())
        return;
    if (m_previousHome.isEmpty())
        qunsetenv("ZAKAZ_HOME");
    else
        qputenv("ZAKAZ_HOME", m_previousHome);
}
