#include "app/commandline.h"
#include "app/mainwindow.h"
#include "app/qttranslation.h"
#include "data/appdir.h"
#include "data/programlock.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

#include <clocale>
#include <cstdio>

namespace
{

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before anything asks for a path: the per-user data directory is named after it.
    QCoreApplication::setApplicationName(QStringLiteral("zakaz"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZAKAZ_VERSION));

    // --help and --version are answered on the console before QApplication,
    // which needs a display.
    zakaz::CommandLine commandLine;
    const zakaz::CommandLine::Request early = commandLine.parse(zakaz::argumentList(argc, argv));
    if (early == zakaz::CommandLine::ShowHelp || early == zakaz::CommandLine::ShowVersion) {
        QCoreApplication console(argc, argv);
        zakaz::CommandLineTranslator russian;
        QCoreApplication::installTranslator(&russian);
        print(stdout, early == zakaz::CommandLine::ShowHelp ? commandLine.helpText() : commandLine.versionText());
        return 0;
    }

    QApplication app(argc, argv);
    // QApplication took LC_ALL from the environment; the C libraries under us (libxlsxwriter
    // above all) write numbers through it, and a file for the supplier needs a decimal point.
    std::setlocale(LC_NUMERIC, "C");
    {
        // Parsed again without Qt's own options (-platform, -style...), which QApplication took off.
        zakaz::CommandLineTranslator russian;
        QCoreApplication::installTranslator(&russian);
        if (commandLine.parse(QApplication::arguments()) == zakaz::CommandLine::Error) {
            print(stderr, commandLine.errorText() + QLatin1Char('\n') +
                              QCoreApplication::translate("main", "Справка: zakaz --help") + QLatin1Char('\n'));
            return 2;
        }
        QCoreApplication::removeTranslator(&russian);
    }
    if (!zakaz::installQtTranslation(app))
        qWarning("Qt's Russian translation (qtbase_ru) was not found: its buttons and dialogs stay in English");
    QGuiApplication::setDesktopFileName(zakaz::desktopId());
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    QString error;
    if (!zakaz::makeAppDir(&error)) {
        QMessageBox::critical(nullptr, QCoreApplication::translate("main", "Ошибка запуска"), error);
        return 1;
    }
    zakaz::ProgramLock lock(zakaz::appDir());
    if (!lock.tryLock()) {
        const QString text = QCoreApplication::translate("main", "Программа уже запущена");
        print(stderr, text + QLatin1Char('\n'));
        QMessageBox::information(nullptr, QCoreApplication::translate("main", "Заказ"), text);
        return 1;
    }
    MainWindow window;
    if (window.quitRequested())
        return 0;
    window.show();
    return QApplication::exec();
}
