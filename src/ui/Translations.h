#pragma once

#include <QLocale>
#include <QTranslator>

#include <memory>
#include <vector>

namespace Tolvane {

// Tolvane's own catalogue and Qt's (the file dialog, the message box's buttons) for one locale, installed for
// as long as this object lives. Under the C locale or English nothing is looked up at all: the source texts are
// the English ones, and start-up pays nothing for catalogues it would not use.
class Translations
{
public:
    // `qtFolder` holds Qt's catalogues; tests hand in one of their own.
    explicit Translations(const QLocale& locale, const QString& qtFolder = qtTranslationsFolder());
    ~Translations();
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    // How many catalogues were installed: 0, or 2 where both exist for the locale.
    int installed() const { return int(m_translators.size()); }

    static QString qtTranslationsFolder();

    // Whether a locale reads the source texts as they are.
    static bool readsSourceTexts(const QLocale& locale);

private:
    std::vector<std::unique_ptr<QTranslator>> m_translators;
};

} // namespace Tolvane
