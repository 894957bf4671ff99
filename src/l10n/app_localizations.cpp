#include "l10n/app_localizations.h"

#include <QWidget>

namespace kelvora {

namespace {

const AppLocalizationsEn kEnglish;
const AppLocalizationsEt kEstonian;

// The language subtag, mapped through Qt's table of two-letter codes and the deprecated ones
// it still knows. Three-letter codes ("est", "eng") are other languages here. The whole tag is
// not handed to QLocale: it would guess a language from the country ("xx_EE" would become
// Estonian).
QLocale::Language languageOf(QStringView localeName)
{
    qsizetype end = 0;
    while (end < localeName.size() && localeName[end] != u'_' && localeName[end] != u'-' && localeName[end] != u'.'
           && localeName[end] != u'@')
        ++end;
    const QStringView code = localeName.first(end);
    if (code.isEmpty())
        return QLocale::AnyLanguage;
    return QLocale::codeToLanguage(code.toString().toLower(), QLocale::ISO639Part1 | QLocale::LegacyLanguageCode);
}

const AppLocalizations *find(QStringView localeName)
{
    switch (languageOf(localeName)) {
    case QLocale::English:
        return &kEnglish;
    case QLocale::Estonian:
        return &kEstonian;
    default:
        return nullptr;
    }
}

} // namespace

const AppLocalizations &AppLocalizations::of(const QWidget *widget)
{
    const QLocale locale = widget ? widget->locale() : QLocale();
    return locale.language() == QLocale::Estonian ? static_cast<const AppLocalizations &>(kEstonian) : kEnglish;
}

const AppLocalizations &lookupAppLocalizations(QStringView localeName)
{
    if (const AppLocalizations *found = find(localeName))
        return *found;
    throw UnsupportedLocaleError("AppLocalizations.delegate failed to load unsupported locale \""
                                 + localeName.toString().toStdString() + "\"");
}

const AppLocalizations &lookupAppLocalizations(const QLocale &locale)
{
    return lookupAppLocalizations(locale.name());
}

bool isSupportedLocale(QStringView localeName)
{
    return find(localeName) != nullptr;
}

} // namespace kelvora
