/*
 * Fills the gaps in a set of page constructors, so that the home screen can call any of them
 * without checking. A missing one becomes a constructor for a page that shows just its title,
 * except for the settings, which get their real screen. The title page rereads its text and font
 * whenever the language or the font changes.
 */
#include "ui/screens/home_pages.h"

#include "l10n/app_localizations.h"
#include "ui/elements.h"
#include "ui/screens/settings_screen.h"
#include "ui/theme.h"

#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kBook { QStringLiteral("Praktikapäevik"), QStringLiteral("Record book") };
const TextPair kVoyages { QStringLiteral("Reisid"), QStringLiteral("Voyages") };
const TextPair kChecks { QStringLiteral("Kontrollimiseks märgitud"), QStringLiteral("Marked for checking") };
const TextPair kSignIn { QStringLiteral("Logi sisse"), QStringLiteral("Sign in") };

class PlaceholderPage : public QWidget
{
public:
    explicit PlaceholderPage(TextPair title)
        : _title(std::move(title))
        , _label(new PlainLabel)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->addWidget(_label);
        column->addStretch();
        follow();
    }

protected:
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::LocaleChange || event->type() == QEvent::FontChange)
            follow();
    }

private:
    void follow()
    {
        _label->setText(_title.in(this));
        // The font goes to the label and not to the page, so setting it does not send the page
        // another FontChange.
        _label->setFont(themeOf(this).titleLarge.font(font()));
    }

    TextPair _title;
    PlainLabel *_label;
};

PageConstructor orPlaceholder(const PageConstructor &given, const TextPair &title)
{
    if (given)
        return given;
    // The title is captured by value: the constructor is kept and called long after this function
    // has returned.
    return [title](AppState &) { return placeholderPage(title); };
}

} // namespace

QWidget *placeholderPage(const TextPair &title)
{
    return new PlaceholderPage(title);
}

HomePages HomePages::withDefaults() const
{
    // The result is a new set and this one stays unchanged. Calling it again on the result changes
    // nothing, as happens when makeHomeScreen() passes a filled set to HomeScreen.
    HomePages pages;
    pages.book = orPlaceholder(book, kBook);
    pages.voyages = orPlaceholder(voyages, kVoyages);
    pages.checks = orPlaceholder(checks, kChecks);
    pages.settings = settings ? settings : [](AppState &state) -> QWidget * { return new SettingsScreen(state); };
    pages.signInAgain = orPlaceholder(signInAgain, kSignIn);
    return pages;
}

} // namespace kelvora
