#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace Tolvane {

bool Translations::readsSourceTexts(const QLocale& locale)
{
    if (locale.language() == QLocale::C)
        return true;
    // The first language the user asked for decides: "en" before "de" still means English.
    const QStringList languages = locale.uiLanguages();
    return languages.isEmpty() || languages.first() == u"en" || languages.first().startsWith(u"en-");
}

QString Translations::qtTranslationsFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

Translations::Translations(const QLocale& locale, const QString& qtFolder)
{
    if (readsSourceTexts(locale))
        return;
    // Ours are built into the program (qt_add_translations); Qt's lie where Qt was installed.
    const std::pair<const char*, QString> catalogues[] = {
        {"tolvane", QStringLiteral(":/i18n")},
        {"qtbase", qtFolder},
    };
    for (const auto& [name, folder] : catalogues) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(locale, QString::fromLatin1(name), QStringLiteral("_"), folder)
            && QCoreApplication::installTranslator(translator.get()))
            m_translators.push_back(std::move(translator));
    }
}

Translations::~Translations()
{
    for (const auto& translator : m_translators)
        QCoreApplication::removeTranslator(translator.get());
}

} // namespace Tolvane
