#include "data/appdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zakaz
{

QString appDir()
{
    const QString home = qEnvironmentVariable("ZAKAZ_HOME");
    if (!home.isEmpty() && QFileInfo(home).isDir())
        return QDir(home).absolutePath();
    return QCoreApplication::applicationDirPath();
}

QString appFilePath(const QString &name)
{
    return appDir() + QLatin1Char('/') + name;
}

} // namespace zakaz

QString configFilePath()
{
    return zakaz::appFilePath(QStringLiteral("config.ini"));
}
