/*
 * Draws one chapter of a record book from a title, intro paragraphs and the sections registered
 * for its key. The constructor builds a slot for each section; refresh() then reads the package
 * and entries again and passes one shared context to the sections, replacing one that throws with
 * a notice while the others carry on. Sections reach back through the screen for titles, days,
 * signing and further pages. Signing and page opening are coroutines, each with a flag against a
 * second start, and they check after waiting whether the screen still exists.
 */
#include "ui/chapters/chapter_screen.h"

#include "documents/json_read.h"
#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/chapter_title.h"
#include "ui/chapters/form_texts.h"
#include "ui/day.h"
#include "ui/elements.h"
#include "ui/signing/sign_flow_page.h"
#include "ui/theme.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const TextPair kNoRows { QStringLiteral("Ridu pole."), QStringLiteral("No rows.") };
const TextPair kBroken { QStringLiteral("Seda praktikapäeviku osa ei saa näidata."),
                         QStringLiteral("This part of the record book cannot be shown.") };
const TextPair kSaved { QStringLiteral("Salvestatud"), QStringLiteral("Saved") };

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

PlainLabel *line(QWidget *parent)
{
    auto *label = new PlainLabel(parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

ChapterScreen::ChapterScreen(AppState &app, std::string book, std::string chapterKey, ChapterScreenParts parts,
                             QWidget *parent)
    : QWidget(parent)
    , _app(app)
    , _book(std::move(book))
    , _key(std::move(chapterKey))
    , _openSignFlow(parts.openSignFlow ? std::move(parts.openSignFlow) : signFlowOpener(app))
    , _refreshTimer(new QTimer(this))
    , _titleBar(new ElidedLine(this))
    , _heading(nullptr)
    , _intro(nullptr)
    , _introLines(nullptr)
    , _noRows(nullptr)
    , _watch(app, this, [this] { refresh(); })
{
    const Theme &theme = themeOf(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _titleBar->setObjectName(QStringLiteral("chapterTitleBar"));
    _titleBar->setFont(theme.titleMedium.font(font()));
    _titleBar->setContentsMargins(24, 16, 24, 8);
    column->addWidget(_titleBar);

    auto *body = new FormBody(this);
    body->alignTop();
    body->setObjectName(QStringLiteral("chapterBody"));
    column->addWidget(body, 1);
    _heading = line(nullptr);
    _heading->setFont(theme.titleLarge.font(font()));
    _heading->setAccessibleDescription(QString());
    body->addWidget(_heading);
    _intro = new QWidget;
    _introLines = new QVBoxLayout(_intro);
    _introLines->setContentsMargins(0, 8, 0, 0);
    _introLines->setSpacing(6);
    body->addWidget(_intro);
    auto *gap = new QWidget;
    gap->setFixedHeight(12);
    body->addWidget(gap);

    const ChapterSections &sections = parts.sections ? *parts.sections : ChapterSections::installed();
    for (const ChapterSections::Maker &make : sections.makersFor(_key)) {
        ChapterSection *section = nullptr;
        // A maker that throws leaves the section null. Its slot is still added, with the notice
        // showing, and refresh() passes over it later.
        try {
            section = make(*this);
        } catch (...) {
        }
        auto *broken = line(nullptr);
        broken->setObjectName(QStringLiteral("sectionBroken"));
        broken->hide();
        body->addWidget(broken);
        // The section decides what of itself shows; the holder is what a failure hides.
        auto *holder = new QWidget;
        auto *holding = new QVBoxLayout(holder);
        holding->setContentsMargins(0, 0, 0, 0);
        body->addWidget(holder);
        if (section)
            holding->addWidget(section);
        else
            broken->show();
        _slots.push_back({ section, holder, broken });
    }
    _noRows = line(nullptr);
    _noRows->setObjectName(QStringLiteral("noRows"));
    // Depends on the number of slots alone: a chapter whose sections all hide themselves does not
    // get this line.
    _noRows->setVisible(_slots.empty());
    body->addWidget(_noRows);

    _refreshTimer->setSingleShot(true);
    // A zero interval fires on the next pass of the event loop, and restarting a pending
    // single-shot timer folds several requests into one refresh.
    _refreshTimer->setInterval(0);
    connect(_refreshTimer, &QTimer::timeout, this, &ChapterScreen::refresh);
    refresh();
    // Started last, because its callback is refresh(), which uses the widgets and slots made
    // above.
    _watch.start();
}

ChapterScreen::~ChapterScreen()
{
    // The watch calls back into refresh(), so it is disposed while the slots and child widgets
    // still exist.
    _watch.dispose();
}

QWidget *ChapterScreen::firstFocus() const
{
    for (const Slot &slot : _slots) {
        // isHidden() and isVisibleTo() look at explicit hiding only, so a target is found even
        // before the screen itself is on display, when isVisible() would be false throughout.
        if (!slot.section || slot.holder->isHidden() || slot.section->isHidden())
            continue;
        for (QWidget *child : slot.section->findChildren<QWidget *>()) {
            if (child->focusPolicy() & Qt::TabFocus && child->isVisibleTo(slot.section))
                return child;
        }
    }
    return nullptr;
}

void ChapterScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange || event->type() == QEvent::LanguageChange)
        refreshSoon();
}

void ChapterScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Made before it sat in the window, the page read the default language, and its sections
    // were laid out before their new rows were shown.
    if (!_shownOnce || AppLocalizations::of(this).localeName() != _lang) {
        // Later showings refresh only if the language differs from _lang, which refresh() records.
        _shownOnce = true;
        refresh();
    }
}

void ChapterScreen::refreshSoon()
{
    _refreshTimer->start();
}

PackageView ChapterScreen::_package() const
{
    const std::optional<Json> &package = _app.package();
    return package ? PackageView(*package) : PackageView();
}

// Returns a copy, and an empty object when the key is unknown or the package cannot be read. The
// title then comes out without parts and the intro stays hidden, with no null check in the
// callers.
Json ChapterScreen::_chapterEntry(const PackageView &package) const
{
    try {
        for (const Json *chapter : package.formChapters(_book)) {
            if (json::text(*chapter, "key") == _key)
                return *chapter;
        }
    } catch (const std::exception &) {
    }
    return Json::object();
}

QString ChapterScreen::title(const PackageView &package, QStringView lang) const
{
    const Json entry = _chapterEntry(package);
    QStringList parts;
    const QString number = fromUtf8(json::asText(json::member(entry, "no")));
    // Joining only the parts that exist avoids a stray space: "3" and "Steering" give "3
    // Steering", and either one alone stands by itself.
    if (!number.isEmpty())
        parts << number;
    const QString name = layoutText(entry.value("title", Json()), lang);
    if (!name.isEmpty())
        parts << name;
    return parts.join(QLatin1Char(' '));
}

std::string ChapterScreen::version() const
{
    try {
        return _package().bookVersion(_book);
    } catch (const std::exception &) {
        return {};
    }
}

std::string ChapterScreen::today() const
{
    return ymd(_app.clocks().localNow());
}

DayRange ChapterScreen::voyageRange(const VoyageInfo &voyage, bool toToday) const
{
    DayRange range;
    if (!voyage.signOn.empty())
        range.first = voyage.signOn;
    // Read once, so that the comparison and the end of the range agree even when midnight passes
    // in between.
    const std::string now = today();
    range.last = now;
    // An actual sign-off takes precedence over newShipEnd even when it is an empty text, and the
    // range then ends today. A sign-off three days ago ends the range on that day; one next week
    // leaves it at today.
    const std::optional<std::string> end = voyage.signOffActual ? voyage.signOffActual : voyage.newShipEnd;
    if (!toToday && end && !end->empty() && *end < now)
        range.last = *end;
    return range;
}

void ChapterScreen::refresh()
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    // Content knows two languages here, so anything but Estonian reads the English texts.
    const QString lang = l10n.isEstonian() ? QStringLiteral("et") : QStringLiteral("en");
    _lang = l10n.localeName();
    PackageView package;
    try {
        package = _package();
    } catch (const std::exception &) {
    }
    const Json entry = _chapterEntry(package);
    const QString heading = title(package, lang);
    _titleBar->setFullText(heading);
    _heading->setText(heading);
    _heading->setVisible(!heading.isEmpty());

    const Json *intro = json::member(entry, ("intro_" + lang).toStdString());
    // English steps in only when the key is absent; an intro in the page's language that is not a
    // list gives no paragraphs.
    if (!intro)
        intro = json::member(entry, "intro_en");
    QStringList paragraphs;
    if (intro && intro->is_array()) {
        for (const Json &item : *intro) {
            if (item.is_string())
                paragraphs << fromUtf8(item.get<std::string>());
        }
    }
    const QList<PlainLabel *> lines = _intro->findChildren<PlainLabel *>(Qt::FindDirectChildrenOnly);
    // Labels are reused and never removed. Going from three paragraphs to two hides the third
    // label; going from two to three adds one.
    for (qsizetype i = 0; i < std::max(lines.size(), paragraphs.size()); ++i) {
        PlainLabel *paragraph = i < lines.size() ? lines[i] : nullptr;
        if (!paragraph) {
            paragraph = line(_intro);
            paragraph->setFont(themeOf(this).bodySmall.font(font()));
            _introLines->addWidget(paragraph);
        }
        paragraph->setVisible(i < paragraphs.size());
        if (i < paragraphs.size())
            paragraph->setText(paragraphs[i]);
    }
    _intro->setVisible(!paragraphs.isEmpty());

    _noRows->setText(kNoRows.in(l10n));
    const ChapterState state(package, _watch.entries(), _book, today());
    // Package, entry and state are locals of this call, so a section that needs their data
    // afterwards has to keep a copy.
    const ChapterContext context { package, entry, _watch.entries(), state, l10n, lang };
    for (Slot &slot : _slots) {
        slot.broken->setText(kBroken.in(l10n));
        if (!slot.section)
            continue;
        bool shown = true;
        try {
            slot.section->refresh(context);
        } catch (...) {
            // Holds for this pass only: if the section's next refresh succeeds, its holder returns
            // and the notice goes.
            shown = false;
        }
        slot.holder->setVisible(shown);
        slot.broken->setVisible(!shown);
        // What a section changed inside itself reaches the scrolling column.
        slot.holder->layout()->invalidate();
        slot.holder->updateGeometry();
    }
}

void ChapterScreen::sign(SignRequest request, std::function<void()> onSaved)
{
    QCoro::Task<void> signing = _sign(std::move(request), std::move(onSaved));
    // Runs on by itself; it ends in its own catch.
}

// Both parameters are taken by value so that they live in the coroutine's frame; sign() has
// returned long before the flow ends.
QCoro::Task<void> ChapterScreen::_sign(SignRequest request, std::function<void()> onSaved)
{
    // Turns null if the screen is destroyed during a wait, so it is tested after each wait before
    // a member is touched.
    QPointer<ChapterScreen> self(this);
    try {
        if (_signing || _watch.refuseIfUpdateNeeded())
            co_return;
        _signing = true;
        // A local copy, so the opener outlives the screen if that is closed while the flow runs.
        const OpenSignFlow open = _openSignFlow;
        bool saved = false;
        try {
            QCoro::Task<bool> flow = open(this, std::move(request));
            saved = co_await std::move(flow);
        } catch (...) {
            // A flow that fails counts as not saved: the flag is released, and neither onSaved nor
            // the refresh runs.
            if (self)
                self->_signing = false;
            co_return;
        }
        if (!self)
            co_return;
        const PageStack *stack = PageStack::of(this);
        // The screen may still exist but have left its stack; then there is nothing to update. A
        // screen outside any stack carries on.
        if (stack && !stack->pageOf(this)) {
            _signing = false;
            co_return;
        }
        if (saved && onSaved)
            onSaved();
        // Runs after an abandoned flow as well. The flag stays set until it is done, so another
        // signing cannot start in the meantime.
        QCoro::Task<void> after = _watch.refreshAfterFlow();
        co_await std::move(after);
        if (self)
            self->_signing = false;
    } catch (...) {
        if (self)
            self->_signing = false;
    }
}

void ChapterScreen::openPage(PageBuilder builder)
{
    QCoro::Task<void> opening = _openPage(std::move(builder));
    // Runs on by itself; it ends in its own catch.
}

QCoro::Task<void> ChapterScreen::_openPage(PageBuilder builder)
{
    QPointer<ChapterScreen> self(this);
    try {
        if (_pageOpen || _watch.refuseIfUpdateNeeded())
            co_return;
        PageStack *stack = PageStack::of(this);
        // Checked before the flag is set and the page is built, so leaving here needs no reset and
        // no page is left without an owner.
        if (!stack || !builder)
            co_return;
        _pageOpen = true;
        QWidget *page = builder();
        QCoro::Task<std::optional<bool>> pushed = stack->pushForResult<bool>(page, page_name::form);
        const std::optional<bool> result = co_await std::move(pushed);
        if (!self)
            co_return;
        _pageOpen = false;
        // Looked up again, since the screen may have moved or left its stack during the wait. The
        // message appears only if the page returned true; a page closed without a result counts as
        // not saved.
        const PageStack *shown = PageStack::of(this);
        if (result.value_or(false) && shown && shown->pageOf(this))
            _watch.showMessage(kSaved.in(this));
    } catch (...) {
        if (self)
            self->_pageOpen = false;
    }
}

QWidget *makeChapterScreen(AppState &app, const std::string &book, const std::string &chapterKey)
{
    return new ChapterScreen(app, book, chapterKey);
}

} // namespace kelvora
