#include "support/testappdir.h"

TestAppDir::TestAppDir()
    : m_previousHome(qgetenv("ZAKAZ_HOME"))
{
    qputenv("ZAKAZ_HOME", m_dir.path().toUtf8());
}

TestAppDir::~TestAppDir()
{
    if (m_previousHome.isEmpty())
        qunsetenv("ZAKAZ_HOME");
    else
        qputenv("ZAKAZ_HOME", m_previousHome);
}
