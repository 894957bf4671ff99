/*
 * Registers an officer who already has an account on this device: the officer confirms who they
 * are, draws a signature if the account has none, and sets a PIN. _step, _busy and _error hold the
 * state of the page; the handlers change them and refresh() redraws the three steps from them,
 * with _go() as the way from one step to another. _save() stores the officer together with the
 * registration entry and then hands over to finishRegistration().
 */
#include "ui/signing/account_pin_page.h"

#include "signing/drafts.h"
#include "store/entry_log.h"
#include "security/officer_guard.h"
#include "db/rows.h"
#include "app/app_state.h"
#include "l10n/shared_texts.h"
#include "ui/elements.h"
#include "ui/signing/registration_result.h"
#include "ui/signing/registration_rules.h"
#include "ui/signing/registration_steps.h"
#include "ui/signing/specimen_pad.h"
#include "ui/theme.h"

#include <QEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kTitle { QStringLiteral("Sea oma PIN"), QStringLiteral("Set your PIN") };
const TextPair kMeLine { QStringLiteral("Kasutatakse sinu Kelvora kontot. Muid andmeid ei küsita."),
                         QStringLiteral("Your Kelvora account is used. Nothing else is asked.") };
const TextPair kThisIsMe { QStringLiteral("Jah, see olen mina"), QStringLiteral("Yes, this is me") };
const TextPair kSave { QStringLiteral("Salvesta"), QStringLiteral("Save") };

} // namespace

AccountPinPage::AccountPinPage(AppState &app, VoyageInfo voyage, OfficerChoice officer, PackageView packageView,
                               QWidget *parent)
    : QWidget(parent)
    , _app(app)
    , _voyage(std::move(voyage))
    , _officer(std::move(officer))
    , _packageView(std::move(packageView))
    , _specimen(new SpecimenController(this))
{
    // refresh() uses the header and the steps without checking them, so _build() has to come
    // first.
    _build();
    refresh();
}

AccountPinPage::~AccountPinPage() = default;

void AccountPinPage::_build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _header = new RegistrationHeader([this] { _back(); });
    column->addWidget(_header);
    _steps = new QStackedWidget;
    column->addWidget(_steps, 1);

    auto *me = new FormBody;
    _name = addHeading(me, QStringLiteral("officerName"));
    _name->setText(QString::fromStdString(_officer.name));
    _rank = new PlainLabel(QString::fromStdString(_officer.rank.value_or("")));
    _rank->setObjectName(QStringLiteral("officerRank"));
    _rank->setVisible(!_rank->text().isEmpty());
    _rank->setContentsMargins(0, 4, 0, 0);
    me->addWidget(_rank);
    _meLine = new PlainLabel;
    _meLine->setContentsMargins(0, 16, 0, 0);
    me->addWidget(_meLine);
    _meButton = new BusyButton(QString(), [this] { _confirmMe(); });
    _meButton->button()->setObjectName(QStringLiteral("thisIsMe"));
    me->addWidget(_meButton);
    // refresh() shows a step by using the value of Step as the index in this stack, so the pages
    // must be added in the order of those values: me, specimen, pin.
    _steps->addWidget(me);

    _specimenStep = new RegistrationSpecimenStep(
        _specimen,
        [this] {
            // The drawing and its encoded image are cleared together; otherwise _save() could
            // still store a signature that the officer has wiped.
            _specimen->clear();
            _specimenPng.clear();
        },
        [this] { _specimenDone(); });
    _steps->addWidget(_specimenStep);

    _pinStep = new RegistrationPinStep(QStringLiteral("save"), [this] { _save(); });
    _steps->addWidget(_pinStep);
}

void AccountPinPage::refresh()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    _header->showTitle(kTitle.in(l10n));
    _meLine->setText(kMeLine.in(l10n));
    _meButton->setLabel(kThisIsMe.in(l10n));
    // Both steps share _error, so each gets it only while it is the current one and an empty text
    // otherwise.
    _specimenStep->showState(l10n, _busy, _step == Step::specimen ? _error : QString());
    _pinStep->showState(l10n, kSave.in(l10n), _busy, _step == Step::pin ? _error : QString());
    _steps->setCurrentIndex(int(_step));
}

void AccountPinPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange)
        refresh();
}

QWidget *AccountPinPage::firstFocus() const
{
    switch (_step) {
    case Step::me:
        return _meButton->button();
    case Step::specimen:
        return _specimenStep->firstFocus();
    case Step::pin:
        return _pinStep->firstFocus();
    }
    return nullptr;
}

// A missing and an empty reference both mean that a signature must be drawn. _confirmMe() and
// _back() both ask this, so the way back mirrors the way forward: me, specimen, pin without a
// reference, and me, pin with one.
bool AccountPinPage::_needSpecimen() const
{
    return !_officer.specimenRef || _officer.specimenRef->empty();
}

void AccountPinPage::_go(Step step)
{
    _step = step;
    _error.clear();
    refresh();
    // Focus is set after refresh() has switched the page, since a widget on a hidden page cannot
    // take it yet.
    if (QWidget *focus = firstFocus())
        focus->setFocus(Qt::OtherFocusReason);
}

void AccountPinPage::_back()
{
    // While a signature is being encoded or the officer stored, going back is ignored, so the step
    // cannot change under the waiting coroutine.
    if (_busy)
        return;
    switch (_step) {
    case Step::me:
        // Pops only while this page is the top one; otherwise the call would close another page.
        if (PageStack *stack = PageStack::of(this); stack && stack->top() == this)
            stack->pop();
        return;
    case Step::specimen:
        _go(Step::me);
        return;
    case Step::pin:
        _go(_needSpecimen() ? Step::specimen : Step::me);
        return;
    }
}

void AccountPinPage::_confirmMe()
{
    _go(_needSpecimen() ? Step::specimen : Step::pin);
}

QCoro::Task<void> AccountPinPage::_specimenDone()
{
    // A second call during encoding, or one that arrives after the step has changed, does nothing.
    if (_busy || _step != Step::specimen)
        co_return;
    const QPointer<AccountPinPage> self(this);
    const QString drawError = registration_texts::drawSignature.in(this);
    if (_specimen->isEmpty()) {
        _error = drawError;
        refresh();
        co_return;
    }
    _busy = true;
    refresh();
    QString png;
    try {
        QCoro::Task<QString> encoding = _specimen->toPngBase64();
        png = co_await std::move(encoding);
    } catch (...) {
        png.clear();
    }
    // The page may have been destroyed during the await, so no member may be touched before this
    // check.
    if (!self)
        co_return;
    _busy = false;
    // A failed encoding ends up here with an empty text and gets the same message as an empty pad;
    // the officer stays on this step and can try again.
    if (png.isEmpty()) {
        _error = drawError;
        refresh();
        co_return;
    }
    _specimenPng = png;
    _go(Step::pin);
}

QCoro::Task<void> AccountPinPage::_save()
{
    if (_busy || _step != Step::pin)
        co_return;
    const QPointer<AccountPinPage> self(this);
    // The stack and the app are kept in locals because they are needed after the awaits, when the
    // page and its members may be gone.
    const QPointer<PageStack> stack = PageStack::of(this);
    AppState &app = _app;
    const QString pin = _pinStep->pin()->text();
    // The PIN is checked before _busy is set, so a refused one leaves the page usable at once.
    if (const std::optional<TextPair> problem = pinProblem(pin, _pinStep->pinAgain()->text())) {
        _error = problem->in(this);
        refresh();
        co_return;
    }
    _busy = true;
    _error.clear();
    refresh();

    // One id ties together the registration draft, the officer stored on the device and the result
    // given to finishRegistration(). A further attempt after a failure draws a new one.
    const std::string officerUuid = EntryLog::randomId();
    bool stored = false;
    try {
        const std::string rank = _officer.rank.value_or("");
        // _specimenPng is empty here when the account already has a signature, because the
        // specimen step was then skipped.
        std::vector<EntryDraft> drafts { registerAccountOfficer(
            officerUuid, _officer.userId.value_or(0), _officer.name, rank, _specimenPng.toStdString(), _voyage.uuid,
            _packageView.voyageBookVersion(_voyage.book)) };
        LocalOfficer officer { officerUuid,   _officer.name,   rank, "", _voyage.uuid, "", _officer.userId,
                               _app.clocks().epochSeconds() };
        Services &services = app.services();
        QCoro::Task<std::vector<nlohmann::ordered_json>> storing
            = storeOfficer(*services.officerGuard, *services.log, std::move(officer), pin.toStdString(),
                           std::move(drafts));
        co_await std::move(storing);
        // Reached only if storing ended without an exception; a failure before this point leaves
        // stored false.
        stored = true;
    } catch (...) {
    }
    if (!stored) {
        // After a failure the page, if it still exists, is released again so that the officer can
        // retry. After a success the registration is finished even without the page, whose pointer
        // is then null.
        if (self) {
            _busy = false;
            _error = texts::notSaved.in(this);
            refresh();
        }
        co_return;
    }

    // Busy to the end: back stays ignored while the state refreshes.
    QCoro::Task<bool> finishing = finishRegistration(app, QPointer<QWidget>(self.data()), stack, RegistrationResult { "officer:" + officerUuid, false });
    co_await std::move(finishing);
}

} // namespace kelvora
