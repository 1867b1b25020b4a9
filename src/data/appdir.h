#pragma once

#include <QString>

namespace zakaz
{

// The name under which the program is installed (ZAKAZ_DESKTOP_ID in CMake):
// the .desktop file and the metainfo carry it, and the desktop matches windows
// to the menu entry by it.
QString desktopId();

// Where the files of the program live, and why there.
struct AppDirChoice {
    enum Source {
        Home,          // ZAKAZ_HOME names a directory
        ExecutableDir, // a copy unpacked into a folder of its own
        UserData,      // an installed program: the per-user data directory
    };
    Source source = ExecutableDir;
    QString path;
};

// What the choice depends on; appDir() fills it from the running process.
struct AppDirInputs {
    QString home;          // ZAKAZ_HOME, empty when unset
    QString executableDir; // QCoreApplication::applicationDirPath()
    QString userDataDir;   // QStandardPaths::AppDataLocation
};

// The application-directory rule: ZAKAZ_HOME when it names a directory;
// otherwise the executable's directory when files can be created in it and it
// is not part of an installed tree (<prefix>/bin beside
// <prefix>/share/applications/<desktopId>.desktop: root may write to /usr/bin,
// but an installed program is shared by every user); otherwise the per-user data
// directory. Only looks: creates nothing (see makeAppDir).
AppDirChoice chooseAppDir(const AppDirInputs &inputs);

// True when a file can be created in dir (tried, not guessed from the
// permission bits, which root and read-only mounts do not follow).
bool canCreateFilesIn(const QString &dir);

// The choice for this process. The executable's part is decided once per
// process; ZAKAZ_HOME is read on every call (tests change it).
AppDirChoice currentAppDir();

// The directory that holds every file of the program: config.ini, the two
// databases, photos and "tmp" (currentAppDir().path).
QString appDir();

// appDir() + "/" + name.
QString appFilePath(const QString &name);

// Creates the application directory when it does not exist yet (the per-user
// data directory on the first start of an installed program). Returns false
// with a Russian message in *error when it cannot be created.
bool makeAppDir(QString *error);

// Creates path as an empty file readable and writable by its owner alone (0600) when
// there is no file there yet; an existing file keeps its mode. False when it could not
// be created.
bool createPrivateFile(const QString &path);

// Whether path can be written: an existing file opened for appending, or a new one created
// (and removed again). False for a directory.
bool canWriteFile(const QString &path);

} // namespace zakaz

// Path of config.ini in the application directory, built anew on every call.
QString configFilePath();
