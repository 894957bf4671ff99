/*
 * Reads one stored printout from the database and offers to open it. The constructor shows a
 * spinner and queues _load(), which runs once from the event loop and fills _printout. _show()
 * then derives what is visible from _loaded, _printout and _busy, so a method that changes one of
 * them calls it afterwards. _open() hands copies of the content to the opener service and reports
 * a false answer through the page stack's messages.
 */
#include "ui/screens/printout_screen.h"

#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/form_elements.h"
#include "ui/elements.h"
#include "ui/theme.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kTitle { QStringLiteral("Praktikapäeviku väljatrükk"), QStringLiteral("Record book printout") };
const TextPair kNone { QStringLiteral("Pole veel alla laaditud: see tuleb järgmise sünkroonimisega, kui ühendus on "
                                      "olemas."),
                       QStringLiteral("Not downloaded yet: it comes with the next sync when there is a connection.") };
// The %1 takes the time text made by formatTime() in _show().
const TextPair kAsOf { QStringLiteral("Seisuga viimasel sünkroonimisel: %1"), QStringLiteral("As of the last sync: %1") };
const TextPair kLater { QStringLiteral("Pärast seda selles seadmes tehtud kanded tulevad väljatrükki pärast järgmist "
                                       "sünkroonimist."),
                        QStringLiteral("Entries made on this device after that appear in the printout after the next "
                                       "sync.") };
const TextPair kOpen { QStringLiteral("Vaata, prindi või salvesta PDF-ina"), QStringLiteral("View, print or save as PDF") };
const TextPair kNotOpened { QStringLiteral("Väljatrükki ei õnnestunud avada."),
                            QStringLiteral("The printout could not be opened.") };

constexpr int kGap = 12;

// Word wrap is on because these lines hold whole sentences or a book title of unknown length.
PlainLabel *wrapping(QWidget *parent)
{
    auto *label = new PlainLabel(parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Members are initialised in the order the class declares them, so _list has to stay declared
// ahead of the labels and the button that take it as parent. _list itself starts without a parent
// and is handed to the form body further down.
PrintoutScreen::PrintoutScreen(AppState &state, QString book, QString title, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _book(std::move(book))
    , _bookTitle(std::move(title))
    , _title(new SectionTitle(QString(), this))
    , _spinner(new Spinner(this))
    , _list(new QWidget)
    , _bookLabel(wrapping(_list))
    , _none(wrapping(_list))
    , _asOf(wrapping(_list))
    , _later(wrapping(_list))
    , _openButton(new FilledButton(QString(), _list))
{
    const Theme &theme = themeOf(this);
    _title->setFont(theme.titleLarge.font(font()));
    _title->setContentsMargins(24, 16, 24, 0);
    _bookLabel->setFont(theme.titleLarge.font(font()));
    _none->setObjectName(QStringLiteral("printoutNone"));
    _asOf->setObjectName(QStringLiteral("printoutAsOf"));
    _openButton->setObjectName(QStringLiteral("printoutOpen"));
    _later->setFont(theme.bodySmall.font(font()));
    auto *list = new QVBoxLayout(_list);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(kGap);
    list->addWidget(_bookLabel);
    list->addWidget(_none);
    list->addWidget(_asOf);
    list->addWidget(_later);
    list->addSpacing(kGap);
    list->addWidget(_openButton);

    auto *body = new FormBody(this);
    auto *spinnerRow = new QWidget;
    auto *spinnerLayout = new QHBoxLayout(spinnerRow);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    body->addWidget(spinnerRow);
    body->addWidget(_list);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_title);
    // The stretch of 1 gives the body all the height that the title leaves.
    column->addWidget(body, 1);

    connect(_openButton, &QPushButton::clicked, this, [this] { _open(); });
    // With _loaded still false this shows the spinner and hides the list.
    _show();
    // The spinner shows until the stored printout has been read, after the first paint.
    QTimer::singleShot(0, this, &PrintoutScreen::_load);
}

QWidget *PrintoutScreen::firstFocus() const
{
    // isVisibleTo() asks whether the button would show once the screen does, so it also works
    // before the screen is on display. While the list is hidden or no printout is stored, there is
    // nothing to focus.
    return _openButton->isVisibleTo(this) ? _openButton : nullptr;
}

void PrintoutScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        _show();
}

// Runs after the constructor has returned. A failed read and a missing printout end in the same
// state, with _printout empty, and _show() puts the "not downloaded" text up.
void PrintoutScreen::_load()
{
    try {
        _printout = PrintoutStore(*_state.services().db).load(_book.toStdString());
    } catch (...) {
        // A printout that cannot be read is one that is not there.
        _printout.reset();
    }
    // Taken once per screen, so a later language change tells the age against the same moment.
    _shownAt = _state.clocks().epochSeconds();
    _loaded = true;
    _show();
    // firstFocus() had no button to offer before the load, so the focus is set here. It is taken
    // just when the window is active and no other widget holds it, so that the user's place is not
    // lost.
    if (_openButton->isVisible() && window()->isActiveWindow() && !window()->focusWidget())
        _openButton->setFocus();
}

// There are three states: loading (spinner alone), loaded without a printout (_none), and loaded
// with one (_asOf, _later and the button).
void PrintoutScreen::_show()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    _title->setHeading(kTitle.in(l10n));
    _spinner->setVisible(!_loaded);
    _spinner->setAccessibleName(kTitle.in(l10n));
    _list->setVisible(_loaded);
    _bookLabel->setText(_bookTitle);
    _none->setText(kNone.in(l10n));
    _none->setVisible(!_printout);
    // The optional may be read just when it holds a printout; otherwise the old text stays in a
    // label that is hidden below.
    if (_printout)
        _asOf->setText(kAsOf.in(l10n).arg(formatTime(this, _printout->at, _shownAt)));
    _asOf->setVisible(_printout.has_value());
    _later->setText(kLater.in(l10n));
    _later->setVisible(_printout.has_value());
    _openButton->setText(kOpen.in(l10n));
    _openButton->setVisible(_printout.has_value());
    // The button stays visible but disabled while an opening is under way.
    _openButton->setEnabled(!_busy);
}

// Opens the stored printout once at a time. _busy blocks a second start and also disables the
// button through _show().
QCoro::Task<void> PrintoutScreen::_open()
{
    try {
        if (_busy || !_printout)
            co_return;
        const QPointer<PrintoutScreen> self(this);
        // The opener and the three strings are copies held by the coroutine, so they outlive the
        // screen if it closes during the wait.
        const PrintoutOpener opener = _state.services().printouts;
        const QString html = QString::fromStdString(_printout->html);
        // The title reads "Record book printout · " followed by the book's title, in the language
        // of the moment.
        const QString title = kTitle.in(this) + QStringLiteral(" · ") + _bookTitle;
        const QString name = QString::fromStdString(_printout->book);
        _busy = true;
        _show();
        QCoro::Task<bool> opening = opener.open(html, title, name);
        const bool opened = co_await std::move(opening);
        PageStack *stack = self ? PageStack::of(self) : nullptr;
        // The screen may be destroyed or already taken off the stack by now; in both cases there
        // is no page left to update or to show a message on.
        if (!self || !stack || !stack->pageOf(self))
            co_return;
        _busy = false;
        _show();
        if (!opened)
            stack->messages()->showMessage(kNotOpened.in(this));
    } catch (...) {
    }
}

} // namespace kelvora
