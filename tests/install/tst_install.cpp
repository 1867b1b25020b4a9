// An installed program: the application-directory rule and the command line.
#include "app/commandline.h"
#include "data/appdir.h"
#include "support/fixtures.h"
#include "support/testappdir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Registers the enums as metatypes so that QTest data columns can hold them.
Q_DECLARE_METATYPE(zakaz::AppDirChoice::Source)
Q_DECLARE_METATYPE(zakaz::CommandLine::Request)

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void appDirRule_data();
    void appDirRule();
    void appDirFollowsZakazHomeAtOnce();
    void commandLine_data();
    void commandLine();
    void helpIsRussianAndNamesTheDirectory();
    void programAnswersWithoutDisplay_data();
    void programAnswersWithoutDisplay();
    void oneProgramPerFolder();
};

void TestInstall::appDirRule_data()
{
    // Directories, relative to a scratch directory; "/proc" is one that
    // nobody, root included, can create files in.
    QTest::addColumn<QString>("home");
    // An empty home means ZAKAZ_HOME is unset; a name that is never created stands for a directory
    // that does not exist.
    QTest::addColumn<QString>("executableDir");
    QTest::addColumn<zakaz::AppDirChoice::Source>("source");

    using S = zakaz::AppDirChoice;
    QTest::newRow("ZAKAZ_HOME set") << "home"
                                    << "unpacked" << S::Home;
    QTest::newRow("ZAKAZ_HOME wins over a read-only executable directory") << "home"
                                                                           << "/proc" << S::Home;
    QTest::newRow("ZAKAZ_HOME wins over an installed tree") << "home"
                                                            << "usr/bin" << S::Home;
    // A home that is not an existing directory is ignored and the rule moves on to the
    // executable's directory.
    QTest::newRow("ZAKAZ_HOME not a directory: executable directory") << "no-such-dir"
                                                                      << "unpacked" << S::ExecutableDir;
    QTest::newRow("writable executable directory (unpacked copy)") << ""
                                                                   << "unpacked" << S::ExecutableDir;
    QTest::newRow("read-only executable directory") << ""
                                                    << "/proc" << S::UserData;
    // A desktop file under usr/share/applications marks usr/bin as an installed tree, so user data
    // is chosen even when usr/bin is writable.
    QTest::newRow("installed tree, writable all the same (root, /usr/bin)") << ""
                                                                            << "usr/bin" << S::UserData;
    // "deleted" is never created, so the executable's directory does not exist.
    QTest::newRow("executable directory gone") << ""
                                               << "deleted" << S::UserData;
}

void TestInstall::appDirRule()
{
    QFETCH(QString, home);
    QFETCH(QString, executableDir);
    QFETCH(zakaz::AppDirChoice::Source, source);

    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QDir root(scratch.path());
    QVERIFY(root.mkpath("home"));
    QVERIFY(root.mkpath("unpacked"));
    QVERIFY(root.mkpath("usr/bin"));
    QVERIFY(root.mkpath("usr/share/applications"));
    // This empty desktop file is what makes the scratch usr/bin count as an installed tree.
    QFile desktop(root.filePath("usr/share/applications/" + zakaz::desktopId() + ".desktop"));
    QVERIFY(desktop.open(QIODevice::WriteOnly));
    desktop.close();

    const auto path = [&](const QString &name) {
        // Empty and absolute names pass through unchanged, so "" stays unset and "/proc" stays the
        // real directory.
        return name.isEmpty() || name.startsWith('/') ? name : root.filePath(name);
    };
    // The user-data path is never created here; the checks below prove chooseAppDir did not create
    // it either.
    const QString userData = root.filePath("data/zakaz");
    const zakaz::AppDirChoice choice = zakaz::chooseAppDir({path(home), path(executableDir), userData});

    QCOMPARE(choice.source, source);
    // The expected path follows the source: Home gives the home directory, ExecutableDir the
    // executable's directory, anything else the user-data path.
    const QString expected = source == zakaz::AppDirChoice::Home            ? path(home)
                             : source == zakaz::AppDirChoice::ExecutableDir ? path(executableDir)
                                                                            : userData;
    QCOMPARE(choice.path, expected);
    // Choosing only looks: the user's directory waits for makeAppDir, and the
    // probe of the executable's directory leaves nothing behind.
    QVERIFY(!QFileInfo::exists(userData));
    QCOMPARE(QDir(root.filePath("unpacked")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(QDir(root.filePath("usr/bin")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void TestInstall::appDirFollowsZakazHomeAtOnce()
{
    // The executable's part is decided once per process; ZAKAZ_HOME is not.
    const QString before = zakaz::appDir();
    {
        // While dir lives, the choice reports Home and files resolve inside dir's absolute path.
        TestAppDir dir;
        QCOMPARE(zakaz::currentAppDir().source, zakaz::AppDirChoice::Home);
        QCOMPARE(zakaz::appFilePath("config.ini"), QDir(dir.path()).absolutePath() + "/config.ini");
        QString error;
        QVERIFY(zakaz::makeAppDir(&error));
    }
    // Once dir is gone the result is again the one from before, with no restart of the process.
    QCOMPARE(zakaz::appDir(), before);
    // The test's own folder is writable and not an installed tree, so the executable's directory
    // is chosen.
    QCOMPARE(zakaz::appDir(), QCoreApplication::applicationDirPath()); // the test's own folder is writable
}

void TestInstall::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<zakaz::CommandLine::Request>("request");
    QTest::addColumn<QString>("error");

    using C = zakaz::CommandLine;
    QTest::newRow("nothing") << QStringList{} << C::Run << "";
    QTest::newRow("--help") << QStringList{"--help"} << C::ShowHelp << "";
    QTest::newRow("-h") << QStringList{"-h"} << C::ShowHelp << "";
    QTest::newRow("--version") << QStringList{"--version"} << C::ShowVersion << "";
    QTest::newRow("-v") << QStringList{"-v"} << C::ShowVersion << "";
    // Help wins even when an unknown option comes before it.
    QTest::newRow("help wins over an unknown option") << QStringList{"-platform", "xcb", "--help"} << C::ShowHelp << "";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << C::Error << "Неизвестный параметр «bogus».";
    // Two or more unknown options use the plural message and list their names without dashes.
    QTest::newRow("two unknown options") << QStringList{"-x", "--yy"} << C::Error << "Неизвестные параметры: x, yy.";
    // Any positional argument, such as a file name, is an error because the program takes none.
    QTest::newRow("a file name") << QStringList{"заказ.xlsx"} << C::Error
                                 << "Лишний аргумент «заказ.xlsx»: программа не принимает аргументов.";
}

void TestInstall::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(zakaz::CommandLine::Request, request);
    QFETCH(QString, error);

    // The translator is installed only around parse, because the error text is built there;
    // removing it before the stack object dies keeps later tests in English.
    zakaz::CommandLineTranslator russian;
    QCoreApplication::installTranslator(&russian);
    zakaz::CommandLine commandLine;
    // The program name is prepended because parse treats the first element as the program itself.
    const zakaz::CommandLine::Request got = commandLine.parse(QStringList{"zakaz"} + arguments);
    QCoreApplication::removeTranslator(&russian);
    QCOMPARE(got, request);
    QCOMPARE(commandLine.errorText(), error);
}

void TestInstall::helpIsRussianAndNamesTheDirectory()
{
    zakaz::CommandLineTranslator russian;
    QCoreApplication::installTranslator(&russian);
    zakaz::CommandLine commandLine;
    // The directory exists before helpText is built, so the "Сейчас:" line names it in native
    // separators.
    TestAppDir dir;
    const QString help = commandLine.helpText();
    QCoreApplication::removeTranslator(&russian);

    QVERIFY2(help.startsWith("Использование: "), qPrintable(help));
    QVERIFY2(help.contains("\nПараметры:\n"), qPrintable(help));
    QVERIFY2(help.contains("ZAKAZ_HOME"), qPrintable(help));
    QVERIFY2(help.contains("Сейчас: " + QDir::toNativeSeparators(QDir(dir.path()).absolutePath()) + "\n"),
             qPrintable(help));
    // None of the English headings may survive translation.
    for (const char *english : {"Usage", "Options", "Displays"})
        QVERIFY2(!help.contains(QLatin1String(english)), english);
}

void TestInstall::programAnswersWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdOut");
    QTest::addColumn<QString>("stdErr");

    // A newline-terminated expectation is compared exactly; "Параметры:" only has to appear
    // somewhere in the help.
    QTest::newRow("--version") << QStringList{"--version"} << 0 << "Заказ (zakaz), версия " ZAKAZ_VERSION "\n"
                               << "";
    QTest::newRow("--help") << QStringList{"--help"} << 0 << "Параметры:"
                            << "";
    // Without a display Qt would stop before the program could say anything:
    // the errors are checked on the offscreen platform.
    QTest::newRow("unknown option") << QStringList{"-platform", "offscreen", "--bogus"} << 2 << ""
                                    << "Неизвестный параметр «bogus».\nСправка: zakaz --help\n";
}

void TestInstall::programAnswersWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdOut);
    QFETCH(QString, stdErr);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing the display variables and the platform choice makes the program answer with no
    // display available.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("XDG_RUNTIME_DIR", QDir::tempPath()); // keeps Qt's warning about it off stderr
    QProcess zakazProcess;
    zakazProcess.setProcessEnvironment(env);
    zakazProcess.start(ZAKAZ_EXECUTABLE, arguments);
    // Gives the child up to 30 seconds to finish.
    QVERIFY(zakazProcess.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(zakazProcess.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(zakazProcess.readAllStandardError());
    QCOMPARE(zakazProcess.exitStatus(), QProcess::NormalExit);
    // On a wrong exit code the program's combined output is shown.
    QVERIFY2(zakazProcess.exitCode() == exitCode, qPrintable(out + err));
    if (stdOut.endsWith('\n'))
        QCOMPARE(out, stdOut);
    else
        QVERIFY2(out.contains(stdOut), qPrintable(out));
    // An empty expectation skips the stderr check; endsWith tolerates any earlier messages on
    // stderr.
    if (!stdErr.isEmpty())
        QVERIFY2(err.endsWith(stdErr), qPrintable(err));
}

namespace
{

// The program on the test's application directory, without a display.
void startProgram(QProcess &process)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QDir::tempPath());
    process.setProcessEnvironment(env);
    // The offscreen platform lets the full program start with no arguments and no display.
    process.start(ZAKAZ_EXECUTABLE, QStringList());
}

// Returns the process ID on the lock file's first line, or 0 when the file cannot be opened or the
// line is not a number, so the waits below keep polling until a holder is recorded.
qint64 lockHolder(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readLine().trimmed().toLongLong();
}

} // namespace

void TestInstall::oneProgramPerFolder()
{
    TestAppDir dir;
    fixtures::writePartnerInfo(dir.path(), fixtures::completePartner());
    // Nothing to download from: the first program stops at the download warning and waits there.
    fixtures::writeSupplier(dir.path(), {{"catalogue_url", "http://127.0.0.1:9/uploads/opt/db.sqlite"},
                                         {"mirror_url", "http://127.0.0.1:9/mirror/db.sqlite"}});
    const QString lockPath = dir.filePath("zakaz.lock");

    QProcess first;
    startProgram(first);
    QVERIFY(first.waitForStarted());
    // Waits up to 20 seconds for the first program to write its own process ID into the lock file.
    QTRY_COMPARE_WITH_TIMEOUT(lockHolder(lockPath), first.processId(), 20000);

    QProcess second;
    startProgram(second);
    QVERIFY(second.waitForStarted());
    QString said;
    // readAllStandardError drains what has arrived so far, so each poll appends to said until the
    // message is complete.
    QTRY_VERIFY_WITH_TIMEOUT((said += QString::fromLocal8Bit(second.readAllStandardError()))
                                 .contains(QStringLiteral("Программа уже запущена")),
                             20000);
    // The second program did not take over the lock file.
    QCOMPARE(lockHolder(lockPath), first.processId());
    second.kill(); // its message box waits for a customer
    second.waitForFinished();

    // A program that dies keeps its lock file; the next start takes it over.
    const qint64 firstId = first.processId();
    first.kill();
    QVERIFY(first.waitForFinished());
    // The killed program's lock file survives, still naming the dead process.
    QCOMPARE(lockHolder(lockPath), firstId);
    QProcess third;
    startProgram(third);
    QVERIFY(third.waitForStarted());
    // The third program replaces the stale entry with its own process ID.
    QTRY_COMPARE_WITH_TIMEOUT(lockHolder(lockPath), third.processId(), 20000);
    // Taking over a stale lock must not produce the already-running message.
    QVERIFY(!QString::fromLocal8Bit(third.readAllStandardError()).contains(QStringLiteral("уже запущена")));
    third.kill();
    third.waitForFinished();
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
