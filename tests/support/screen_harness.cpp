/*
 * Shows one page stack in a window and drives it as a user would. A control key is looked up among
 * visible widgets, then mouse or key events go to the widget found; a missing one fails the test
 * without stopping it. Dialogs are noted as the stack announces them, and while one is open
 * lookups stay inside it.
 */
#include "support/screen_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvora::test {

namespace {

// Returns the first visible match, the root included, since findChildren() searches only below it.
// Hidden widgets with the same key are passed over. A null root counts as no match, so callers
// need no check.
QWidget *visibleChild(QWidget *root, const QString &key)
{
    if (!root)
        return nullptr;
    if (root->objectName() == key && root->isVisible())
        return root;
    for (QWidget *w : root->findChildren<QWidget *>(key)) {
        if (w->isVisible())
            return w;
    }
    return nullptr;
}

// A bound for a screen that never settles, not a wait: settle returns as soon as it holds.
constexpr int kSettleLimitMs = 10000;

} // namespace

ScreenHarness::ScreenHarness()
    : ScreenHarness(Options {})
{ }

ScreenHarness::Options ScreenHarness::Options::of(const PictureVariant &variant, int height)
{
    return { variant.theme->isDark, variant.locale.language() == QLocale::Estonian ? QStringLiteral("et")
                                                                                   : QStringLiteral("en"),
             QSize(variant.width, height) };
}

ScreenHarness::ScreenHarness(Options options)
    : _options(std::move(options))
    , _window(std::make_unique<QWidget>())
    , _stack(new PageStack(_window.get()))
{
    auto *layout = new QVBoxLayout(_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_stack);
    _window->resize(_options.size);
    applyLook();
    // The pointers are guarded, because a dialog may be deleted while its entry stays in the list.
    QObject::connect(_stack, &PageStack::dialogOpened, [this](QDialog *dialog) { _dialogs.emplace_back(dialog); });
    _window->show();
}

// Members go in reverse order of declaration, which would destroy the parts made on first use
// before the window; hence the explicit reset.
ScreenHarness::~ScreenHarness()
{
    // Pages go before the parts they use.
    _window.reset();
    // Objects given to deleteLater() are deleted now, while those parts still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

const Theme &ScreenHarness::theme() const
{
    return _options.dark ? Theme::dark() : Theme::light();
}

const AppLocalizations &ScreenHarness::l10n() const
{
    return lookupAppLocalizations(_options.language);
}

void ScreenHarness::setLanguage(const QString &language)
{
    _options.language = language;
    applyLook();
}

void ScreenHarness::setDark(bool dark)
{
    _options.dark = dark;
    applyLook();
}

void ScreenHarness::applyLook()
{
    _window->setLocale(_options.language == QLatin1String("et") ? QLocale(QLocale::Estonian, QLocale::Estonia)
                                                                : QLocale(QLocale::English, QLocale::UnitedKingdom));
    theme().apply(_window.get());
}

// The fixture is built without database(), web() or clock(): those are separate objects.
AppFixture &ScreenHarness::app()
{
    if (!_app)
        _app = std::make_unique<AppFixture>();
    return *_app;
}

TestAppDatabase &ScreenHarness::database()
{
    if (!_database)
        _database = std::make_unique<TestAppDatabase>();
    return *_database;
}

FakeOfflineApi &ScreenHarness::web()
{
    if (!_web)
        _web = std::make_unique<FakeOfflineApi>();
    return *_web;
}

FakeTimeline &ScreenHarness::clock()
{
    if (!_clock)
        _clock = std::make_unique<FakeTimeline>();
    return *_clock;
}

QWidget *ScreenHarness::find(const QString &key) const
{
    // With a dialog open there is no fallback to the page behind it. Otherwise the top page comes
    // before the window, so a key used in both resolves to the page.
    const std::vector<QDialog *> dialogs = openDialogs();
    if (!dialogs.empty())
        return visibleChild(dialogs.back(), key);
    if (QWidget *found = visibleChild(_stack->top(), key))
        return found;
    return visibleChild(_window.get(), key);
}

namespace {

// A click lands where the control is on the screen: lay out what is pending and scroll every
// enclosing scroll area to it first, so that a control below the fold is not missed.
void reveal(QWidget *control)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QWidget *parent = control->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(parent))
            area->ensureWidgetVisible(control, 0, 0);
    }
    // Lets the scrolling take effect before the click's position is worked out.
    QCoreApplication::processEvents();
}

} // namespace

bool ScreenHarness::click(const QString &key)
{
    QWidget *control = find(key);
    if (!control) {
        ADD_FAILURE() << "no control " << key.toStdString();
        return false;
    }
    reveal(control);
    QTest::mouseClick(control, Qt::LeftButton);
    return true;
}

bool ScreenHarness::type(const QString &key, const QString &text)
{
    QWidget *control = find(key);
    if (!control) {
        ADD_FAILURE() << "no control " << key.toStdString();
        return false;
    }
    // With this focus reason a QLineEdit does not select its text, so the keys add to it instead
    // of replacing it.
    control->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(control, text);
    return true;
}

bool ScreenHarness::press(const QString &key, Qt::Key keyCode, Qt::KeyboardModifiers modifiers)
{
    QWidget *control = find(key);
    if (!control) {
        ADD_FAILURE() << "no control " << key.toStdString();
        return false;
    }
    // The key goes straight to the control; focus is not moved as in type().
    QTest::keyClick(control, keyCode, modifiers);
    return true;
}

std::vector<QDialog *> ScreenHarness::openDialogs() const
{
    std::vector<QDialog *> open;
    for (const QPointer<QDialog> &dialog : _dialogs) {
        if (dialog && dialog->isVisible())
            open.push_back(dialog);
    }
    return open;
}

bool ScreenHarness::answerDialog(const QString &buttonKey)
{
    const std::vector<QDialog *> open = openDialogs();
    if (open.empty()) {
        ADD_FAILURE() << "no open dialog to answer with " << buttonKey.toStdString();
        return false;
    }
    // A widget with this key that is no button is refused like a missing one.
    auto *button = qobject_cast<QAbstractButton *>(visibleChild(open.back(), buttonKey));
    if (!button) {
        ADD_FAILURE() << "the dialog has no button " << buttonKey.toStdString();
        return false;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

bool ScreenHarness::settle(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kSettleLimitMs) {
        // Checked before any events run, so a condition that already holds returns at once.
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        // processEvents() may leave deleteLater() objects alive outside a running event loop, so
        // they are deleted here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The last round may have met the condition just as the time ran out.
    if (done())
        return true;
    ADD_FAILURE() << "the screen did not settle";
    return false;
}

} // namespace kelvora::test
