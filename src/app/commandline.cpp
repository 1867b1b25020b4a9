/*
 * Parses the program's command line, which accepts only -h/--help and -v/--version, and builds the
 * Russian help and version texts. parse() turns the arguments into a Request and keeps an error
 * message for the caller. helpText adds where the program's files live and which location is in
 * use now. CommandLineTranslator supplies Russian for QCommandLineParser's own built-in strings,
 * and argumentList turns argv into a QStringList.
 */
#include "app/commandline.h"

#include "data/appdir.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>

namespace zakaz
{

CommandLine::CommandLine()
    : m_help({QStringLiteral("h"), QStringLiteral("help")}, tr("Показать эту справку и выйти.")),
      m_version({QStringLiteral("v"), QStringLiteral("version")}, tr("Показать версию программы и выйти."))
{
    m_parser.setApplicationDescription(tr("Заказы оптовому поставщику: каталог товаров, заказы, печать заказа в "
                                          "XLSX и отправка заказа поставщику."));
    m_parser.addOption(m_help);
    m_parser.addOption(m_version);
}

CommandLine::Request CommandLine::parse(const QStringList &arguments)
{
    // Cleared first so m_error describes only this call.
    m_error.clear();
    // parse() rather than process(), so the parser never prints or exits on its own and the caller
    // decides what to show.
    const bool parsed = m_parser.parse(arguments);
    // --help and --version win over anything else on the line, as the user
    // asked for an answer, not for the program.
    if (m_parser.isSet(m_help))
        return ShowHelp;
    if (m_parser.isSet(m_version))
        return ShowVersion;
    // Reached only without --help or --version, so a bad option is reported only when no answer
    // was asked for.
    if (!parsed) {
        m_error = m_parser.errorText();
        return Error;
    }
    // Names the first extra argument; any positional argument is an error.
    if (!m_parser.positionalArguments().isEmpty()) {
        m_error = tr("Лишний аргумент «%1»: программа не принимает аргументов.")
                      .arg(m_parser.positionalArguments().constFirst());
        return Error;
    }
    return Run;
}

QString CommandLine::helpText() const
{
    // The per-user data location, shown as the last fallback in the text below.
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QString text = m_parser.helpText();
    text += QLatin1Char('\n');
    text += tr("Файлы программы (config.ini, базы данных db.sqlite и dbuser.sqlite, фотографии товаров, каталог "
               "tmp) хранятся:\n"
               "  - в каталоге из переменной окружения ZAKAZ_HOME, если она задана;\n"
               "  - иначе в каталоге программы, если это отдельная папка, в которую можно писать;\n"
               "  - иначе в личном каталоге пользователя %1 (создаётся при первом запуске).\n")
                .arg(QDir::toNativeSeparators(userData));
    // The directory actually in use, as resolved at this moment.
    text += tr("Сейчас: %1\n").arg(QDir::toNativeSeparators(currentAppDir().path));
    return text;
}

QString CommandLine::versionText() const
{
    // ZAKAZ_VERSION must expand to a string literal, since QStringLiteral accepts nothing else.
    return tr("Заказ (zakaz), версия %1\n").arg(QStringLiteral(ZAKAZ_VERSION));
}

QString CommandLineTranslator::translate(const char *context, const char *sourceText, const char *disambiguation,
                                         int n) const
{
    Q_UNUSED(disambiguation)
    Q_UNUSED(n)
    if (qstrcmp(context, "QCommandLineParser") != 0)
        return QString();
    // Built once on first use; the keys must match the parser's English source strings exactly,
    // and value() gives an empty string for any not listed.
    static const QHash<QByteArray, QString> russian = {
        {"Usage: %1", QStringLiteral("Использование: %1")},
        {"[options]", QStringLiteral("[параметры]")},
        {"Options:", QStringLiteral("Параметры:")},
        {"Arguments:", QStringLiteral("Аргументы:")},
        {"Displays help on commandline options.", QStringLiteral("Показать эту справку и выйти.")},
        {"Displays help including Qt specific options.", QStringLiteral("Показать справку с параметрами Qt.")},
        {"Displays version information.", QStringLiteral("Показать версию программы и выйти.")},
        {"Unknown option '%1'.", QStringLiteral("Неизвестный параметр «%1».")},
        {"Unknown options: %1.", QStringLiteral("Неизвестные параметры: %1.")},
        {"Missing value after '%1'.", QStringLiteral("Нет значения после «%1».")},
        {"Unexpected value after '%1'.", QStringLiteral("Лишнее значение после «%1».")},
    };
    return russian.value(QByteArray(sourceText));
}

QStringList argumentList(int argc, char *argv[])
{
    QStringList list;
    // Decodes each argument with the local 8-bit encoding, the one the system uses to pass them.
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

} // namespace zakaz
