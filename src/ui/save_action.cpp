/*
 * Runs a save as one coroutine: the write step, then the refresh step, with the busy and error
 * display behind two callbacks. The constructor that takes widgets wraps them into such callbacks
 * and delegates to the other one. run() keeps guarded pointers to itself and to the page stack
 * across its awaits, and isShown() decides from them whether the page may still be touched.
 */
#include "ui/save_action.h"

#include "l10n/shared_texts.h"
#include "ui/elements.h"
#include "ui/page_stack.h"

namespace kelvora {

SaveAction::SaveAction(QWidget *page, BusyButton *button, ErrorText *error)
    : SaveAction(
          page, [button = QPointer<BusyButton>(button)](bool busy) {
              if (button)
                  button->setBusy(busy);
          },
          [page = QPointer<QWidget>(page), error = QPointer<ErrorText>(error)](const QString &text) {
              if (error) {
                  error->showError(text);
              } else if (PageStack *stack = page ? PageStack::of(page) : nullptr; stack && !text.isEmpty()) {
                  // An empty text only clears an earlier error, so it never reaches the message
                  // bar.
                  stack->messages()->showMessage(text);
              }
          })
{ }

SaveAction::SaveAction(QWidget *page, std::function<void(bool)> showBusy, std::function<void(const QString &)> showError)
    : QObject(page)
    , _page(page)
    , _showBusy(std::move(showBusy))
    , _showError(std::move(showError))
{ }

QCoro::Task<SaveOutcome> SaveAction::run(Step write, Step refresh)
{
    if (_busy)
        co_return SaveOutcome::ignored;
    // Both pointers are taken before the first await: after it this object may be deleted and its
    // members unreadable.
    const QPointer<SaveAction> self(this);
    const QPointer<PageStack> stack = _page ? PageStack::of(_page) : nullptr;
    setBusy(true);
    _showError({});

    bool written = true;
    try {
        // A step that throws before it returns its task counts as a failed write too.
        QCoro::Task<void> writing = write();
        co_await std::move(writing);
    } catch (...) {
        written = false;
    }
    if (!written) {
        if (!self || !self->isShown(stack))
            co_return SaveOutcome::gone;
        self->setBusy(false);
        self->_showError(texts::notSaved.in(self->_page.data()));
        co_return SaveOutcome::failed;
    }

    // The entry is stored: the refresh shows it everywhere, also when this page has gone.
    if (refresh) {
        try {
            QCoro::Task<void> refreshing = refresh();
            co_await std::move(refreshing);
        } catch (...) {
        }
    }
    if (!self || !self->isShown(stack))
        co_return SaveOutcome::gone;
    self->setBusy(false);
    co_return SaveOutcome::saved;
}

// A page outside any stack (a test, a dialog) counts as shown while it exists.
bool SaveAction::isShown(const QPointer<PageStack> &stack) const
{
    if (!_page)
        return false;
    // Either no stack was found at the start or it has been deleted since; a page that has entered
    // a stack meanwhile does not count as shown.
    if (stack.isNull())
        return PageStack::of(_page) == nullptr;
    return stack->pageOf(_page) != nullptr;
}

void SaveAction::setBusy(bool busy)
{
    _busy = busy;
    if (_showBusy)
        _showBusy(busy);
}

} // namespace kelvora
