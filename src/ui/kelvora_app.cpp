/*
 * Chooses the window's first page from the root and keeps the pages stacked above it in step with
 * the phase. A change signal from the root runs follow, which either adopts a new state object or
 * hands the phase to handlePhase, and then calls showFirstPage. That last step builds a page only
 * when the page's name differs from the one shown, so repeated signals in one phase leave the page
 * and its input alone.
 */
#include "ui/kelvora_app.h"

#include "app/app_root.h"
#include "ui/elements.h"
#include "ui/page_stack.h"
#include "ui/screens/key_lost_screen.h"
#include "ui/screens/language_screen.h"
#include "ui/screens/lock_screen.h"
#include "ui/screens/moved_screen.h"
#include "ui/screens/set_pin_screen.h"
#include "ui/screens/sign_in_screen.h"
#include "ui/screens/startup_error_screen.h"

#include <QVBoxLayout>

namespace kelvora {

namespace {

const QString kWaiting = QStringLiteral("waiting");
const QString kKeyLost = QStringLiteral("keyLost");
const QString kStartupError = QStringLiteral("startupError");

QString nameOf(Phase phase)
{
    const std::string_view name = phaseName(phase);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

QLocale localeOf(bool estonian)
{
    return estonian ? QLocale(QLocale::Estonian, QLocale::Estonia) : QLocale(QLocale::English, QLocale::UnitedKingdom);
}

QWidget *waitingPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addStretch();
    layout->addWidget(new Spinner(page), 0, Qt::AlignCenter);
    layout->addStretch();
    return page;
}

// The lock screen over an open test. It never closes by going back: the application does.
class LockPage : public QWidget, public PageFocus, public BackHandler
{
public:
    LockPage(AppState &state, std::function<void()> quit)
        : _screen(new LockScreen(state, this))
        , _quit(std::move(quit))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(_screen);
    }

    QWidget *firstFocus() const override { return _screen->firstFocus(); }

    void backRequested() override
    {
        if (_quit)
            _quit();
    }

private:
    LockScreen *_screen;
    std::function<void()> _quit;
};

} // namespace

KelvoraApp::KelvoraApp(AppRoot &root, Options options, QWidget *parent)
    : QMainWindow(parent)
    , _root(root)
    , _options(std::move(options))
    , _stack(new PageStack(this))
{
    setWindowTitle(QStringLiteral("Kelvora"));
    _options.theme->apply(this);
    setCentralWidget(_stack);
    connect(&root, &AppRoot::changed, this, &KelvoraApp::follow);
    // Without this call the window would stay empty until the root's next signal.
    follow();
}

KelvoraApp::~KelvoraApp()
{
    // The QObject base would drop the connection only after this class's members are gone. Cutting
    // it here keeps follow off a half-destroyed window; it also means the root must outlive the
    // window.
    disconnect(&_root, nullptr, this, nullptr);
}

void KelvoraApp::follow()
{
    AppState *state = _root.kind() == RootKind::application ? _root.state() : nullptr;
    // A new state object only has its phase recorded; handlePhase runs for later changes within
    // the same object.
    if (state != _state) {
        _state = state;
        _lastPhase = state ? state->phase() : Phase::loading;
        _lockPage = nullptr;
    } else if (state) {
        handlePhase(state->phase());
    }
    showFirstPage();
}

void KelvoraApp::handlePhase(Phase phase)
{
    if (phase == _lastPhase)
        return;
    _lastPhase = phase;
    // A dialog belongs to a page that is about to close or to be covered; it ends as "no".
    _stack->closeDialogs();
    // Unlocking removes whatever lies above the lock page and then the lock page, which uncovers
    // the test below. The contains check guarantees that the loop meets the page it looks for.
    if (phase == Phase::home && _lockPage && _stack->contains(_lockPage)) {
        while (_stack->top() != _lockPage)
            _stack->pop();
        _stack->pop();
    }
    _lockPage = nullptr;
    // Phases such as home and setPin leave the pages above the first one in place.
    if (phase != Phase::locked && phase != Phase::signIn && phase != Phase::language && phase != Phase::moved)
        return;
    // Pops down to the first page, except that a lock stops at a test. With home, test and a
    // detail page stacked, locked pops the detail page and pushes the lock page over the test;
    // signIn pops both.
    while (_stack->depth() > 1) {
        if (phase == Phase::locked && _stack->topName() == page_name::test) {
            auto *lock = new LockPage(*_state, _options.quit);
            _stack->push(lock, page_name::lock);
            _lockPage = lock;
            return;
        }
        _stack->pop();
    }
}

void KelvoraApp::showFirstPage()
{
    QString name;
    if (!_root.started())
        name = kWaiting;
    else if (_root.kind() == RootKind::keyLost)
        name = kKeyLost;
    else if (_root.kind() == RootKind::startupError)
        name = kStartupError;
    else
        name = _state ? nameOf(_state->phase()) : kWaiting;
    // Loading shares the waiting page's name, so going from not started to loading does not
    // rebuild the page.
    if (name == nameOf(Phase::loading))
        name = kWaiting;
    // The application's screens speak the stored language; the failure roots the system's.
    setLocale(localeOf(_state ? _state->locale() == "et" : QLocale::system().language() == QLocale::Estonian));
    // The locale is set before this return, so a language change reaches the window even when the
    // page stays.
    if (name == _firstPage)
        return;
    _firstPage = name;
    _stack->closeDialogs();
    _stack->setFirstPage(makeFirstPage(name), name);
}

QWidget *KelvoraApp::makeFirstPage(const QString &name)
{
    if (name == kKeyLost)
        return new KeyLostScreen;
    if (name == kStartupError)
        return new StartupErrorScreen(_root);
    if (!_state)
        return waitingPage();
    switch (_state->phase()) {
    case Phase::loading:
        return waitingPage();
    case Phase::language:
        return new LanguageScreen(*_state);
    case Phase::signIn:
        return new SignInScreen(*_state, false);
    case Phase::setPin:
        return new SetPinScreen(*_state);
    case Phase::locked:
        return new LockScreen(*_state);
    case Phase::home:
        return _options.home ? _options.home(*_state) : waitingPage();
    case Phase::moved:
        return new MovedScreen(*_state);
    }
    return waitingPage();
}

} // namespace kelvora
