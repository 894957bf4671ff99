/*
 * Shows a title, a text and one button that starts the application over on this phone. The button
 * hands the state to a free coroutine, which uses nothing of the screen, so the screen may
 * disappear while it runs. The texts are set in refresh(), which runs at construction and again at
 * a language change.
 */
#include "ui/screens/moved_screen.h"

#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/elements.h"
#include "ui/screens/screen_parts.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace kelvora {

namespace {

Q_LOGGING_CATEGORY(movedLog, "kelvora.ui.moved")

const TextPair kTitle { QStringLiteral("Telefon vabastatud"), QStringLiteral("Phone released") };
const TextPair kText { QStringLiteral("See telefon on vabastatud. Logi sisse uues telefonis."),
                       QStringLiteral("This phone is released. Sign in on your new phone.") };
const TextPair kSignIn { QStringLiteral("Logi selles telefonis uuesti sisse"),
                         QStringLiteral("Sign in again on this phone") };

// The pointer is taken by value, so the coroutine keeps its own copy and does not depend on the
// screen that started it. It is used before the first wait and not after.
QCoro::Task<void> startOver(QPointer<AppState> state)
{
    try {
        // The phase is sign-in at once; the refresh after it may fail without harm.
        QCoro::Task<void> starting = state->startOver();
        co_await std::move(starting);
    } catch (const std::exception &failure) {
        qCWarning(movedLog, "the refresh after starting over failed: %s", failure.what());
    }
}

} // namespace

MovedScreen::MovedScreen(AppState &state, QWidget *parent)
    : QWidget(parent)
    , _state(state)
{
    auto *body = new FormBody(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body);

    _title = new ScreenTitle(body);
    body->addWidget(_title);
    _text = new PlainLabel(body);
    body->addWidget(_text);
    // The label is left empty here; refresh() sets it at the end of the constructor.
    _signIn = new BusyButton({}, [this] { QCoro::Task<void> starting = startOver(&_state); }, body);
    _signIn->button()->setObjectName(QStringLiteral("movedSignIn"));
    body->addWidget(_signIn);
    refresh();
}

QWidget *MovedScreen::firstFocus() const
{
    // The focus goes to the inner button, since BusyButton wraps it.
    return _signIn->button();
}

void MovedScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        refresh();
}

void MovedScreen::refresh()
{
    _title->setText(kTitle.in(this));
    _text->setText(kText.in(this));
    _signIn->setLabel(kSignIn.in(this));
}

} // namespace kelvora
