/*
 * Keeps a screen's copy of the entry log current. A change of the application state starts a
 * reload, which takes a number, reads the log and waits for the host's own loading. If it is still
 * the newest and the host is still shown, it installs the entries, runs what the host loaded and
 * calls the update callback, in that order; otherwise its data is dropped.
 */
#include "ui/log_watch.h"

#include "app/app_state.h"
#include "app/services.h"
#include "ui/page_stack.h"
#include "l10n/app_localizations.h"

namespace kelvora {

namespace {

const TextPair updateNeeded = { .et = QStringLiteral("Uuenda äppi. Saatmine töötab, uued kanded vajavad uut versiooni."),
                                .en = QStringLiteral("Update the app. Sending works, new entries need the new version.") };
const TextPair waiting = { .et = QStringLiteral("selles seadmes – ootab saatmist"),
                           .en = QStringLiteral("on this device – waiting") };
const TextPair checking = { .et = QStringLiteral("selles seadmes – kontrollimisel"),
                            .en = QStringLiteral("on this device – check") };
const TextPair pending = { .et = QStringLiteral("selles seadmes – ootel"), .en = QStringLiteral("on this device – pending") };
const TextPair sent = { .et = QStringLiteral("selles seadmes – saadetud"), .en = QStringLiteral("on this device – sent") };

} // namespace

LogWatch::LogWatch(AppState &app, QWidget *host, Updated updated, LoadMore loadMore)
    : _app(app)
    , _host(host)
    , _updated(std::move(updated))
    , _loadMore(std::move(loadMore))
{ }

LogWatch::~LogWatch()
{
    dispose();
}

void LogWatch::start()
{
    if (_disposed || _listening)
        return;
    _listening = connect(&_app, &AppState::changed, this, &LogWatch::_reloadInBackground);
    _reloadInBackground();
}

void LogWatch::dispose()
{
    // Reloads already waiting are not cancelled; this flag makes _hostShown refuse them when they
    // resume.
    _disposed = true;
    disconnect(_listening);
}

void LogWatch::_reloadInBackground()
{
    QCoro::Task<void> reloading = reloadLog();
    // Runs on by itself; it ends in its own catch.
}

bool LogWatch::_hostShown() const
{
    if (_disposed || !_host)
        return false;
    const PageStack *stack = PageStack::of(_host);
    // A host outside any page stack counts as shown.
    return !stack || stack->pageOf(_host);
}

QCoro::Task<void> LogWatch::reloadLog()
{
    QPointer<LogWatch> self(this);
    const int reload = ++_reloads;
    try {
        std::vector<StoredEntry> read = _app.services().log->all();
        Apply apply;
        if (_loadMore) {
            QCoro::Task<Apply> loading = _loadMore();
            apply = co_await std::move(loading);
        }
        // The watch may be destroyed during the wait, so self is tested before any member is read.
        // If reload 4 is waiting when a signal starts reload 5, it finds _reloads at 5 and leaves.
        if (!self || !_hostShown() || _reloads != reload)
            co_return;
        // Nothing is awaited from here on, so the host never draws new entries beside its old
        // data.
        _entries = std::move(read);
        if (apply)
            apply();
        if (_updated)
            _updated();
    } catch (...) {
        // The host keeps what it shows; the next notification reads again.
    }
}

QCoro::Task<void> LogWatch::refreshAfterFlow()
{
    QPointer<LogWatch> self(this);
    // C++ forbids co_await inside a catch block, so the failure is carried out in this flag and
    // the fallback reload runs below.
    bool refreshed = false;
    try {
        QCoro::Task<void> refreshing = _app.refresh();
        co_await std::move(refreshing);
        refreshed = true;
    } catch (...) {
    }
    if (refreshed || !self)
        co_return;
    QCoro::Task<void> reloading = reloadLog();
    co_await std::move(reloading);
}

// The answer is true even when there is no host or message bar to show the text, so callers must
// act on the value.
bool LogWatch::refuseIfUpdateNeeded()
{
    if (!_app.updateRequired())
        return false;
    showMessage(_host ? updateNeeded.in(_host.data()) : updateNeeded.inLanguage(QString::fromStdString(_app.locale())));
    return true;
}

void LogWatch::showMessage(const QString &text)
{
    if (!_host)
        return;
    PageStack *stack = PageStack::of(_host);
    if (!stack)
        return;
    MessageBar *bar = stack->messages();
    if (bar->isShowing())
        bar->dismiss();
    bar->showMessage(text);
}

QString localLabel(const AppLocalizations &l10n, std::string_view localState)
{
    if (localState == "waiting")
        return waiting.in(l10n);
    if (localState == "check")
        return checking.in(l10n);
    if (localState == "pending")
        return pending.in(l10n);
    return sent.in(l10n);
}

} // namespace kelvora
