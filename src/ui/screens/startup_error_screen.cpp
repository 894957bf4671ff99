/*
 * Tells the user that the app's data cannot be opened and offers a retry. The screen keeps no
 * state of its own about the error: a press starts AppRoot::retry, AppRoot announces progress
 * through its changed signal, and refresh then reads the error type and the busy flag from it
 * again. The same refresh runs when the language changes, so it must stay cheap to repeat.
 */
#include "ui/screens/startup_error_screen.h"

#include "app/app_root.h"
#include "l10n/app_localizations.h"
#include "ui/elements.h"
#include "ui/screens/screen_parts.h"
#include "ui/theme.h"

#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace kelvora {

namespace {

const TextPair kText {
    QStringLiteral("Rakenduse andmeid ei saa praegu avada. Proovi uuesti või käivita rakendus uuesti."),
    QStringLiteral("The app's data cannot be opened right now. Try again or restart the app."),
};
const TextPair kErrorLine { QStringLiteral("Viga: "), QStringLiteral("Error: ") };
const TextPair kTryAgain { QStringLiteral("Proovi uuesti"), QStringLiteral("Try again") };

// Takes the QPointer by value, so the coroutine frame holds its own copy after the button's
// callback has returned.
QCoro::Task<void> retry(QPointer<AppRoot> root)
{
    // AppRoot::retry catches the failure of the build itself.
    QCoro::Task<void> retrying = root->retry();
    co_await std::move(retrying);
}

} // namespace

StartupErrorScreen::StartupErrorScreen(AppRoot &root, QWidget *parent)
    : QWidget(parent)
    , _root(root)
{
    auto *body = new FormBody(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(body);
    auto *title = new ScreenTitle(body);
    title->setText(QStringLiteral("Kelvora"));
    body->addWidget(title);
    _text = new PlainLabel(body);
    body->addWidget(_text);
    _errorLine = new PlainLabel(body);
    _errorLine->setFont(themeOf(this).bodySmall.font(_errorLine->font()));
    _errorLine->setContentsMargins(0, 8, 0, 0);
    body->addWidget(_errorLine);
    // The task object is dropped at once, yet the work goes on: a QCoro task starts when called
    // and runs on without its handle.
    _retry = new BusyButton({}, [this] { QCoro::Task<void> retrying = retry(&_root); }, body);
    body->addWidget(_retry);
    connect(&root, &AppRoot::changed, this, &StartupErrorScreen::refresh);
    // The labels and the button were built without text, and this call fills them.
    refresh();
}

QWidget *StartupErrorScreen::firstFocus() const
{
    return _retry->button();
}

void StartupErrorScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        refresh();
}

void StartupErrorScreen::refresh()
{
    _text->setText(kText.in(this));
    _retry->setLabel(kTryAgain.in(this));
    _errorLine->setText(kErrorLine.in(this) + _root.errorType());
    _retry->setBusy(_root.busy());
}

} // namespace kelvora
