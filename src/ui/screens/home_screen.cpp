/*
 * Shows the application state as banners, a cadet card, a status card with the sync button, and
 * tiles that open the other pages. The constructor creates all the widgets once; later updates
 * only change their texts, fonts and visibility. Those updates start from a snapshot of the state,
 * which showSnapshot() spreads over the widgets, using homeBanners() and statusLines() for the
 * wording. State, language and font changes are gathered into one deferred refresh, while showing
 * the page refreshes it at once. Clicks lead to open(), which pushes a page on the stack, to a
 * background sync, or to dismissing the storage banner.
 */
#include "ui/screens/home_screen.h"

#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/elements.h"
#include "ui/screens/home_tile.h"
#include "ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvora {

namespace {

const TextPair kTitle { QStringLiteral("Kelvora"), QStringLiteral("Kelvora") };
const TextPair kBook { QStringLiteral("Praktikapäevik"), QStringLiteral("Record book") };
const TextPair kVoyages { QStringLiteral("Reisid"), QStringLiteral("Voyages") };
const TextPair kChecks { QStringLiteral("Kontrollimiseks märgitud"), QStringLiteral("Marked for checking") };
const TextPair kSettings { QStringLiteral("Seaded"), QStringLiteral("Settings") };

constexpr int kGap = 12;
constexpr int kCardPadding = 16;
constexpr int kButtonGap = 16;
constexpr int kTitleMargin = 16;
const QString kSignInPage = QStringLiteral("signIn");

// Works on the state alone and holds no pointer to the screen, so the page may close while a round
// is running. The state has to outlive the round.
QCoro::Task<void> syncInBackground(AppState *state)
{
    try {
        QCoro::Task<void> syncing = state->syncNow();
        co_await std::move(syncing);
    } catch (...) {
        // The scheduler keeps the round's failure; the status card shows it.
    }
}

QVBoxLayout *paddedColumn(QWidget *card)
{
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    column->setSpacing(4);
    return column;
}

} // namespace

HomeScreen::HomeScreen(AppState &state, HomePages pages, QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _pages(pages.withDefaults())
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    _title = new PlainLabel;
    _title->setContentsMargins(kTitleMargin + 8, kTitleMargin, kTitleMargin, 0);
    page->addWidget(_title);
    auto *body = new FormBody;
    page->addWidget(body, 1);

    // There is one card per HomeBanner value, and its index is that value. The order on the page
    // is therefore the order of the enum, whatever order the banners are reported in later.
    for (std::size_t i = 0; i < _banners.size(); ++i) {
        Banner &banner = _banners[i];
        banner.card = new HomeCard(HomeCard::Tone::secondary);
        auto *row = new QHBoxLayout(banner.card);
        row->setContentsMargins(kCardPadding, kCardPadding / 2, kCardPadding / 2, kCardPadding / 2);
        row->setSpacing(kGap);
        banner.text = new PlainLabel;
        banner.text->setMinimumHeight(32);
        row->addWidget(banner.text, 1);
        const auto kind = HomeBanner(i);
        // Only these kinds get a button, and each of them has its case in runBanner(). A kind
        // added here without a case there would show a button that does nothing.
        if (kind == HomeBanner::blocked || kind == HomeBanner::released || kind == HomeBanner::signInAgain
            || kind == HomeBanner::stale || kind == HomeBanner::storageFull) {
            banner.action = new QPushButton;
            row->addWidget(banner.action, 0, Qt::AlignVCenter);
            connect(banner.action, &QPushButton::clicked, this, [this, kind] { runBanner(kind); });
        }
        // Cards start hidden, and showSnapshot() reveals those that apply.
        banner.card->hide();
        body->addWidget(banner.card);
    }

    _cadet = new HomeCard;
    {
        auto *column = paddedColumn(_cadet);
        _cadetName = new PlainLabel;
        _cadetName->setObjectName(QStringLiteral("cadetName"));
        _cadetSubtitle = new PlainLabel;
        column->addWidget(_cadetName);
        column->addWidget(_cadetSubtitle);
    }
    _cadet->hide();
    body->addWidget(_cadet);

    _status = new HomeCard;
    {
        auto *column = paddedColumn(_status);
        // As with the banners, the index of a line is its StatusLine value, so the labels can be
        // found without a search.
        for (std::size_t i = 0; i < _lines.size(); ++i) {
            const auto line = StatusLine(i);
            const bool error = line == StatusLine::evidenceRefused || line == StatusLine::syncFailed;
            // The two failures use the error widget; showSnapshot() recognises it by its type and
            // updates it through showError() instead of setText().
            _lines[i] = error ? new ErrorText(QString()) : new PlainLabel;
            _lines[i]->hide();
            column->addWidget(_lines[i]);
        }
        _lines[std::size_t(StatusLine::evidenceWaiting)]->setObjectName(QStringLiteral("evidenceWaiting"));
        _lines[std::size_t(StatusLine::evidenceRefused)]->setObjectName(QStringLiteral("evidenceRefused"));
        column->addSpacing(kButtonGap);
        _syncNow = new FilledButton;
        _syncNow->setObjectName(QStringLiteral("syncNow"));
        column->addWidget(_syncNow);
        connect(_syncNow, &QPushButton::clicked, this, &HomeScreen::syncNow);
    }
    body->addWidget(_status);

    _book = new HomeTile(QStringLiteral("icons/book.svg"));
    _voyages = new HomeTile(QStringLiteral("icons/sailing.svg"));
    _checks = new HomeTile(QStringLiteral("icons/flag.svg"));
    _settings = new HomeTile(QStringLiteral("icons/settings.svg"));
    // Each row ties a tile to the member of HomePages that makes its page and to the page's name
    // on the stack, so the loop below can connect them all alike.
    const struct
    {
        HomeTile *tile;
        PageConstructor HomePages::*page;
        const QString &name;
    } tiles[] = {
        { _book, &HomePages::book, page_name::book },
        { _voyages, &HomePages::voyages, page_name::voyages },
        { _checks, &HomePages::checks, page_name::checks },
        { _settings, &HomePages::settings, page_name::settings },
    };
    for (const auto &tile : tiles) {
        body->addWidget(tile.tile);
        // The lambda copies the member pointer and the name, since the table is gone once the
        // constructor returns. The page itself is made anew at each click.
        connect(tile.tile, &QAbstractButton::clicked, this,
                [this, page = tile.page, name = tile.name] { open(_pages.*page, name); });
    }
    // Gaps between the cards; a hidden card takes no gap of its own.
    body->column()->setSpacing(kGap);

    // The state can outlive the page; the connection ends by itself when the page is deleted.
    connect(&_state, &AppState::changed, this, &HomeScreen::scheduleRefresh);
    refresh();
}

QWidget *HomeScreen::firstFocus() const
{
    return _syncNow;
}

void HomeScreen::scheduleRefresh()
{
    // Three changes in a row set one timer: the first sets the flag, the other two return here.
    if (_refreshScheduled)
        return;
    _refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so a change reported while it runs schedules another one and
        // is not lost.
        _refreshScheduled = false;
        refresh();
    });
}

void HomeScreen::refresh()
{
    showSnapshot(HomeSnapshot::of(_state));
}

void HomeScreen::showSnapshot(const HomeSnapshot &snapshot)
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const Theme &theme = themeOf(this);

    _title->setText(kTitle.in(l10n));
    _title->setFont(theme.titleLarge.font(font()));

    // All banners are hidden first, so one that no longer applies disappears without having to be
    // compared with the last snapshot.
    for (Banner &banner : _banners)
        banner.card->hide();
    for (const BannerView &view : homeBanners(snapshot, l10n)) {
        Banner &banner = _banners[std::size_t(view.banner)];
        banner.card->setObjectName(view.key);
        banner.card->setTone(view.error ? HomeCard::Tone::error : HomeCard::Tone::secondary);
        banner.text->setText(view.text);
        // Banners without a button have no action widget to update.
        if (banner.action) {
            banner.action->setObjectName(view.actionKey);
            banner.action->setText(view.actionLabel);
            banner.action->setEnabled(view.actionEnabled);
        }
        banner.card->show();
    }

    _cadet->setVisible(snapshot.cadet.has_value());
    if (snapshot.cadet) {
        _cadetName->setText(snapshot.cadet->name);
        _cadetName->setFont(theme.titleLarge.font(font()));
        _cadetSubtitle->setText(snapshot.cadet->subtitle);
        _cadetSubtitle->setVisible(!snapshot.cadet->subtitle.isEmpty());
    }

    // The loop below reads this array at every index of _lines, so the two need the same length,
    // with room for each StatusLine value.
    std::array<const StatusLineView *, 7> shown {};
    // Kept in a variable because `shown` points into it until the loop below is done.
    const std::vector<StatusLineView> lines = statusLines(snapshot, l10n, locale(), _state.clocks().epochSeconds());
    for (const StatusLineView &line : lines)
        shown[std::size_t(line.line)] = &line;
    for (std::size_t i = 0; i < _lines.size(); ++i) {
        // A line the snapshot does not report gets an empty text, which hides it.
        const QString text = shown[i] ? shown[i]->text : QString();
        if (auto *error = qobject_cast<ErrorText *>(_lines[i])) {
            // An error is shown again only when its text or visibility has to change. With an
            // empty text and a hidden label, isHidden() and isEmpty() are both true and nothing
            // happens; with the same text in a label that is hidden, they differ and showError()
            // runs.
            if (error->text() != text || error->isHidden() != text.isEmpty())
                error->showError(text);
            continue;
        }
        _lines[i]->setText(text);
        _lines[i]->setVisible(!text.isEmpty());
    }
    _syncNow->setText(syncButtonLabel(snapshot, l10n));
    // Blocks a second press while a round is running; the refresh after the round enables the
    // button again.
    _syncNow->setEnabled(!snapshot.syncRunning);

    _book->setLabel(kBook.in(l10n));
    _voyages->setLabel(kVoyages.in(l10n));
    _checks->setLabel(kChecks.in(l10n));
    _checks->setBadge(snapshot.checks);
    _settings->setLabel(kSettings.in(l10n));
}

void HomeScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Made before it was placed in the window, the page read the texts of no language yet.
    refresh();
}

void HomeScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The title fonts are derived from the page's own font, so a font change has to set them
    // again. They are set on child labels, which does not send this page another FontChange.
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::FontChange)
        scheduleRefresh();
}

void HomeScreen::runBanner(HomeBanner banner)
{
    switch (banner) {
    case HomeBanner::blocked:
    case HomeBanner::released:
    case HomeBanner::signInAgain:
        open(_pages.signInAgain, kSignInPage);
        return;
    case HomeBanner::stale:
        syncNow();
        return;
    case HomeBanner::storageFull:
        _state.dismissStorageFull();
        return;
    // The other banners have no button, so no click brings them here.
    default:
        return;
    }
}

void HomeScreen::open(const PageConstructor &page, const QString &name)
{
    PageStack *stack = PageStack::of(this);
    // Checked before the page is made: without a stack nothing would own or show the new widget.
    if (!stack)
        return;
    stack->push(page(_state), name);
}

void HomeScreen::syncNow()
{
    // The task is not kept: the round runs on by itself, and its progress comes back through the
    // state's changed signal.
    syncInBackground(&_state);
}

} // namespace kelvora
