/*
 * Checks how a locale leads to the Estonian or the English texts, and what happens for other
 * languages. The direct lookup refuses an unsupported locale with an exception, while the lookup
 * through a widget falls back to English.
 */
#include "l10n/app_localizations.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

// Each row is tried on both functions, so isSupportedLocale() and the lookup cannot drift apart.
// "et_FI" gives "et" in spite of its country, "ET" passes in capitals, and "est" fails although it
// also means Estonian.
TEST(LookupAppLocalizations, ChoosesByTheLanguageCodeAlone)
{
    struct Case
    {
        const char *locale;
        const char *expected; // null: unsupported
    };
    const Case cases[] = {
        { "et", "et" },       { "et_EE", "et" }, { "et_FI", "et" },      { "et-US", "et" },    { "ET", "et" },
        { "en", "en" },       { "en_GB", "en" }, { "en-Latn-US", "en" }, { "xx_EE", nullptr }, // the country never
                                                                                               // stands in for the
                                                                                               // language
        { "iw", nullptr }, // deprecated Hebrew, mapped and still not supported
        { "fi_FI", nullptr }, { "", nullptr },   { "C", nullptr },
        // Only the two-letter codes name the two languages.
        { "est", nullptr },   { "est_EE", nullptr }, { "eng", nullptr }, { "eng-GB", nullptr }, { "EST", nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        const QString locale = QString::fromUtf8(c.locale);
        EXPECT_EQ(isSupportedLocale(locale), c.expected != nullptr);
        if (c.expected)
            EXPECT_EQ(lookupAppLocalizations(locale).localeName(), QString::fromUtf8(c.expected));
        else
            EXPECT_THROW(lookupAppLocalizations(locale), UnsupportedLocaleError);
    }
}

TEST(LookupAppLocalizations, NamesTheUnsupportedLocaleInItsMessage)
{
    try {
        lookupAppLocalizations(QStringLiteral("de_DE"));
        // Reached only when the lookup returns without throwing.
        FAIL() << "no error";
    } catch (const UnsupportedLocaleError &error) {
        EXPECT_STREQ(error.what(), "AppLocalizations.delegate failed to load unsupported locale \"de_DE\"");
    }
    // Comparing addresses shows that lookups share one object for each language instead of making
    // a new one.
    EXPECT_EQ(&lookupAppLocalizations(QLocale(QLocale::Estonian, QLocale::Finland)),
              &lookupAppLocalizations(QStringLiteral("et")));
    // The cast gives null if the object is of another class.
    EXPECT_TRUE(dynamic_cast<const AppLocalizationsEt *>(&lookupAppLocalizations(QStringLiteral("et"))));
    EXPECT_TRUE(dynamic_cast<const AppLocalizationsEn *>(&lookupAppLocalizations(QStringLiteral("en"))));
}

TEST(AppLocalizations, FollowsTheWindowLocaleAndPicksTheTextOfAPair)
{
    const TextPair pair { QStringLiteral("Parool"), QStringLiteral("Password") };
    QWidget window;
    // The child sets no locale of its own, so it takes over each change made on the window.
    auto *child = new QWidget(&window);

    window.setLocale(QLocale(QLocale::Estonian, QLocale::Estonia));
    EXPECT_TRUE(AppLocalizations::of(child).isEstonian());
    EXPECT_EQ(pair.in(child), QStringLiteral("Parool"));

    window.setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(pair.in(child), QStringLiteral("Password"));
    // Any other language shows the English texts: a screen is never without them.
    window.setLocale(QLocale(QLocale::German, QLocale::Germany));
    // The plain lookup throws for German, but a widget with a German locale still gets a text.
    EXPECT_EQ(pair.in(child), QStringLiteral("Password"));

    // Here the code chooses the text directly, with no widget or locale involved.
    EXPECT_EQ(pair.inLanguage(u"et"), QStringLiteral("Parool"));
    EXPECT_EQ(pair.inLanguage(u"en"), QStringLiteral("Password"));
}

} // namespace
} // namespace kelvora
