/*
 * Builds one chapter's cards from the package and the local log, and opens a form page when a
 * card's edit action runs. A change of the app state or the locale starts a zero-delay timer that
 * leads to refresh; _refresh then works out the lock, collects one key and one content per form,
 * and hands both lists to _cards. The edit action makes a FieldsFormPage whose builder calls the
 * chapter's save function, and _open shows that page and waits for its answer. Edit actions and
 * the wait can outlive the widget, so both check a QPointer before touching it.
 */
#include "ui/chapters/record_chapters.h"

#include "documents/json_read.h"
#include "signing/form_drafts.h"
#include "signing/forms_state.h"
#include "app/app_state.h"
#include "l10n/app_localizations.h"
#include "l10n/shared_texts.h"
#include "ui/chapters/fields_form_page.h"
#include "ui/chapters/record_card.h"
#include "ui/elements.h"
#include "ui/keyed_list.h"
#include "ui/page_stack.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <set>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

// Each pair holds the Estonian text first and the English one second.
const TextPair kBookLocked { QStringLiteral("See praktikapäevik on kooli esitatud ja seda ei saa praegu muuta."),
                             QStringLiteral("This record book has been submitted to the school and cannot be changed now.") };
const TextPair kSharedLocked { QStringLiteral("Sinu andmeid ja tunnistusi ei saa muuta, kuni praktikapäevik ootab kooli "
                                              "otsust."),
                               QStringLiteral("Your details and certificates cannot be changed while a record book waits "
                                              "for the school's decision.") };
const TextPair kNoShip { QStringLiteral("Laeva veel ei ole – laeva vorm tuleb selle praktikapäeviku reisiga."),
                         QStringLiteral("No ship yet – a ship's form comes with a voyage of this record book.") };
const TextPair kOfVoyage { QStringLiteral("Salvestatakse koos reisiga: vorm tehakse, kui reis on praktikapäevikus."),
                           QStringLiteral("Saved with the voyage: the form is made when the voyage is in the record book.") };
const TextPair kSaved { QStringLiteral("Salvestatud"), QStringLiteral("Saved") };

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The result refers into the package or to a shared empty map, so it must not be kept longer than
// the package. A book without the layout gives cards without fields, not an error.
const Json &layoutOf(const PackageView &package, const std::string &book, std::string_view name)
{
    const Json *layout = package.formLayout(book, name);
    return layout ? *layout : json::emptyMap();
}

PlainLabel *noteLine(QWidget *parent, bool error)
{
    auto *label = new PlainLabel(parent);
    label->setWordWrap(true);
    if (error)
        label->setForegroundRole(QPalette::BrightText);
    return label;
}

// Turns the page's plain field keys into the keys the entry needs, in the same order: with the
// prefix "free:3." the field "name" becomes "free:3.name".
OrderedMap<std::string> prefixed(const OrderedMap<std::string> &map, const std::string &prefix)
{
    OrderedMap<std::string> out;
    for (const auto &[key, value] : map)
        out.set(prefix + key, value);
    return out;
}

OrderedMap<std::int64_t> prefixed(const OrderedMap<std::int64_t> &map, const std::string &prefix)
{
    OrderedMap<std::int64_t> out;
    for (const auto &[key, value] : map)
        out.set(prefix + key, value);
    return out;
}

} // namespace

// The first refresh runs directly, not through the timer, so the cards are there when the
// constructor returns. It must stay last, since it uses the notes, the card list and their layout.
RecordChapters::RecordChapters(AppState &state, std::string book, Chapter chapter, OpenPage openPage,
                               QWidget *parent)
    : QWidget(parent)
    , _state(state)
    , _book(std::move(book))
    , _chapter(chapter)
    , _openPage(std::move(openPage))
    , _refreshTimer(new QTimer(this))
    , _lockNote(noteLine(this, true))
    , _noShip(noteLine(this, false))
    , _broken(noteLine(this, true))
    , _cards(new KeyedList(this))
{
    _lockNote->setObjectName(QStringLiteral("formsLocked"));
    _noShip->setObjectName(QStringLiteral("noShip"));
    _cards->setSpacing(12);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(_broken);
    column->addWidget(_lockNote);
    column->addWidget(_noShip);
    column->addWidget(_cards);
    // With a zero interval the refresh waits for the event loop, and starting a running timer only
    // restarts it. Several state changes in one go therefore cost one refresh.
    _refreshTimer->setSingleShot(true);
    _refreshTimer->setInterval(0);
    connect(_refreshTimer, &QTimer::timeout, this, &RecordChapters::refresh);
    connect(&_state, &AppState::changed, _refreshTimer, qOverload<>(&QTimer::start));
    refresh();
}

// A package that cannot be read counts as one without record forms, so the section stays empty
// instead of showing the unreadable note. Only DocumentError is handled here; other exceptions go
// on to the caller.
bool RecordChapters::shows(const PackageView &package, const std::string &book)
{
    try {
        return package.hasRecordForms(book);
    } catch (const json::DocumentError &) {
        return false;
    }
}

void RecordChapters::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        _refreshTimer->start();
}

void RecordChapters::refresh()
{
    const PackageView package = _state.package() ? PackageView(*_state.package()) : PackageView();
    try {
        // Hidden first, so that a note left by an earlier failure goes away once the package can
        // be read again.
        _broken->hide();
        _refresh(package);
    } catch (...) {
        // A package of the wrong shape: this section says so, the rest of the screen works.
        _broken->setText(texts::partUnreadable.in(this));
        // The failure may come after some notes were already updated, so everything but this note
        // is cleared.
        _broken->show();
        _lockNote->hide();
        _noShip->hide();
        _cards->reconcile({}, {});
    }
}

void RecordChapters::_refresh(const PackageView &package)
{
    const AppLocalizations &l10n = AppLocalizations::of(this);
    const QString lang = l10n.localeName();
    if (!shows(package, _book)) {
        _lockNote->hide();
        _noShip->hide();
        _cards->reconcile({}, {});
        return;
    }
    const FormsState forms(package, _state.services().log->all(), _book);
    const std::string version = package.bookVersion(_book);
    // The save functions run long after this method has returned, so their lambdas take copies of
    // the book and its version. The version is the one the card was built from.
    const std::string book = _book;
    const FormsLocked locks = package.formsLocked(_book);
    const bool locked = _chapter == Chapter::particulars ? locks.book : locks.shared;
    _lockNote->setText((_chapter == Chapter::particulars ? kBookLocked : kSharedLocked).in(l10n));
    _lockNote->setVisible(locked);
    _noShip->hide();

    // The two lists run in parallel: the content at index i belongs to the key at index i, so each
    // push to one needs a push to the other.
    QStringList keys;
    std::vector<RecordCardContent> contents;
    // The returned action owns copies of all that the page needs, because the package and the
    // lists here are gone when it runs. The guard is tested before _state or _open is reached
    // through this.
    const QPointer<RecordChapters> self(this);
    const auto opener = [self, this](QString title, std::vector<LayoutItem> items, FormRecordView::Values values,
                                     FieldsFormPage::Builder build) {
        return [self, this, title, items, values, build] {
            if (!self)
                return;
            _open(new FieldsFormPage(_state, title, items, values, build));
        };
    };

    if (_chapter == Chapter::personal) {
        const Json &layout = layoutOf(package, _book, "personal");
        const std::int64_t rows = package.trainingOfficerRows(_book);
        std::vector<LayoutItem> items = personalItems(l10n, layout, rows, lang);
        // Holds only the layout's own field keys. The training officers' keys, such as
        // "to.0.name", are left out, and savePersonal gets the number of officer rows beside this
        // set.
        std::set<std::string> layoutKeys;
        for (const FieldSpec &field : fieldsOf(layoutItems(layout, lang)))
            layoutKeys.insert(field.key);
        // An Estonian heading that is missing or not a text gives way to the English one.
        const Json *heading = json::member(layout, l10n.isEstonian() ? "heading_et" : "heading_en");
        if (!heading || !heading->is_string())
            heading = json::member(layout, "heading_en");
        const QString title = fromUtf8(json::asText(heading && heading->is_string() ? heading : nullptr));
        const FormRecordView record = forms.personal();
        RecordCardContent card { title, std::nullopt, items, record, {}, QStringLiteral("personal-edit"), false };
        if (!locked)
            card.edit = opener(title, items, record.values,
                               [book, version, layoutKeys, rows](const OrderedMap<std::string> &fields,
                                                                 const OrderedMap<std::int64_t> &times) {
                                   return savePersonal(book, fields, times, layoutKeys, rows, version);
                               });
        keys << QStringLiteral("personal");
        contents.push_back(std::move(card));
    } else if (_chapter == Chapter::certificates) {
        const Json &layout = layoutOf(package, _book, "certificates");
        // Finds a layout row by its key; the first row wins when a key is repeated. The pointers
        // refer into the layout, so they serve only within this call.
        std::map<std::string, const Json *> rows;
        for (const Json *row : json::mapItems(layout, "rows"))
            rows.emplace(json::asText(json::member(*row, "key")), row);
        for (const CertificateView &view : forms.certificates()) {
            // Searching back from position 0 can match only at the start: "free:3" is free,
            // "x-free:3" is not.
            const bool free = view.ref.rfind("free:", 0) == 0;
            std::vector<LayoutItem> items;
            for (FieldSpec &field : certificateItems(l10n, layout, free, lang))
                items.emplace_back(std::move(field));
            const auto row = rows.find(view.ref);
            // A free certificate is titled by the name in the record, a listed one by its layout
            // row. If neither is found, the title stays empty.
            QString title;
            std::optional<QString> subtitle;
            if (free) {
                title = fromUtf8(view.name.value_or(std::string()));
            } else if (row != rows.end()) {
                title = fromUtf8(json::languageText(*row->second, lang.toStdString()));
            }
            if (row != rows.end()) {
                if (const std::string *stcw = json::textOf(json::member(*row->second, "stcw")); stcw && !stcw->empty())
                    subtitle = fromUtf8(*stcw);
            }
            const QString ref = fromUtf8(view.ref);
            RecordCardContent card { title, subtitle, items, view.record, {},
                                     QStringLiteral("certificate-edit-") + ref, true };
            // The page works with bare column keys, the same for each certificate. The ref is put
            // before fields and times alike, so that the two still match and certificates stay
            // apart in one entry.
            if (!locked)
                card.edit = opener(title, items, view.record.values,
                                   [book, version, prefix = view.ref + "."](const OrderedMap<std::string> &fields,
                                                                            const OrderedMap<std::int64_t> &times) {
                                       return saveCertificates(book, prefixed(fields, prefix), prefixed(times, prefix),
                                                               version);
                                   });
            keys << QStringLiteral("certificate-") + ref;
            contents.push_back(std::move(card));
        }
    } else {
        // All ships share this one list of fields; their cards differ in title, ref and record.
        const std::vector<LayoutItem> items = layoutItems(layoutOf(package, _book, "particulars"), lang);
        const std::vector<ParticularsView> views = forms.particulars();
        _noShip->setText(kNoShip.in(l10n));
        _noShip->setVisible(views.empty());
        for (const ParticularsView &view : views) {
            const QString title = fromUtf8(view.name);
            const QString ref = fromUtf8(view.ref);
            RecordCardContent card { title, view.voyage ? std::optional<QString>(kOfVoyage.in(l10n)) : std::nullopt,
                                     items, view.record, {}, QStringLiteral("particulars-edit-") + ref, false };
            // The ship and voyage are fixed when the card is built, so the entry goes to the form
            // that was shown even if the list changes while the page is open.
            if (!locked)
                card.edit = opener(title, items, view.record.values,
                                   [book, version, ship = view.ship(), voyage = view.voyage](
                                       const OrderedMap<std::string> &fields, const OrderedMap<std::int64_t> &times) {
                                       return saveParticulars(book, fields, times, ship, voyage, version);
                                   });
            keys << QStringLiteral("particulars-") + ref;
            contents.push_back(std::move(card));
        }
    }
    // Content is looked up by the first position of a key, so keys must be unique: with a repeated
    // one, both cards would show the first content.
    _cards->reconcile(
        keys,
        [](const QString &key) {
            auto *card = new RecordCard;
            if (key != QLatin1String("personal"))
                card->setObjectName(key);
            return card;
        },
        [&](QWidget *card, const QString &key) {
            static_cast<RecordCard *>(card)->setContent(contents[std::size_t(keys.indexOf(key))]);
        });
}

// Takes ownership of a page that has no parent yet, so each early return has to delete it. QCoro
// starts the task at once and lets it run on although the edit action drops the result.
QCoro::Task<void> RecordChapters::_open(QWidget *page)
{
    try {
        if (_opening) {
            delete page;
            co_return;
        }
        const QPointer<RecordChapters> self(this);
        PageStack *stack = PageStack::of(this);
        if (!_openPage && !stack) {
            delete page;
            co_return;
        }
        // Set before the first wait, so that a second press of an edit button meanwhile finds it
        // and drops its page.
        _opening = true;
        std::optional<bool> answer;
        if (_openPage) {
            QCoro::Task<std::optional<bool>> opening = _openPage(page);
            answer = co_await std::move(opening);
        } else {
            QCoro::Task<std::optional<bool>> opening = stack->pushForResult<bool>(page, page_name::form);
            answer = co_await std::move(opening);
        }
        // The section may have been destroyed while the page was open; past the wait, members may
        // be used only if it still exists.
        if (!self)
            co_return;
        _opening = false;
        // Both false and no answer fail this comparison, so only a saved entry is announced. With
        // an open-page action of its own, the caller is left to report it. The stack is looked up
        // anew instead of trusting the pointer from before the wait.
        if (answer == true && !_openPage) {
            if (PageStack *shown = PageStack::of(this))
                shown->messages()->showMessage(kSaved.in(this));
        }
    } catch (...) {
    }
}

} // namespace kelvora
