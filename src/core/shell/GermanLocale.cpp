#include "shell/GermanLocale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The variables Qt reads the system locale from.
constexpr const char *localeVariables[] = {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LC_MONETARY",
                                           "LC_MESSAGES", "LC_MEASUREMENT", "LANG", "LANGUAGE"};

}

void GermanLocale::use()
{
    // Qt reads the system locale from the environment once, when it is first
    // asked for (setting the default asks too); the user's values come back
    // before anything is started.
    std::optional<std::string> saved[std::size(localeVariables)];
    for (size_t i = 0; i < std::size(localeVariables); ++i) {
        if (const char *value = std::getenv(localeVariables[i]))
            saved[i] = value;
        unsetenv(localeVariables[i]);
    }
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    setenv("LANGUAGE", "de_DE:de", 1);
    (void)QLocale::system();
    for (size_t i = 0; i < std::size(localeVariables); ++i) {
        if (saved[i])
            setenv(localeVariables[i], saved[i]->c_str(), 1);
        else
            unsetenv(localeVariables[i]);
    }
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void GermanLocale::installQtTranslations()
{
    // Lives as long as the application.
    auto *texts = new QTranslator(QCoreApplication::instance());
    if (texts->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(texts);
    else
        delete texts;
}
