/*
 * Keeps a stack of pages in step with the state that AppRoot reports. The constructor builds every
 * page up front, subscribes to the root's changed signal and calls refresh once; after that
 * refresh alone picks the page. It asks in a fixed order: whether the root has started, then its
 * kind, and only for the application kind the phase. The retry button goes back to the root
 * through a guarded pointer.
 */
#include "ui/startup_root.h"

#include "app/app_root.h"
#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/elements.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include <QCoro/QCoroTask>

namespace kelvora {

namespace {

const TextPair keyLostTitle { QStringLiteral("Äpi andmeid ei saa avada"), QStringLiteral("The app's data cannot be opened") };
const TextPair keyLostText {
    QStringLiteral("Seadme andmeid kaitsev võti on kadunud. Andmed jäävad seadmesse; ära kustuta äppi. Võta ühendust "
                   "oma kooliga."),
    QStringLiteral("The key that protects the data on this device is gone. The data stays on the device; do not "
                   "delete the app. Contact your school."),
};
const TextPair errorText {
    QStringLiteral("Rakenduse andmeid ei saa praegu avada. Proovi uuesti või käivita rakendus uuesti."),
    QStringLiteral("The app's data cannot be opened right now. Try again or restart the app."),
};
const TextPair errorLine { QStringLiteral("Viga: "), QStringLiteral("Error: ") };
const TextPair tryAgain { QStringLiteral("Proovi uuesti"), QStringLiteral("Try again") };

// A free coroutine that takes the pointer by value keeps it in its own frame, whereas the captures
// of a coroutine lambda would go away with the lambda. If the root is already destroyed, the
// pointer is null and nothing happens.
QCoro::Task<void> retryQuietly(QPointer<AppRoot> root)
{
    if (!root)
        co_return;
    QCoro::Task<void> retrying = root->retry();
    co_await std::move(retrying);
}

} // namespace

StartupRoot::StartupRoot(AppRoot &root, QWidget *parent)
    : QWidget(parent)
    , _root(root)
    , _pages(new QStackedWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_pages);

    _waiting = new QWidget(_pages);
    _waiting->setObjectName(QStringLiteral("waiting"));
    auto *waitingLayout = new QVBoxLayout(_waiting);
    waitingLayout->addStretch();
    waitingLayout->addWidget(new Spinner(_waiting), 0, Qt::AlignCenter);
    waitingLayout->addStretch();
    _pages->addWidget(_waiting);

    _keyLost = textPage(QStringLiteral("keyLost"), keyLostTitle.in(this), keyLostText.in(this));

    _error = textPage(QStringLiteral("startupError"), QStringLiteral("Kelvora"), errorText.in(this));
    // The cast holds because textPage creates a FormBody and returns it as a QWidget; a change of
    // type there must be made here too.
    auto *errorBody = static_cast<FormBody *>(_error);
    _errorLine = new PlainLabel(errorBody);
    errorBody->addWidget(_errorLine);
    QPointer<AppRoot> rootPointer(&root);
    _retry = new BusyButton(tryAgain.in(this), [rootPointer] { retryQuietly(rootPointer); }, errorBody);
    _retry->button()->setObjectName(QStringLiteral("startupRetry"));
    errorBody->addWidget(_retry);

    // One page serves all phases: refresh gives it the phase's name and text before showing it.
    _phasePage = new QWidget(_pages);
    auto *phaseLayout = new QVBoxLayout(_phasePage);
    _phaseLabel = new PlainLabel(_phasePage);
    _phaseLabel->setAlignment(Qt::AlignCenter);
    phaseLayout->addWidget(_phaseLabel);
    _pages->addWidget(_phasePage);

    connect(&root, &AppRoot::changed, this, &StartupRoot::refresh);
    // Has to stay last, because refresh uses the page pointers and they hold no value until the
    // lines above set them.
    refresh();
}

QWidget *StartupRoot::textPage(const QString &name, const QString &title, const QString &text)
{
    auto *body = new FormBody(_pages);
    body->setObjectName(name);
    auto *heading = new PlainLabel(title, body);
    QFont font = heading->font();
    // Scales the inherited size, so a 10 pt font gives a 14 pt heading.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    heading->setFont(font);
    heading->setAccessibleName(title);
    body->addWidget(heading);
    body->addWidget(new PlainLabel(text, body));
    _pages->addWidget(body);
    return body;
}

// The object names are the pages' identity, so renaming a page changes this result. During the
// loading phase the answer is "waiting", since refresh shows that page then.
QString StartupRoot::pageName() const
{
    const QWidget *page = _pages->currentWidget();
    return page == _phasePage ? _phasePage->objectName() : page->objectName();
}

void StartupRoot::refresh()
{
    if (!_root.started()) {
        _pages->setCurrentWidget(_waiting);
        return;
    }
    // Only the application kind goes on to the phase below; the other two return with their page
    // set.
    switch (_root.kind()) {
    case RootKind::keyLost:
        _pages->setCurrentWidget(_keyLost);
        return;
    case RootKind::startupError:
        _errorLine->setText(errorLine.in(this) + _root.errorType());
        _retry->setBusy(_root.busy());
        _pages->setCurrentWidget(_error);
        return;
    case RootKind::application:
        break;
    }
    // A root without a state yet counts as loading, which keeps the waiting page up.
    const Phase phase = _root.state() ? _root.state()->phase() : Phase::loading;
    if (phase == Phase::loading) {
        _pages->setCurrentWidget(_waiting);
        return;
    }
    // The length is passed along, so the name need not end in a zero byte.
    const QString name = QString::fromUtf8(phaseName(phase).data(), qsizetype(phaseName(phase).size()));
    _phasePage->setObjectName(name);
    _phaseLabel->setText(name);
    _pages->setCurrentWidget(_phasePage);
}

} // namespace kelvora
