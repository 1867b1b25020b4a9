#pragma once

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTranslator>

namespace zakaz
{

// The options of `zakaz`: --help and --version, answered in Russian on the
// console. Nothing else is accepted; Qt's own options (-platform, -style...)
// are taken off by QApplication before the second parse.
class CommandLine
{
    Q_DECLARE_TR_FUNCTIONS(CommandLine)

public:
    enum Request { Run, ShowHelp, ShowVersion, Error };

    CommandLine();

    // Needs no application object, so main can answer --help and --version
    // before it opens a window (and without a display). Returns Error with
    // errorText() on an unknown option or any positional argument; an error
    // text is in Russian only while a CommandLineTranslator is installed.
    Request parse(const QStringList &arguments);

    // These need the application object (program name, version, directories).
    QString helpText() const;
    QString versionText() const;
    QString errorText() const { return m_error; }

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
    QString m_error;
};

// Gives QCommandLineParser's own texts ("Usage:", "Options:", its error
// messages) in Russian: they are answered before Qt's translation is loaded.
class CommandLineTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
};

// Turns main's argv into the list QCoreApplication::arguments() would give.
QStringList argumentList(int argc, char *argv[]);

} // namespace zakaz
