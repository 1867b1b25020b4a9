#pragma once

#include <QString>

namespace zakaz
{

// The directory that holds every file of the program: config.ini, the two
// databases, photos and "tmp". ZAKAZ_HOME, when it names a directory, wins over
// the directory of the executable (tests and the demo supplier use it).
QString appDir();

// appDir() + "/" + name.
QString appFilePath(const QString &name);

} // namespace zakaz

// Path of config.ini in the application directory, built anew on every call.
QString configFilePath();
