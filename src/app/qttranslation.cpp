#include "app/qttranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace zakaz
{

namespace
{

// Qt's Russian file keeps "OK" in Latin letters; a Russian desktop writes it in Cyrillic.
class RussianQtTranslator : public QTranslator
{
public:
    using QTranslator::QTranslator;
    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override
    {
        if (qstrcmp(sourceText, "OK") == 0 && qstrcmp(context, "QPlatformTheme") == 0)
            return QStringLiteral("ОК");
        return QTranslator::translate(context, sourceText, disambiguation, n);
    }
};

} // namespace

QTranslator *installQtTranslation(QCoreApplication &app)
{
    // The program speaks Russian whatever the desktop's language is, so Qt's texts do too.
    auto *translator = new RussianQtTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ru"), QLibraryInfo::location(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace zakaz
