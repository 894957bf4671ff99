#pragma once

// The printout of one record book: how old the stored printout is, and a button that opens it
// in the desktop's browser, where the cadet can view, print or save it. The printout is read
// once, when the screen opens; the screen writes nothing.

#include "store/printout_store.h"
#include "ui/page_stack.h"

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>

class QTimer;

namespace kelvora {

class AppState;
class FilledButton;
class PlainLabel;
class SectionTitle;
class Spinner;

class PrintoutScreen : public QWidget, public PageFocus
{
    Q_OBJECT

public:
    // `title` is the book's title in the current language.
    PrintoutScreen(AppState &state, QString book, QString title, QWidget *parent = nullptr);

    QWidget *firstFocus() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void _load();
    void _show();
    QCoro::Task<void> _open();

    AppState &_state;
    QString _book;
    QString _bookTitle;
    bool _loaded = false;
    std::optional<StoredPrintout> _printout;
    // When the screen was built: the age of the printout is told against it.
    std::int64_t _shownAt = 0;
    bool _busy = false;
    SectionTitle *_title;
    Spinner *_spinner;
    QWidget *_list;
    PlainLabel *_bookLabel;
    PlainLabel *_none;
    PlainLabel *_asOf;
    PlainLabel *_later;
    FilledButton *_openButton;
};

} // namespace kelvora
