/*
 * Answers questions about one downloaded package by walking its JSON: a book's structure, forms
 * and levels lie under "books", its state under "book_state" with the same key. Most answers are
 * read anew on each call, while titles, levels, statuses and test numbers go through _cached,
 * which keeps the first result per book in the shared index. The document is const, so a cached
 * value never goes stale. A book the package lacks reads as an empty map.
 */
#include "documents/package_view.h"

#include "documents/best_row.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace kelvora {

using json::MapList;
using Json = PackageView::Json;

// What is derived from the document on first use, once per book. Lookups that would walk the
// document again for each task (the structure, 2,000 task rows, the "levels" map) read from here.
struct PackageView::BookIndex
{
    // An empty optional means the value was never made; an empty map inside it is a finished
    // answer, so a book without task rows is not walked again.
    std::optional<OrderedMap<TaskStatus>> statuses;
    std::optional<OrderedMap<std::string>> titlesEt;
    std::optional<OrderedMap<std::string>> titlesEn;
    std::optional<OrderedMap<std::string>> levels;
    std::optional<std::set<std::string>> testsNeedingReason;
};

// Copies of a view share it; a view handed to a background worker may fill it from there.
struct PackageView::Index
{
    std::mutex mutex;
    // Map nodes stay where they are when other books are added, which keeps the references _cached
    // has handed out valid; std::less<> lets a string_view be looked up without making a string.
    std::map<std::string, BookIndex, std::less<>> books;
};

PackageView::PackageView()
    : PackageView(std::shared_ptr<const Json>())
{ }

PackageView::PackageView(Json package)
    : PackageView(std::make_shared<const Json>(std::move(package)))
{ }

// A null pointer is replaced by an empty map, so _package can be dereferenced everywhere without a
// check; the default constructor relies on this.
PackageView::PackageView(std::shared_ptr<const Json> package)
    : _package(package ? std::move(package) : std::make_shared<const Json>(Json::object()))
    , _index(std::make_shared<Index>())
{ }

// Made outside the lock, so that making may use other cached values; of two makers the first
// to finish wins, and both made the same value.
template<typename T, typename Make>
const T &PackageView::_cached(std::string_view book, std::optional<T> BookIndex::*slot, Make make) const
{
    {
        std::lock_guard lock(_index->mutex);
        const auto it = _index->books.find(book);
        if (it != _index->books.end() && it->second.*slot)
            return *(it->second.*slot);
    }
    // When make throws, as taskStatus can on a signer name that is not a text, nothing is stored
    // and the next call tries again.
    T made = make();
    std::lock_guard lock(_index->mutex);
    // The lock was released in between, so the book is searched for again: another thread may have
    // added it meanwhile.
    auto it = _index->books.find(book);
    if (it == _index->books.end())
        it = _index->books.emplace(std::string(book), BookIndex {}).first;
    std::optional<T> &target = it->second.*slot;
    // A filled slot is never overwritten, because callers may already hold references into it; the
    // later maker's value is dropped.
    if (!target)
        target = std::move(made);
    return *target;
}

const Json &PackageView::_books() const
{
    return json::requiredMap(*_package, "books");
}

const Json &PackageView::_book(std::string_view book) const
{
    return json::requiredMap(_books(), book);
}

const Json &PackageView::_structure(std::string_view book) const
{
    return json::requiredMap(_book(book), "structure");
}

// State sits beside "books" at the root, so a book may have a structure and no state; its lists
// then come out empty.
const Json &PackageView::_state(std::string_view book) const
{
    return json::requiredMap(json::requiredMap(*_package, "book_state"), book);
}

std::vector<std::string> PackageView::bookKeys() const
{
    std::vector<std::string> keys;
    for (const auto &[key, book] : _books().items())
        keys.push_back(key);
    return keys;
}

std::string PackageView::bookVersion(std::string_view book) const
{
    return json::asText(json::member(_structure(book), "version"));
}

std::string PackageView::voyageBookVersion(std::string_view book) const
{
    std::string own = bookVersion(book);
    if (!own.empty())
        return own;
    for (const std::string &key : bookKeys()) {
        std::string version = bookVersion(key);
        if (!version.empty())
            return version;
    }
    return {};
}

// Tries the title in the given language, then the label, then the key itself, but never the other
// language's title: with only "title_et" and the label "Deck", "en" gives "Deck".
std::string PackageView::bookTitle(std::string_view book, std::string_view lang) const
{
    std::string title = json::text(_structure(book), json::suffixedKey("title", lang));
    if (!title.empty())
        return title;
    std::string label = json::text(_book(book), "label");
    if (!label.empty())
        return label;
    return std::string(book);
}

std::string PackageView::cadetBook() const
{
    const Json &books = _books();
    const Json *own = json::member(cadet(), "book");
    // The cadet's book counts only when the package holds it; otherwise the first book in document
    // order is taken, or "" when there are none.
    if (own && own->is_string() && books.contains(own->get_ref<const std::string &>()))
        return own->get<std::string>();
    return books.empty() ? std::string() : books.begin().key();
}

const Json &PackageView::cadet() const &
{
    return json::requiredMap(*_package, "cadet");
}

const Json &PackageView::feedbackForm() const &
{
    return json::requiredMap(*_package, "feedback_form");
}

MapList PackageView::voyages() const &
{
    return json::mapItems(*_package, "voyages");
}

MapList PackageView::checks() const &
{
    return json::mapItems(*_package, "checks");
}

MapList PackageView::parts(std::string_view book) const &
{
    return json::mapItems(_structure(book), "parts");
}

// Every language but "et" shares the English slot, so "en" and "fr" get the same map. A number met
// twice takes the later title.
const OrderedMap<std::string> &PackageView::taskTitles(std::string_view book, std::string_view lang) const &
{
    const bool estonian = lang == "et";
    return _cached(book, estonian ? &BookIndex::titlesEt : &BookIndex::titlesEn, [&] {
        const std::string_view titleKey = estonian ? "et" : "en";
        OrderedMap<std::string> titles;
        for (const Json *part : parts(book)) {
            for (const Json *function : json::mapItems(*part, "functions")) {
                for (const Json *competence : json::mapItems(*function, "competences")) {
                    for (const Json *group : json::mapItems(*competence, "groups")) {
                        for (const Json *task : json::mapItems(*group, "tasks")) {
                            const Json *no = json::member(*task, "no");
                            const Json *title = json::member(*task, titleKey);
                            // A task with no title in this language is left out rather than given
                            // the other one's, and the number must be a JSON text: 12 is skipped,
                            // "12" is kept.
                            if (no && no->is_string() && title && title->is_string())
                                titles.set(no->get<std::string>(), title->get<std::string>());
                        }
                    }
                }
            }
        }
        return titles;
    });
}

// On a temporary view the result is copied before the index can die with it; the cast to a const
// lvalue picks the overload above instead of this one again.
OrderedMap<std::string> PackageView::taskTitles(std::string_view book, std::string_view lang) const &&
{
    return static_cast<const PackageView &>(*this).taskTitles(book, lang);
}

// The book's "levels" map wins over the level written in the task: with "1.2" mapped to "II"
// there, a task "1.2" that says "I" gives "II". An entry that is not a text is left out of the
// map, so the task's own level is used.
std::optional<std::string> PackageView::taskLevel(std::string_view book, const Json &task) const
{
    const OrderedMap<std::string> &levels = _cached(book, &BookIndex::levels, [&] {
        OrderedMap<std::string> texts;
        if (const Json *map = json::asMap(json::member(_book(book), "levels"))) {
            for (const auto &[no, level] : map->items()) {
                if (level.is_string())
                    texts.set(no, level.get<std::string>());
            }
        }
        return texts;
    });
    const Json *no = json::member(task, "no");
    if (no && no->is_string()) {
        if (const std::string *level = levels.find(no->get_ref<const std::string &>()))
            return *level;
    }
    const Json *own = json::member(task, "level");
    if (own && own->is_string())
        return own->get<std::string>();
    return std::nullopt;
}

// Works in two passes: the best row of each task is picked by pointer, then only those rows become
// statuses. A signer name of the wrong kind in a row that lost does no harm, while one in a kept
// row throws for the whole book.
const OrderedMap<TaskStatus> &PackageView::taskStatus(std::string_view book) const &
{
    return _cached(book, &BookIndex::statuses, [&] {
        OrderedMap<const Json *> kept;
        for (const Json *row : chapter(book, "tasks")) {
            const Json *no = json::member(*row, "task_no");
            if (!no || !no->is_string())
                continue;
            const std::string &key = no->get_ref<const std::string &>();
            const Json *const *current = kept.find(key);
            // Of a task's rows, a passed one is the signature that counts.
            if (!current || rowBeats(*row, **current, "passed"))
                kept.set(key, row);
        }
        OrderedMap<TaskStatus> statuses;
        for (const auto &[no, row] : kept) {
            // "passed" becomes "signed" and "also" stays; any other status, a missing one
            // included, counts as "corrected".
            const std::string status = json::text(*row, "status");
            statuses.set(no,
                         TaskStatus {
                             status == "passed"     ? "signed"
                                 : status == "also" ? "also"
                                                    : "corrected",
                             json::optionalText(*row, "signer_name"),
                             json::optionalText(*row, "day"),
                             json::optionalText(*row, "sign_method"),
                         });
        }
        return statuses;
    });
}

OrderedMap<TaskStatus> PackageView::taskStatus(std::string_view book) const &&
{
    return static_cast<const PackageView &>(*this).taskStatus(book);
}

MapList PackageView::chapter(std::string_view book, std::string_view name) const &
{
    return json::mapItems(_state(book), name);
}

MapList PackageView::muster(std::string_view book) const &
{
    return chapter(book, "muster");
}

MapList PackageView::familiarisation(std::string_view book) const &
{
    return chapter(book, "familiarisation");
}

MapList PackageView::familiarisationSections(std::string_view book) const &
{
    const Json *familiarisation = json::asMap(json::member(_book(book), "familiarisation"));
    if (!familiarisation)
        return {};
    std::vector<std::pair<std::string, const Json *>> keyed;
    for (const Json *section : json::mapItems(*familiarisation, "sections"))
        keyed.emplace_back(json::asText(json::member(*section, "id")), section);
    // Ids are compared as text, so "10" comes before "2", and sections without an id have "" and
    // come first; equal ids keep document order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    MapList sections;
    for (const auto &[id, section] : keyed)
        sections.push_back(section);
    return sections;
}

MapList PackageView::familiarisationItems(std::string_view book) const &
{
    MapList items;
    for (const Json *section : familiarisationSections(book)) {
        const MapList own = json::mapItems(*section, "items");
        items.insert(items.end(), own.begin(), own.end());
    }
    return items;
}

// An empty map under "muster" is enough. This asks the book's description, not the rows that
// muster() reads from the state.
bool PackageView::familiarisationHasMuster(std::string_view book) const
{
    const Json *familiarisation = json::asMap(json::member(_book(book), "familiarisation"));
    return familiarisation && json::asMap(json::member(*familiarisation, "muster"));
}

const Json *PackageView::forms(std::string_view book) const &
{
    return json::optionalMap(_book(book), "forms");
}

MapList PackageView::formChapters(std::string_view book) const &
{
    const Json *own = forms(book);
    return own ? json::mapItems(*own, "chapters") : MapList {};
}

// Gives nullptr both when the book has no forms and when the forms lack this name; a value that is
// there but is no map throws.
const Json *PackageView::formLayout(std::string_view book, std::string_view name) const &
{
    const Json *own = forms(book);
    return own ? json::optionalMap(*own, name) : nullptr;
}

const Json *PackageView::rowLayout(std::string_view book, std::string_view kind) const &
{
    const Json *rows = formLayout(book, "rows");
    return rows ? json::optionalMap(*rows, kind) : nullptr;
}

const Json *PackageView::serviceLayout(std::string_view book) const &
{
    return formLayout(book, "service");
}

const Json *PackageView::assessmentTexts(std::string_view book) const &
{
    return formLayout(book, "assessments");
}

// Both conditions must hold for one and the same chapter, and "log" must be JSON true, not a text
// or a number.
bool PackageView::steeringLog(std::string_view book) const
{
    const MapList chapters = formChapters(book);
    return std::any_of(chapters.begin(), chapters.end(), [](const Json *chapter) {
        return json::text(*chapter, "key") == "steering" && json::isTrue(*chapter, "log");
    });
}

// Missing forms, a missing or fractional number and a negative one such as -2 all give 0, so the
// result can serve as a count.
std::int64_t PackageView::trainingOfficerRows(std::string_view book) const
{
    const Json *own = forms(book);
    const std::int64_t rows = own ? json::wholeNumber(*own, "training_officer_rows") : 0;
    return rows > 0 ? rows : 0;
}

// Needs the three layouts and the three state values, though these may be empty: "certificates":
// [] passes, a missing list does not. A layout of the wrong kind throws, while a state value of
// the wrong kind only gives false.
bool PackageView::hasRecordForms(std::string_view book) const
{
    for (std::string_view name : { "personal", "certificates", "particulars" }) {
        if (!formLayout(book, name))
            return false;
    }
    const Json &state = _state(book);
    const Json *personal = json::member(state, "personal");
    const Json *certificates = json::member(state, "certificates");
    const Json *particulars = json::member(state, "particulars");
    return personal && personal->is_object() && certificates && certificates->is_array() && particulars
        && particulars->is_array();
}

const Json &PackageView::formsPersonal(std::string_view book) const &
{
    return json::requiredMap(_state(book), "personal");
}

MapList PackageView::formsCertificates(std::string_view book) const &
{
    return chapter(book, "certificates");
}

MapList PackageView::formsParticulars(std::string_view book) const &
{
    return chapter(book, "particulars");
}

FormsLocked PackageView::formsLocked(std::string_view book) const
{
    const Json *locked = json::asMap(json::member(_state(book), "forms_locked"));
    if (!locked)
        return {};
    return { json::isTrue(*locked, "book"), json::isTrue(*locked, "shared") };
}

const std::set<std::string> &PackageView::testsNeedingReason(std::string_view book) const &
{
    return _cached(book, &BookIndex::testsNeedingReason, [&] {
        std::set<std::string> numbers;
        // Walked by hand because the entries are texts and mapItems would keep only maps; the set
        // drops repeats and sorts the numbers as text.
        if (const Json *tests = json::member(_state(book), "tests"); tests && tests->is_array()) {
            for (const Json &no : *tests) {
                if (no.is_string())
                    numbers.insert(no.get<std::string>());
            }
        }
        return numbers;
    });
}

std::set<std::string> PackageView::testsNeedingReason(std::string_view book) const &&
{
    return static_cast<const PackageView &>(*this).testsNeedingReason(book);
}

bool PackageView::hasPrintout(std::string_view book) const
{
    return json::isTrue(_book(book), "printout");
}

} // namespace kelvora
