/*
 * Offers the two languages and hands the chosen code to AppState, which stores it in a coroutine.
 * choose() does not wait for the result: a failure is logged and shown in the error line under the
 * buttons.
 */
#include "ui/screens/language_screen.h"

#include "app/app_state.h"
#include "l10n/shared_texts.h"
#include "ui/elements.h"
#include "ui/screens/screen_parts.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace kelvora {

namespace {

Q_LOGGING_CATEGORY(languageLog, "kelvora.ui.language")

// Each heading stands in its own language, whatever language is in force.
const QString kEnglishHeading = QStringLiteral("Choose the language");
const QString kEstonianHeading = QStringLiteral("Vali keel");
const QString kEnglish = QStringLiteral("English");
const QString kEstonian = QStringLiteral("Eesti");
constexpr int kLogoWidth = 220;

ScreenTitle *heading(const QString &text, QLocale::Language language, QWidget *parent)
{
    auto *title = new ScreenTitle(parent);
    title->setText(text);
    title->setAlignment(Qt::AlignHCenter);
    // A locale set on the title itself is not replaced when the parent's locale changes.
    title->setLocale(QLocale(language));
    title->setContentsMargins(0, 0, 0, 4);
    return title;
}

// The parameters are taken by value because the coroutine goes on after choose() has returned. The
// QPointer to the error line becomes null if the screen is destroyed during the wait, hence the
// test before showing the message.
QCoro::Task<void> storeLanguage(QPointer<AppState> state, std::string code, QPointer<ErrorText> error)
{
    try {
        QCoro::Task<void> setting = state->setLanguage(std::move(code));
        co_await std::move(setting);
    } catch (const std::exception &failure) {
        qCWarning(languageLog, "the language was not stored: %s", failure.what());
        if (error)
            error->showError(texts::notSaved.in(error));
    }
}

} // namespace

LanguageScreen::LanguageScreen(AppState &state, QWidget *parent)
    : QWidget(parent)
    , _state(state)
{
    auto *body = new FormBody(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body);

    body->addWidget(new BrandLogo(kLogoWidth, body));
    body->addWidget(heading(kEnglishHeading, QLocale::English, body));
    body->addWidget(heading(kEstonianHeading, QLocale::Estonian, body));
    auto *english = new BusyButton(kEnglish, [this] { choose("en"); }, body);
    auto *estonian = new BusyButton(kEstonian, [this] { choose("et"); }, body);
    _english = english->button();
    _estonian = estonian->button();
    body->addWidget(english);
    body->addWidget(estonian);
    _error = new ErrorText(QString(), body);
    _error->hide();
    body->addWidget(_error);
}

QWidget *LanguageScreen::firstFocus() const
{
    return _english;
}

void LanguageScreen::choose(const char *code)
{
    // Clears the message of an earlier failed try before the next one starts.
    _error->showError({});
    // A QCoro task starts at once and runs on after its Task object is gone, so dropping it here
    // does not cancel the storing.
    QCoro::Task<void> storing = storeLanguage(&_state, code, _error);
}

} // namespace kelvora
