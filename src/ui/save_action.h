#pragma once

// How every screen saves something that ends in a stored entry: busy while it runs, a second
// press ignored, "Not saved – try again" on any failure with the inputs as typed, then the
// refresh of the application state, whose failure is ignored and which runs even when the
// page has gone meanwhile. After each await the save acts on its page only while the page
// stack still shows it.
//
//   _save = new SaveAction(this, _saveButton, _error);
//   ...
//   const SaveOutcome outcome = co_await _save->run([entry] { return log.append(entry); },
//                                                   [&app] { return app.refresh(); });
//   if (outcome == SaveOutcome::saved) stack->finish(this, true);

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;

namespace kelvora {

class BusyButton;
class ErrorText;
class PageStack;

enum class SaveOutcome {
    saved, // written and refreshed; the page is still shown, busy has ended
    failed, // nothing written; the page shows "Not saved – try again", busy has ended
    ignored, // a save was running already; nothing happened
    gone, // the page closed meanwhile; nothing of it was touched (a written entry stays written)
};

class SaveAction : public QObject
{
    Q_OBJECT

public:
    using Step = std::function<QCoro::Task<void>()>;

    // `page` is the page, or any widget on it; the action is its child. The button is busy while
    // a save runs; the failure shows in `error` (hidden while there is none), or in the message
    // bar of the page stack when `error` is null.
    SaveAction(QWidget *page, BusyButton *button, ErrorText *error);
    // For a page that shows busy and its error its own way; an empty error text clears it.
    SaveAction(QWidget *page, std::function<void(bool busy)> showBusy, std::function<void(const QString &)> showError);

    bool isBusy() const { return _busy; }

    // `write` builds and appends the entry, throwing on any failure; `refresh` may be empty.
    // Both are called at most once, and run after the page has closed only as said above.
    QCoro::Task<SaveOutcome> run(Step write, Step refresh);

private:
    bool isShown(const QPointer<PageStack> &stack) const;
    void setBusy(bool busy);

    QPointer<QWidget> _page;
    std::function<void(bool)> _showBusy;
    std::function<void(const QString &)> _showError;
    bool _busy = false;
};

} // namespace kelvora
