#pragma once

// What the record-book screens share to keep their copy of the entry log current: every
// notification of the application state re-reads the log, the host may load its own data
// after it, and only the newest reload reaches the host, and only while the host is shown.
// A screen holds one as a member:
//
//   _watch(app, this, [this] { refresh(); }, [this] { return loadVoyages(); })
//   ... at the end of the screen's constructor: _watch.start();
//   _watch.entries()                 // the log read last
//   if (_watch.refuseIfUpdateNeeded()) co_return;
//   co_await _watch.refreshAfterFlow();   // after a signing flow or a form has closed

#include "store/entry_log.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <string_view>
#include <vector>

namespace kelvora {

class AppLocalizations;
class AppState;

class LogWatch : public QObject
{
    Q_OBJECT

public:
    // Runs in the same update that installs the new entries; empty: nothing to run.
    using Apply = std::function<void()>;
    // The host's own reading after every read of the log. The task must not touch the host
    // after its own awaits unless the host is still alive; what it gives runs only while the
    // host is shown.
    using LoadMore = std::function<QCoro::Task<Apply>()>;
    // The host shows entries() and what Apply installed.
    using Updated = std::function<void()>;

    LogWatch(AppState &app, QWidget *host, Updated updated, LoadMore loadMore = {});
    ~LogWatch() override;
    LogWatch(const LogWatch &) = delete;
    LogWatch &operator=(const LogWatch &) = delete;

    AppState &app() const { return _app; }
    const std::vector<StoredEntry> &entries() const { return _entries; }

    // Listens to the application state and starts the first reload. Call it once the host
    // has built its widgets.
    void start();
    // Re-reads the log; its failures leave what the host shows. Never throws.
    QCoro::Task<void> reloadLog();
    // After a signing flow, a form or a test that may have appended entries: refreshes the
    // application state (whose notification reloads the log), else reloads the log itself.
    QCoro::Task<void> refreshAfterFlow();
    // While the package asks for a newer app: says so and gives true; the host makes no entry.
    bool refuseIfUpdateNeeded();
    // Replaces the message bar that shows, if any.
    void showMessage(const QString &text);
    // Stops listening; no reload reaches the host afterwards.
    void dispose();

private:
    bool _hostShown() const;
    void _reloadInBackground();

    AppState &_app;
    QPointer<QWidget> _host;
    Updated _updated;
    LoadMore _loadMore;
    std::vector<StoredEntry> _entries;
    int _reloads = 0;
    bool _disposed = false;
    QMetaObject::Connection _listening;
};

// The label of an entry's local state: "waiting", "check", "pending", anything else is sent.
QString localLabel(const AppLocalizations &l10n, std::string_view localState);

} // namespace kelvora
