/*
 * Draws one card per voyage and runs the actions behind its buttons as coroutines. refresh()
 * rebuilds _voyages from the package and the watched log entries, reconciles the cards by voyage
 * uuid and fills them from voyageCardText(). A click looks the voyage up again by uuid and hands a
 * copy to _edit, _confirm or _signOff. Confirming passes through the form, the calendar and the
 * signing flow in turn, signing off leaves out the form, and both end in _sign. After an await the
 * actions check that the screen still exists and still belongs to its page stack before they go on
 * with it.
 */
#include "ui/screens/voyages_screen.h"

#include "documents/package_view.h"
#include "security/officer_guard.h"
#include "app/app_state.h"
#include "app/services.h"
#include "l10n/app_localizations.h"
#include "l10n/shared_texts.h"
#include "ui/day.h"
#include "ui/elements.h"
#include "ui/keyed_list.h"
#include "ui/screens/voyage_form.h"
#include "ui/theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvora {

namespace {

// Each pair holds the Estonian text first and the English second; in() picks one. Where a text has
// %1, arg() puts a day there, so both halves must keep the placeholder.
const TextPair kTitle { QStringLiteral("Reisid"), QStringLiteral("Voyages") };
const TextPair kNewVoyage { QStringLiteral("Uus reis"), QStringLiteral("New voyage") };
const TextPair kEnds { QStringLiteral("Lõpeb %1 (uus laev)"), QStringLiteral("Ends %1 (new ship)") };
const TextPair kApplied { QStringLiteral("kantud päevikusse"), QStringLiteral("applied") };
const TextPair kConfirmed { QStringLiteral("pardal kinnitatud"), QStringLiteral("confirmed on board") };
const TextPair kProposed { QStringLiteral("esitatud – vajab ohvitseri kinnitust"),
                           QStringLiteral("proposed – needs an officer's confirmation") };
const TextPair kOfficers { QStringLiteral("Ohvitserid"), QStringLiteral("Officers") };
const TextPair kNoOfficers {
    QStringLiteral("Selle laeva ohvitsere süsteemis pole. Nad registreeruvad seadmes, kui allkirjastavad esimest korda."),
    QStringLiteral("This ship's officers are not in the system. They register on the device when they sign for the "
                   "first time.")
};
const TextPair kEdit { QStringLiteral("Muuda"), QStringLiteral("Edit") };
const TextPair kConfirm { QStringLiteral("Kinnita"), QStringLiteral("Confirm") };
const TextPair kSignOff { QStringLiteral("Maha munsterdamine"), QStringLiteral("Sign off") };
const TextPair kSaved { QStringLiteral("Salvestatud"), QStringLiteral("Saved") };
const TextPair kConfirmDay { QStringLiteral("Kinnitamise päev"), QStringLiteral("Day of the confirmation") };
const TextPair kSignOffDay { QStringLiteral("Tegelik maha munsterdamise päev"), QStringLiteral("Actual sign-off day") };
const TextPair kConfirmTitle { QStringLiteral("Reisi kinnitamine"), QStringLiteral("Confirm the voyage") };
const TextPair kSignOffTitle { QStringLiteral("Maha munsterdamine"), QStringLiteral("Sign off") };
const TextPair kSignOffLine { QStringLiteral("Tegelik maha munsterdamine: %1"), QStringLiteral("Actual sign-off: %1") };
constexpr int kCardPadding = 16;
constexpr int kLineGap = 4;

// A string_view need not end in a zero byte, so its length goes along with the pointer.
QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Without a package this yields an empty view, so callers can pass the result on without asking
// first whether a package is there.
PackageView packageOf(const AppState &app)
{
    return app.package() ? PackageView(*app.package()) : PackageView();
}

// Replaces the labels of a box with one per line.
void setLines(QVBoxLayout *box, const QStringList &lines)
{
    // Surplus labels go from the end, so the remaining ones keep their index. takeAt() hands over
    // the layout item but not the widget in it, hence two deletes. With three labels and one line,
    // two labels are deleted here and the first gets its new text below.
    while (box->count() > lines.size()) {
        QLayoutItem *item = box->takeAt(box->count() - 1);
        delete item->widget();
        delete item;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i < box->count()) {
            // Labels already in the box are reused. The cast is unchecked and holds because this
            // function is what fills the box, with PlainLabels and nothing else; a different
            // widget in it would break this line.
            static_cast<PlainLabel *>(box->itemAt(int(i))->widget())->setText(lines[i]);
            continue;
        }
        auto *line = new PlainLabel(lines[i]);
        line->setWordWrap(true);
        box->addWidget(line);
    }
}

// One voyage: its ship, dates and state, who signs for it, and its actions.
class VoyageCard : public QFrame
{
public:
    // The three callbacks are stored in the button connections and live as long as the card does,
    // so whatever they capture must stay valid that long or be guarded by the callback itself.
    VoyageCard(const QString &uuid, std::function<void()> edit, std::function<void()> confirm,
               std::function<void()> signOff)
        : _ship(new PlainLabel(this))
        , _imo(new PlainLabel(this))
        , _company(new PlainLabel(this))
        , _dates(new PlainLabel(this))
        , _newShipEnd(new PlainLabel(this))
        , _state(new PlainLabel(this))
        , _local(new PlainLabel(this))
        , _officersHeading(new PlainLabel(this))
        , _officerBox(new QWidget(this))
        , _officers(new QVBoxLayout(_officerBox))
        , _actions(new QWidget(this))
        , _edit(new QPushButton(_actions))
        , _confirm(new FilledButton(QString(), _actions))
        , _signOff(new FilledButton(QString(), _actions))
    {
        setFrameShape(QFrame::StyledPanel);
        const Theme &theme = themeOf(this);
        _ship->setFont(theme.titleMedium.font(font()));
        _local->setFont(theme.bodySmall.font(font()));
        _officersHeading->setFont(theme.titleSmall.font(font()));
        _officersHeading->setContentsMargins(0, kLineGap * 2, 0, 0);
        // The uuid in the object names keeps the same part of different cards apart when a widget
        // is looked up by name.
        _newShipEnd->setObjectName(QStringLiteral("newShipEnd-") + uuid);
        _state->setObjectName(QStringLiteral("voyageState-") + uuid);
        _local->setObjectName(QStringLiteral("voyageLocal-") + uuid);
        _edit->setObjectName(QStringLiteral("editVoyage-") + uuid);
        _confirm->setObjectName(QStringLiteral("confirmVoyage-") + uuid);
        _signOff->setObjectName(QStringLiteral("signOffVoyage-") + uuid);
        for (PlainLabel *label : { _ship, _imo, _company, _dates, _newShipEnd, _state, _local, _officersHeading })
            label->setWordWrap(true);
        _officers->setContentsMargins(0, 0, 0, 0);
        _officers->setSpacing(kLineGap);
        auto *row = new QHBoxLayout(_actions);
        row->setContentsMargins(0, kLineGap * 2, 0, 0);
        row->addWidget(_edit);
        row->addWidget(_confirm);
        row->addWidget(_signOff);
        // The button is also the context object of its connection, so the callback is dropped
        // together with the button.
        QObject::connect(_edit, &QPushButton::clicked, _edit, std::move(edit));
        QObject::connect(_confirm, &QPushButton::clicked, _confirm, std::move(confirm));
        QObject::connect(_signOff, &QPushButton::clicked, _signOff, std::move(signOff));

        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
        column->setSpacing(kLineGap);
        // The order here is the order on screen. The list type is spelled out because the parts
        // have different pointer types, from which no common type would be deduced.
        for (QWidget *part : std::initializer_list<QWidget *> { _ship, _imo, _company, _dates, _newShipEnd, _state,
                                                                 _local, _officersHeading, _officerBox, _actions })
            column->addWidget(part);
    }

    // Runs again on the same card at each refresh, so a line that can be absent gets both its text
    // and its visibility set every time. Setting only one would leave a former IMO number, end
    // date or local state on the card.
    void setCard(const VoyageCardText &card, const AppLocalizations &l10n)
    {
        _ship->setText(card.ship);
        _imo->setText(card.imo);
        _imo->setVisible(!card.imo.isEmpty());
        _company->setText(card.company);
        _company->setVisible(!card.company.isEmpty());
        _dates->setText(card.dates);
        _newShipEnd->setText(card.newShipEnd.value_or(QString()));
        _newShipEnd->setVisible(card.newShipEnd.has_value());
        _state->setText(card.state);
        _local->setText(card.localLabel.value_or(QString()));
        _local->setVisible(card.localLabel.has_value());
        _officersHeading->setText(kOfficers.in(l10n));
        setLines(_officers, card.officers);
        _edit->setText(kEdit.in(l10n));
        _confirm->setText(kConfirm.in(l10n));
        _signOff->setText(kSignOff.in(l10n));
        _edit->setVisible(card.actions.edit);
        _confirm->setVisible(card.actions.confirm);
        _signOff->setVisible(card.actions.signOff);
        // With no action on offer the whole row is hidden, not just its buttons: its layout has a
        // top margin of 2 * 4 = 8 pixels, which would otherwise remain as a gap at the foot of the
        // card.
        _actions->setVisible(card.actions.edit || card.actions.confirm || card.actions.signOff);
    }

private:
    PlainLabel *_ship;
    PlainLabel *_imo;
    PlainLabel *_company;
    PlainLabel *_dates;
    PlainLabel *_newShipEnd;
    PlainLabel *_state;
    PlainLabel *_local;
    PlainLabel *_officersHeading;
    // _officerBox and _actions must stay declared ahead of the layout and buttons built on them.
    // Members are initialised in declaration order, and _officers, _edit, _confirm and _signOff
    // take these two as parents.
    QWidget *_officerBox;
    QVBoxLayout *_officers;
    QWidget *_actions;
    QPushButton *_edit;
    FilledButton *_confirm;
    FilledButton *_signOff;
};

// The result has three cases for the callers: no value ends their action, an invalid QDate means
// that no calendar was offered and they keep today, and a valid one is the chosen day. first and
// last are references into the caller's coroutine, which keeps them alive by awaiting this task
// before it ends.
QCoro::Task<std::optional<QDate>> pickDay(DatePicker picker, QWidget *parent, const std::string &first,
                                          const std::string &last, QString help)
{
    // A day from the package that does not read as a day is shown as written, but offers no
    // calendar: the signing flow's day check then says what is allowed.
    const std::optional<QDate> from = parseDay(first);
    const std::optional<QDate> to = parseDay(last);
    if (!from || !to)
        co_return std::optional<QDate>(QDate());
    QCoro::Task<std::optional<QDate>> picking = picker(parent, *from, *to, *to, std::move(help));
    co_return co_await std::move(picking);
}

} // namespace

// Only gathers texts and flags and touches no widget, so equal input gives an equal card that can
// be compared as a value.
VoyageCardText voyageCardText(const VoyageInfo &voyage, const std::optional<StoredEntry> &latest,
                              const std::vector<LocalOfficer> &localOfficers, const AppLocalizations &l10n)
{
    VoyageCardText card;
    card.ship = fromUtf8(voyage.shipName.value_or(std::string()));
    // A missing and an empty number both leave the text empty, which hides the line; otherwise the
    // bare prefix would show.
    if (voyage.imo && !voyage.imo->empty())
        card.imo = QStringLiteral("IMO ") + fromUtf8(*voyage.imo);
    card.company = fromUtf8(voyage.companyName.value_or(std::string()));
    // A voyage without a last day keeps the dash with nothing after it, so one signed on
    // 2025-01-05 reads "2025-01-05 – ".
    card.dates = fromUtf8(voyage.signOn) + QStringLiteral(" – ") + fromUtf8(voyage.lastDay().value_or(std::string()));
    // The end through a new ship is told only until there is an actual sign-off, which then takes
    // its place.
    if (!voyage.signOffActual && voyage.newShipEnd)
        card.newShipEnd = kEnds.in(l10n).arg(fromUtf8(*voyage.newShipEnd));
    // applied is asked first and wins over confirmed, so a voyage with both flags reads as
    // applied, and one with neither as proposed.
    card.state = (voyage.applied ? kApplied : voyage.confirmed ? kConfirmed : kProposed).in(l10n);
    if (const std::optional<std::string> state = voyageLocalState(voyage, latest))
        card.localLabel = localLabel(l10n, *state);
    card.officers = officerLines(voyage, localOfficers, l10n);
    if (card.officers.isEmpty())
        card.officers << kNoOfficers.in(l10n);
    card.actions = voyageActions(voyage);
    return card;
}

// _watch gets callbacks that use the widgets and lists of the screen. It is declared last in the
// class, so it is built after them and destroyed before them.
VoyagesScreen::VoyagesScreen(AppState &app, VoyagesScreenParts parts, QWidget *parent)
    : QWidget(parent)
    , _app(app)
    , _parts(std::move(parts))
    , _refreshTimer(new QTimer(this))
    , _title(new PlainLabel(this))
    , _newButton(new FilledButton(QString(), this))
    , _unreadable(new ErrorText(QString()))
    , _cards(new KeyedList)
    , _watch(app, this, [this] { refresh(); }, [this] { return _loadOfficers(); })
{
    _title->setFont(themeOf(this).titleLarge.font(font()));
    _title->setWordWrap(true);
    _newButton->setObjectName(QStringLiteral("newVoyage"));
    _newButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(24, 16, 24, 0);
    header->addWidget(_title, 1);
    header->addWidget(_newButton);
    connect(_newButton, &QPushButton::clicked, this, [this] { _newVoyage(); });

    _unreadable->setObjectName(QStringLiteral("voyagesUnreadable"));
    _unreadable->showError(QString());
    _cards->setObjectName(QStringLiteral("voyages"));
    _cards->setSpacing(12);
    auto *body = new FormBody(this);
    body->addWidget(_unreadable);
    body->addWidget(_cards);
    body->column()->addStretch(1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    column->addWidget(body, 1);

    // A zero interval lets the refresh run from the event loop once the current event is done.
    // Starting a running timer restarts it, so several language changes in a row lead to one
    // refresh.
    _refreshTimer->setSingleShot(true);
    _refreshTimer->setInterval(0);
    connect(_refreshTimer, &QTimer::timeout, this, &VoyagesScreen::refresh);
    // The first refresh fills the texts and cards before the watch starts; by then all that its
    // callbacks touch has been set up.
    refresh();
    _watch.start();
}

QWidget *VoyagesScreen::firstFocus() const
{
    return _newButton;
}

void VoyagesScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        _refreshTimer->start();
}

// Leaves _localOfficers as it is and returns a closure that replaces it, so the watch decides when
// the new list takes effect. The closure owns the list and holds the screen through a QPointer,
// since it may run after the screen is gone.
QCoro::Task<LogWatch::Apply> VoyagesScreen::_loadOfficers()
{
    std::vector<LocalOfficer> officers = _app.services().officerGuard->localOfficers();
    const QPointer<VoyagesScreen> self(this);
    co_return [self, officers = std::move(officers)] {
        if (self)
            self->_localOfficers = officers;
    };
}

void VoyagesScreen::refresh()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    _title->setText(kTitle.in(l10n));
    // The minimum is the width of the label in the current language plus 48 pixels for the
    // button's own padding: a text 80 pixels wide asks for 128. It is set anew at each refresh
    // because the two languages differ in length.
    _newButton->setText(kNewVoyage.in(l10n));
    // The header keeps the button on one line; the title wraps instead.
    _newButton->setMinimumWidth(_newButton->fontMetrics().horizontalAdvance(kNewVoyage.in(l10n)) + 48);
    // If the voyages cannot be worked out, the list is emptied, so the reconcile below removes the
    // cards and no action can start from outdated data. The message is set only when it is hidden
    // or reads differently, so repeated refreshes leave a visible one alone, while a change of
    // language still replaces it.
    try {
        _voyages = voyages(packageOf(_app), _watch.entries());
        _unreadable->showError(QString());
    } catch (...) {
        _voyages.clear();
        if (_unreadable->text() != texts::partUnreadable.in(l10n) || _unreadable->isHidden())
            _unreadable->showError(texts::partUnreadable.in(l10n));
    }
    QStringList keys;
    for (const VoyageInfo &voyage : _voyages)
        keys << fromUtf8(voyage.uuid);
    const QPointer<VoyagesScreen> self(this);
    // Builds a click handler that knows just the uuid. The handler outlives this call and later
    // refreshes, so it captures by value and finds the current voyage when clicked; a pointer into
    // _voyages would dangle once the vector is replaced. A voyage that has gone meanwhile makes
    // the click do nothing. The action takes its VoyageInfo by value, so a refresh during an await
    // cannot change it underfoot.
    const auto act = [self](const QString &key, QCoro::Task<void> (VoyagesScreen::*action)(VoyageInfo)) {
        return [self, key, action] {
            if (!self)
                return;
            if (const VoyageInfo *voyage = self->_voyage(key.toStdString()))
                (self.data()->*action)(*voyage);
        };
    };
    // Both callbacks capture locals by reference and may run only during this call. The first
    // creates a card for a key, the second fills a card with its current content.
    _cards->reconcile(
        keys,
        [&act](const QString &key) -> QWidget * {
            auto *card = new VoyageCard(key, act(key, &VoyagesScreen::_edit), act(key, &VoyagesScreen::_confirm),
                                        act(key, &VoyagesScreen::_signOff));
            card->setObjectName(QStringLiteral("voyage-") + key);
            return card;
        },
        [this, &l10n, &keys](QWidget *card, const QString &key) {
            // keys was built from _voyages in the same order, so a position in one is valid in the
            // other. For a repeated uuid indexOf() gives the first.
            const VoyageInfo &voyage = _voyages[std::size_t(keys.indexOf(key))];
            static_cast<VoyageCard *>(card)->setCard(
                voyageCardText(voyage, latestLocal(_watch.entries(), voyage.uuid), _localOfficers, l10n), l10n);
        });
}

const VoyageInfo *VoyagesScreen::_voyage(const std::string &uuid) const
{
    for (const VoyageInfo &voyage : _voyages) {
        if (voyage.uuid == uuid)
            return &voyage;
    }
    return nullptr;
}

// Tells whether an action may go on after an await: the screen can still exist although its page
// has left the stack. A screen outside any stack counts as shown.
bool VoyagesScreen::_shown() const
{
    const PageStack *stack = PageStack::of(this);
    return !stack || stack->pageOf(this);
}

QCoro::Task<void> VoyagesScreen::_newVoyage()
{
    return _openForm(std::nullopt);
}

QCoro::Task<void> VoyagesScreen::_edit(VoyageInfo voyage)
{
    return _openForm(std::move(voyage));
}

QCoro::Task<void> VoyagesScreen::_openForm(std::optional<VoyageInfo> voyage)
{
    try {
        if (_watch.refuseIfUpdateNeeded())
            co_return;
        PageStack *stack = PageStack::of(this);
        if (!stack)
            co_return;
        const QPointer<VoyagesScreen> self(this);
        // Taken before voyage is moved into the form: a given voyage means editing, none means a
        // new one.
        const bool edit = voyage.has_value();
        auto *form = new VoyageFormPage(_app, std::move(voyage), edit, { _parts.datePicker });
        QCoro::Task<std::optional<bool>> filling = stack->pushForResult<bool>(form, page_name::voyageForm);
        const std::optional<bool> saved = co_await std::move(filling);
        // A form left without a result gives no value. That and a result of false both end here,
        // without the message.
        if (!self || !_shown() || saved != true)
            co_return;
        _watch.showMessage(kSaved.in(this));
    } catch (...) {
    }
}

QCoro::Task<void> VoyagesScreen::_confirm(VoyageInfo voyage)
{
    try {
        if (_watch.refuseIfUpdateNeeded())
            co_return;
        PageStack *stack = PageStack::of(this);
        if (!stack)
            co_return;
        const QPointer<VoyagesScreen> self(this);
        const VoyagesScreenParts parts = _parts;
        // The form gets false for its edit flag, and this caller awaits a set of corrections from
        // it instead of a saved flag. voyage is copied, not moved, because the range, the lines
        // and the request below still need it.
        auto *form = new VoyageFormPage(_app, voyage, false, { parts.datePicker });
        QCoro::Task<std::optional<JsonFields>> checking = stack->pushForResult<JsonFields>(form, page_name::voyageForm);
        const std::optional<JsonFields> corrections = co_await std::move(checking);
        // Only a missing result stops the confirmation. An empty set of corrections is an answer
        // too and goes on to signing.
        if (!corrections || !self || !_shown())
            co_return;

        const std::string today = ymd(_app.clocks().localNow());
        const auto [first, last] = confirmDayRange(voyage, *corrections, today);
        std::string day = today;
        // The days are compared as text, which relies on year, month and day in fixed width. If
        // today is 2025-03-10 and the sign-on 2025-03-12, the range runs from 03-12 to at most
        // 03-10, so no calendar opens and the day stays 2025-03-10.
        if (!first.empty() && first <= last) {
            QCoro::Task<std::optional<QDate>> picking = pickDay(parts.datePicker, this, first, last,
                                                                kConfirmDay.in(this));
            const std::optional<QDate> picked = co_await std::move(picking);
            if (!picked || !self || !_shown())
                co_return;
            if (picked->isValid())
                day = ymd(*picked);
        }

        // Language and package are read only now, because either may have changed while the form
        // and the calendar were open.
        const AppLocalizations &l10n = AppLocalizations::of(this);
        const PackageView view = packageOf(_app);
        SignRequest request;
        request.kind = "voyage.confirm";
        request.book = voyage.book;
        request.title = kConfirmTitle.in(l10n);
        request.lines = confirmLines(voyage, *corrections, view, l10n);
        request.remarkAllowed = false;
        request.fixedDay = day;
        request.voyageUuid = voyage.uuid;
        request.corrections = *corrections;
        // Runs later, inside the signing flow, so it owns copies of the book version and the
        // corrections and does not refer to the screen. The day, the voyage and the signer come
        // from the flow as arguments.
        request.buildDraft = [version = view.voyageBookVersion(voyage.book),
                              corrections = *corrections](const std::string &signedDay, const std::string &voyageUuid,
                                                          const nlohmann::ordered_json &signer, const std::string &,
                                                          const std::string &) {
            return confirmVoyage(voyageUuid, corrections, signedDay, signer, version);
        };
        QCoro::Task<void> signing = _sign(std::move(request));
        co_await std::move(signing);
    } catch (...) {
    }
}

QCoro::Task<void> VoyagesScreen::_signOff(VoyageInfo voyage)
{
    try {
        if (_watch.refuseIfUpdateNeeded())
            co_return;
        const QPointer<VoyagesScreen> self(this);
        const VoyagesScreenParts parts = _parts;
        const std::string today = ymd(_app.clocks().localNow());
        std::string chosen = today;
        // The calendar runs from the sign-on to today. With no sign-on, or one after today, it is
        // skipped and today stands.
        if (!voyage.signOn.empty() && voyage.signOn <= today) {
            QCoro::Task<std::optional<QDate>> picking = pickDay(parts.datePicker, this, voyage.signOn, today,
                                                                kSignOffDay.in(this));
            const std::optional<QDate> picked = co_await std::move(picking);
            if (!picked || !self || !_shown())
                co_return;
            if (picked->isValid())
                chosen = ymd(*picked);
        }

        const AppLocalizations &l10n = AppLocalizations::of(this);
        const PackageView view = packageOf(_app);
        SignRequest request;
        request.kind = "voyage.signoff";
        request.book = voyage.book;
        request.title = kSignOffTitle.in(l10n);
        request.lines = { kSignOffLine.in(l10n).arg(fromUtf8(chosen)) };
        request.remarkAllowed = false;
        request.fixedDay = chosen;
        request.voyageUuid = voyage.uuid;
        // Two days go into the draft: chosen, the actual sign-off picked above and captured here,
        // and entryDay, which the signing flow passes in.
        request.buildDraft = [version = view.voyageBookVersion(voyage.book),
                              chosen](const std::string &entryDay, const std::string &voyageUuid,
                                      const nlohmann::ordered_json &signer, const std::string &, const std::string &) {
            return signOffVoyage(voyageUuid, chosen, entryDay, signer, version);
        };
        QCoro::Task<void> signing = _sign(std::move(request));
        co_await std::move(signing);
    } catch (...) {
    }
}

QCoro::Task<void> VoyagesScreen::_sign(SignRequest request)
{
    const QPointer<VoyagesScreen> self(this);
    // Without a signing flow in the parts, confirming and signing off end here and nothing is
    // signed.
    if (!_parts.openSignFlow)
        co_return;
    // A copy in this coroutine keeps the callable alive while the flow is open, even if the screen
    // and its _parts are destroyed meanwhile.
    const OpenSignFlow open = _parts.openSignFlow;
    QCoro::Task<bool> flow = open(this, std::move(request));
    // The flow's answer is not used: the watch refreshes whether or not a signature came about, as
    // long as the screen is still shown.
    co_await std::move(flow);
    if (!self || !_shown())
        co_return;
    QCoro::Task<void> refreshing = _watch.refreshAfterFlow();
    co_await std::move(refreshing);
}

} // namespace kelvora
