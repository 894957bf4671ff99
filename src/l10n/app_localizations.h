#pragma once

// The application's own localisation: it only says which of the two languages is in force.
// Every screen writes its texts in both languages and picks one with TextPair.

#include <QLocale>
#include <QString>
#include <QStringView>

#include <stdexcept>

class QWidget;

namespace kelvora {

class AppLocalizations
{
public:
    virtual ~AppLocalizations() = default;
    AppLocalizations(const AppLocalizations &) = delete;
    AppLocalizations &operator=(const AppLocalizations &) = delete;

    // "en" or "et".
    QString localeName() const { return _localeName; }
    bool isEstonian() const { return _localeName == QLatin1String("et"); }

    // The localisation in force for a widget: its locale (inherited from the window) decides.
    // Estonian for an Estonian locale, English for every other, so that a screen never lacks texts.
    static const AppLocalizations &of(const QWidget *widget);

protected:
    explicit AppLocalizations(QString localeName)
        : _localeName(std::move(localeName))
    { }

private:
    QString _localeName;
};

class AppLocalizationsEn final : public AppLocalizations
{
public:
    AppLocalizationsEn()
        : AppLocalizations(QStringLiteral("en"))
    { }
};

class AppLocalizationsEt final : public AppLocalizations
{
public:
    AppLocalizationsEt()
        : AppLocalizations(QStringLiteral("et"))
    { }
};

class UnsupportedLocaleError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// By the two-letter language code alone (country and script are ignored, deprecated codes such as "iw"
// are mapped to their current form first). "en" and "et" are supported; any other language
// throws UnsupportedLocaleError naming the locale as given.
const AppLocalizations &lookupAppLocalizations(QStringView localeName);
const AppLocalizations &lookupAppLocalizations(const QLocale &locale);

// Whether the localisation can be loaded for the locale (what the window offers).
bool isSupportedLocale(QStringView localeName);

// The two texts of one thing a screen shows, Estonian first.
struct TextPair
{
    QString et;
    QString en;

    QString in(const AppLocalizations &l10n) const { return l10n.isEstonian() ? et : en; }
    QString in(const QWidget *widget) const { return in(AppLocalizations::of(widget)); }
    // For code that has only a language code at hand (AppState's locale): "et" is Estonian.
    QString inLanguage(QStringView languageCode) const { return languageCode == QLatin1String("et") ? et : en; }

    bool operator==(const TextPair &) const = default;
};

} // namespace kelvora
