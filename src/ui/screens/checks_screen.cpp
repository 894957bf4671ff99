/*
 * Turns the checks of the current package into texts and shows them as a list of cards, or a
 * single line when there are none. checkCards() does the conversion without touching a widget;
 * refresh() feeds its result into the keyed list. The reason texts load in the background once the
 * first check turns up, and the cards stay hidden until that load has ended, well or badly.
 * Changes of the state or the language go through a timer, while the end of the load calls
 * refresh() directly.
 */
#include "ui/screens/checks_screen.h"

#include "documents/json_read.h"
#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/form_elements.h"
#include "ui/elements.h"
#include "ui/keyed_list.h"
#include "ui/theme.h"

#include <QEvent>
#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kTitle { QStringLiteral("Kontrollimiseks märgitud"), QStringLiteral("Marked for checking") };
const TextPair kNone { QStringLiteral("Midagi pole kontrollimiseks märgitud."),
                       QStringLiteral("Nothing is marked for checking.") };
const TextPair kNote { QStringLiteral("Kooli märkus: %1"), QStringLiteral("School's note: %1") };

constexpr int kCardPadding = 16;
constexpr int kCardSpacing = 12;
constexpr int kLineGap = 4;

QString fromUtf8(const std::string &text)
{
    // The length is passed along, so a text with a zero byte inside is not cut there.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// One check: its title, its reason lines and the note, each a plain text that wraps.
class CheckCard : public QFrame
{
public:
    explicit CheckCard(QWidget *parent = nullptr)
        : QFrame(parent)
        , _title(new PlainLabel(this))
        , _reasonBox(new QWidget(this))
        , _reasons(new QVBoxLayout(_reasonBox))
        , _note(new PlainLabel(this))
    {
        setFrameShape(QFrame::StyledPanel);
        _title->setFont(themeOf(this).titleMedium.font(font()));
        _title->setWordWrap(true);
        _note->setWordWrap(true);
        _reasons->setContentsMargins(0, 0, 0, 0);
        _reasons->setSpacing(kLineGap);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
        column->setSpacing(kLineGap * 2);
        column->addWidget(_title);
        column->addWidget(_reasonBox);
        column->addWidget(_note);
    }

    void setCard(const CheckCardText &card)
    {
        _title->setText(card.title);
        // Surplus lines go from the end. takeAt() hands over the layout item but not its widget,
        // so both are deleted here; otherwise the old label would stay visible in the box.
        while (_reasons->count() > card.reasons.size()) {
            QLayoutItem *item = _reasons->takeAt(_reasons->count() - 1);
            delete item->widget();
            delete item;
        }
        for (qsizetype i = 0; i < card.reasons.size(); ++i) {
            if (i < _reasons->count()) {
                static_cast<PlainLabel *>(_reasons->itemAt(int(i))->widget())->setText(card.reasons[i]);
                continue;
            }
            auto *line = new PlainLabel(card.reasons[i], _reasonBox);
            line->setWordWrap(true);
            _reasons->addWidget(line);
        }
        _note->setText(card.note.value_or(QString()));
        // A hidden widget takes no room in the column, so a card without a note or reasons has no
        // empty gap.
        _note->setVisible(card.note.has_value());
        _reasonBox->setVisible(!card.reasons.isEmpty());
    }

private:
    PlainLabel *_title;
    // The lines of the reasons live in their own box, so that they stay between the title and
    // the note whatever their number.
    QWidget *_reasonBox;
    QVBoxLayout *_reasons;
    PlainLabel *_note;
};

} // namespace

std::vector<CheckCardText> checkCards(const PackageView &package, const ReasonTexts &texts,
                                      const QString &languageCode)
{
    using Json = nlohmann::ordered_json;
    std::vector<CheckCardText> cards;
    for (const Json *check : package.checks()) {
        CheckCardText card;
        card.title = fromUtf8(json::asText(json::member(*check, "kind"))) + QStringLiteral(" · ")
            + fromUtf8(json::asText(json::member(*check, "state")));
        for (const Json *reason : json::mapItems(*check, "reasons")) {
            const Json *code = json::member(*reason, "code");
            // A number is accepted as well as a string and is looked up by its text form. A code
            // that is missing, null, a boolean, a list or a map leaves the reason out.
            if (!code || !(code->is_string() || code->is_number()))
                continue;
            card.reasons << texts.text(fromUtf8(json::asText(code)), json::mapOr(json::member(*reason, "params")),
                                       languageCode);
        }
        // The note is filled in by a single arg() call, so a note that itself holds "%1" is shown
        // as written.
        if (const std::string *note = json::textOf(json::member(*check, "note")); note && !note->empty())
            card.note = kNote.inLanguage(languageCode).arg(fromUtf8(*note));
        cards.push_back(std::move(card));
    }
    return cards;
}

ChecksScreen::ChecksScreen(AppState &state, QString bundleRoot, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _bundleRoot(std::move(bundleRoot))
    , _refreshTimer(new QTimer(this))
    , _title(new SectionTitle(QString(), this))
    , _none(new PlainLabel(this))
    , _cards(new KeyedList)
{
    _title->setFont(themeOf(this).titleLarge.font(font()));
    _title->setContentsMargins(24, 16, 24, 0);
    _none->setObjectName(QStringLiteral("checksNone"));
    _none->setAlignment(Qt::AlignCenter);
    _none->setWordWrap(true);
    _cards->setObjectName(QStringLiteral("checks"));
    _cards->setSpacing(kCardSpacing);
    auto *body = new FormBody(this);
    body->addWidget(_none);
    body->addWidget(_cards);
    // A stretch below that takes all the spare height while cards show: the list starts at the
    // top, and only the text of an empty screen stands in the middle.
    body->column()->addStretch();
    // The stretch was added last, so its index is the count less one. refresh() changes its factor
    // through this index, so an item inserted before it later would shift it and the wrong item
    // would grow.
    _listStretch = body->column()->count() - 1;
    _column = body->column();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_title);
    column->addWidget(body, 1);

    // start() on a running timer restarts it, so several changes within one turn of the event loop
    // end in one refresh.
    _refreshTimer->setSingleShot(true);
    _refreshTimer->setInterval(0);
    connect(_refreshTimer, &QTimer::timeout, this, &ChecksScreen::refresh);
    connect(&_state, &AppState::changed, this, &ChecksScreen::_scheduleRefresh);
    // Fills the screen at once; if the package already has checks, this call also starts loading
    // the texts.
    refresh();
}

void ChecksScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        _scheduleRefresh();
}

void ChecksScreen::_scheduleRefresh()
{
    _refreshTimer->start();
}

void ChecksScreen::refresh()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    _title->setHeading(kTitle.in(l10n));
    _none->setText(kNone.in(l10n));
    const PackageView package = _state.package() ? PackageView(*_state.package()) : PackageView();
    const bool any = !package.checks().empty();
    _none->setVisible(!any);
    _column->setStretch(_listStretch, any ? 1 : 0);
    // The flag is set before the call because _loadTexts() ends in refresh() and may get there
    // before it returns; set afterwards, it would let that inner refresh start a second load.
    if (any && !_loadStarted) {
        _loadStarted = true;
        _loadTexts();
    }
    // With checks present but the texts still loading, the empty-screen line is hidden and so is
    // the list: neither a wrong "nothing" nor bare codes flash up first.
    if (!any || !_texts) {
        _cards->reconcile({}, {});
        _cards->setVisible(false);
        return;
    }
    const std::vector<CheckCardText> cards = checkCards(package, *_texts, l10n.localeName());
    // Keys go by position, so two checks with the same content still get a card each. With three
    // checks they are check-0 to check-2; when the first check goes, check-0 and check-1 remain
    // and are filled with the two that are left.
    QStringList keys;
    for (std::size_t i = 0; i < cards.size(); ++i)
        keys << QStringLiteral("check-%1").arg(i);
    _cards->reconcile(
        keys,
        [](const QString &key) {
            auto *card = new CheckCard;
            card->setObjectName(key);
            return card;
        },
        [&cards, &keys](QWidget *card, const QString &key) {
            static_cast<CheckCard *>(card)->setCard(cards[std::size_t(keys.indexOf(key))]);
        });
    _cards->setVisible(true);
}

QCoro::Task<void> ChecksScreen::_loadTexts()
{
    // refresh() drops the returned task, so nobody would receive an exception that left this
    // coroutine.
    try {
        const QPointer<ChecksScreen> self(this);
        const QString root = _bundleRoot;
        // Stays empty when the load fails. It is stored all the same, because refresh() shows
        // cards only once _texts has a value.
        ReasonTexts texts;
        try {
            QCoro::Task<ReasonTexts> loading = ReasonTexts::load(root);
            texts = co_await std::move(loading);
        } catch (...) {
            // The codes themselves still tell the cadet and the school what the check is about.
        }
        // The screen may have been closed during the load; from here on its members are used.
        if (!self)
            co_return;
        _texts = std::move(texts);
        refresh();
    } catch (...) {
    }
}

} // namespace kelvora
