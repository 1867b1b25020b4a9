/*
 * Decides which directory holds the program's files and builds paths inside it. chooseAppDir makes
 * the choice from its inputs alone. currentAppDir fills those inputs from the running process and
 * caches the answer for the executable's directory, but only once the application object exists.
 * appDir, appFilePath, makeAppDir and configFilePath all go through currentAppDir.
 * createPrivateFile and canWriteFile test and create single files.
 */
#include "data/appdir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QTemporaryFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zakaz
{

QString desktopId()
{
    return QStringLiteral(ZAKAZ_DESKTOP_ID);
}

bool canCreateFilesIn(const QString &dir)
{
    // An empty path or a path that is not a directory is refused without creating anything.
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return false;
    // QTemporaryFile replaces the XXXXXX with unique characters, so the probe cannot hit a file
    // that is already there.
    QTemporaryFile probe(dir + QStringLiteral("/.zakaz-write-test-XXXXXX"));
    return probe.open(); // removed again when probe goes
}

namespace
{

bool isInstalledTree(const QString &executableDir)
{
    // For an executable in /usr/bin, this looks for /usr/share/applications/<desktopId>.desktop.
    return QFileInfo::exists(executableDir + QStringLiteral("/../share/applications/") + desktopId() +
                             QStringLiteral(".desktop"));
}

} // namespace

AppDirChoice chooseAppDir(const AppDirInputs &inputs)
{
    // ZAKAZ_HOME wins over everything and is returned as an absolute path. currentAppDir relies on
    // this, because it passes empty values for the other two inputs.
    if (!inputs.home.isEmpty() && QFileInfo(inputs.home).isDir())
        return {AppDirChoice::Home, QDir(inputs.home).absolutePath()};
    // The installed-tree test runs first, so no probe file is ever created in an installed bin
    // directory.
    if (!isInstalledTree(inputs.executableDir) && canCreateFilesIn(inputs.executableDir))
        return {AppDirChoice::ExecutableDir, inputs.executableDir};
    // The per-user directory is returned whether or not it exists yet; makeAppDir creates it.
    return {AppDirChoice::UserData, inputs.userDataDir};
}

AppDirChoice currentAppDir()
{
    const QString home = qEnvironmentVariable("ZAKAZ_HOME");
    // Read anew on every call and never cached, so a change to the variable takes effect at once.
    if (!home.isEmpty() && QFileInfo(home).isDir())
        return chooseAppDir({home, {}, {}});

    // Probing the executable's directory creates a file, so it is done once;
    // it needs the application object for both paths.
    static QMutex mutex;
    static AppDirChoice cached;
    static bool decided = false;
    QMutexLocker lock(&mutex);
    // The choice is cached only once an application object exists, because both applicationDirPath
    // and AppDataLocation need it.
    if (!decided && QCoreApplication::instance()) {
        cached = chooseAppDir({QString(), QCoreApplication::applicationDirPath(),
                               QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)});
        decided = true;
    }
    // This answer is not cached, so the first call after the application object is created makes
    // the real choice.
    if (!decided) // no application object yet: the old answer, decided again later
        return {AppDirChoice::ExecutableDir, QCoreApplication::applicationDirPath()};
    return cached;
}

QString appDir()
{
    return currentAppDir().path;
}

QString appFilePath(const QString &name)
{
    return appDir() + QLatin1Char('/') + name;
}

bool makeAppDir(QString *error)
{
    const QString dir = appDir();
    if (dir.isEmpty()) {
        if (error)
            *error = QCoreApplication::translate("zakaz", "Не удалось определить каталог для файлов программы.");
        return false;
    }
    // mkpath also returns true when the directory already exists.
    if (QDir().mkpath(dir))
        return true;
    if (error)
        *error = QCoreApplication::translate("zakaz", "Не удалось создать каталог для файлов программы:\n%1")
                     .arg(QDir::toNativeSeparators(dir));
    return false;
}

bool createPrivateFile(const QString &path)
{
    // An existing file counts as success and keeps its mode.
    if (QFileInfo::exists(path))
        return true;
#ifdef Q_OS_UNIX
    // Created with its mode at once: there is no moment at which others may read it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST;
    ::close(fd);
    return true;
#else
    QFile file(path);
    // NewOnly fails on an existing file, so a file that appeared since the check still counts as
    // success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return file.exists();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
}

bool canWriteFile(const QString &path)
{
    QFile file(path);
    // A directory would otherwise fail in open with a less clear cause.
    if (QFileInfo(file).isDir())
        return false;
    const bool existed = file.exists();
    // Append is used so that an existing file's contents are not truncated by the test.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    file.close();
    // Only a file that this test created is removed.
    if (!existed)
        file.remove();
    return true;
}

} // namespace zakaz

// Goes through appDir on each call, so it follows a changed ZAKAZ_HOME.
QString configFilePath()
{
    return zakaz::appFilePath(QStringLiteral("config.ini"));
}
