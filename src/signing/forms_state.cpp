/*
 * Works out what the record forms show by laying saves that still wait for an answer over the
 * values of the package. The constructor picks the relevant entries and reads the voyages once;
 * entries stored later need a new object. The public getters then select saves by kind, take base
 * values from the book's state and hand both to _merge. A key function passed along translates
 * payload keys into the keys of one form and drops those of others.
 */
#include "signing/forms_state.h"

#include "signing/local_state.h"
#include "documents/json_read.h"

#include <set>
#include <utility>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view personalSave = "personal.save";
constexpr std::string_view certificatesSave = "certificates.save";
constexpr std::string_view particularsSave = "particulars.save";

// The reference can point into the entry's own JSON, so it must not be kept longer than the entry.
const Json &payloadOf(const StoredEntry &entry)
{
    return json::mapOr(json::member(entry.json, "payload"));
}

// For forms whose payload keys already are the form's keys; certificates need a real translation
// instead.
std::optional<std::string> sameKey(const std::string &key)
{
    return key;
}

// The fields the server's "web_newer" reasons name, as keys of the form.
template<typename KeyOf> std::vector<std::string> webNewerOf(const StoredEntry &entry, const KeyOf &keyOf)
{
    // Reasons of another code or an unexpected shape are skipped, not treated as errors. keyOf
    // leaves out fields of other rows, and a field named in two reasons is listed twice.
    std::vector<std::string> keys;
    for (const Json &reason : entry.reasons) {
        if (!reason.is_object() || json::asText(json::member(reason, "code")) != "web_newer")
            continue;
        const Json *params = json::asMap(json::member(reason, "params"));
        const Json *fields = params ? json::member(*params, "fields") : nullptr;
        if (!fields || !fields->is_array())
            continue;
        for (const Json &field : *fields) {
            if (!field.is_string())
                continue;
            if (std::optional<std::string> key = keyOf(field.get<std::string>()))
                keys.push_back(std::move(*key));
        }
    }
    return keys;
}

// None when a voyage's days cannot be read: the forms of voyages are left out then.
std::vector<VoyageInfo> readableVoyages(const PackageView &view, const std::vector<StoredEntry> &entries)
{
    // With no voyages, _vesselOf finds no ship either, so a save tied to a voyage no longer
    // reaches a ship's row. The personal and certificate forms still work. Other exceptions pass
    // through.
    try {
        return voyages(view, entries);
    } catch (const DayFormatError &) {
        return {};
    }
}

} // namespace

std::optional<std::string> ParticularsView::ship() const
{
    return ref.starts_with("ship:") ? std::optional(ref) : std::nullopt;
}

// Members are initialised in the order in which the class declares them, so _view must be declared
// before _voyages, which is read from it. The parameters view and book have been moved from and
// must not be used in the body.
FormsState::FormsState(PackageView view, const std::vector<StoredEntry> &entries, std::string book)
    : _view(std::move(view))
    , _book(std::move(book))
    , _voyages(readableVoyages(_view, entries))
{
    for (const StoredEntry &entry : entries) {
        // Personal and certificate saves count whichever book they were made in; a particulars
        // save has to name this book.
        const bool shared = entry.kind == personalSave || entry.kind == certificatesSave;
        const std::string *entryBook = json::textOf(json::member(payloadOf(entry), "book"));
        const bool ofBook = entry.kind == particularsSave && entryBook && *entryBook == _book;
        if (shared || ofBook)
            _local.push_back(entry);
    }
}

// Whole numbers become decimal text, so 12 turns into "12". Values that are neither text nor whole
// number are left out, and the form then has no such key.
FormRecordView::Values FormsState::_texts(const Json *value)
{
    FormRecordView::Values texts;
    for (const auto &[key, item] : json::mapOr(value).items()) {
        if (item.is_string())
            texts.insert_or_assign(key, item.get<std::string>());
        else if (const std::optional<std::int64_t> number = json::asWholeNumber(&item))
            texts.insert_or_assign(key, std::to_string(*number));
    }
    return texts;
}

// Later entries overwrite earlier ones, so the list must run from oldest to newest. With a base
// name "A", an answered save "B" and then a waiting save "C", the form shows "C"; with "B" alone
// it shows "A", and B gives the check flag.
FormRecordView FormsState::_merge(FormRecordView::Values base, const EntryRefs &entries, const KeyOf &keyOf)
{
    FormRecordView record { .values = std::move(base) };
    const StoredEntry *last = nullptr;
    for (const StoredEntry *entry : entries) {
        FormRecordView::Values mapped;
        for (auto &[key, value] : _texts(json::member(payloadOf(*entry), "fields"))) {
            if (std::optional<std::string> own = keyOf(key))
                mapped.insert_or_assign(std::move(*own), std::move(value));
        }
        // A save without a key of this form must not become the last one, or a save of another
        // certificate would hide this one's verdict.
        if (mapped.empty())
            continue;
        // Set before the answered test, because the code after the loop needs the newest save even
        // when its values are not used.
        last = entry;
        // The package holds the server's verdict on an answered save, whatever it made of it.
        if (answered(*entry))
            continue;
        for (auto &[key, value] : mapped)
            record.values.insert_or_assign(key, std::move(value));
        record.localState = std::string(localState(*entry));
    }
    // A verdict is shown when the newest save has it. If a newer save still waits, the older
    // verdict is out of date and both fields keep their defaults.
    if (last && answered(*last)) {
        record.check = last->result == "check";
        record.webNewer = webNewerOf(*last, keyOf);
    }
    return record;
}

FormsState::EntryRefs FormsState::_ofKind(std::string_view kind) const
{
    // The pointers lead to entries held through _local, so that list must not change while they
    // are in use. They keep its order, on which _merge depends.
    EntryRefs refs;
    for (const StoredEntry &entry : _local) {
        if (entry.kind == kind)
            refs.push_back(&entry);
    }
    return refs;
}

// Empty in three cases: the entry has no voyage, the voyage is not among those read, or it has no
// ship.
std::optional<std::int64_t> FormsState::_vesselOf(const StoredEntry &entry) const
{
    const std::string *voyage = json::textOf(json::member(entry.json, "voyage"));
    if (!voyage)
        return std::nullopt;
    for (const VoyageInfo &info : _voyages) {
        if (info.uuid == *voyage)
            return info.shipId;
    }
    return std::nullopt;
}

const Json &FormsState::_state() const
{
    const Json &states = json::mapOr(json::member(_view.package(), "book_state"));
    return json::mapOr(json::member(states, _book));
}

FormRecordView FormsState::personal() const
{
    const Json &personal = json::mapOr(json::member(_state(), "personal"));
    return _merge(_texts(json::member(personal, "fields")), _ofKind(personalSave), sameKey);
}

std::vector<CertificateView> FormsState::certificates() const
{
    // Collected once for all rows; the key function of each row then picks out its own fields.
    const EntryRefs saves = _ofKind(certificatesSave);
    std::vector<CertificateView> views;
    for (const Json *row : json::mapItems(_state(), "certificates")) {
        const std::string *ref = json::textOf(json::member(*row, "ref"));
        if (!ref)
            continue;
        FormRecordView::Values base = _texts(json::member(*row, "data"));
        // Written after the data, so the row's own name replaces a "name" inside it.
        if (const std::string *name = json::textOf(json::member(*row, "name")))
            base.insert_or_assign("name", *name);
        // A key reaches this row's column only with the ref, a full stop and a column after it.
        const std::string prefix = *ref + ".";
        // For the ref "free:1", "free:1.name" becomes "name". "free:12.name" fails because the
        // prefix ends in a full stop, and "free:1." fails the size test. The lambda refers to
        // prefix, so it must not outlive this pass of the loop.
        const auto keyOf = [&prefix](const std::string &key) -> std::optional<std::string> {
            if (key.size() > prefix.size() && key.starts_with(prefix))
                return key.substr(prefix.size());
            return std::nullopt;
        };
        CertificateView view { .ref = *ref, .record = _merge(std::move(base), saves, keyOf) };
        // Read from the merged values, so a new name shows while its save still waits for an
        // answer.
        if (ref->starts_with("free:")) {
            const auto name = view.record.values.find("name");
            if (name != view.record.values.end())
                view.name = name->second;
        }
        views.push_back(std::move(view));
    }
    return views;
}

std::vector<ParticularsView> FormsState::particulars() const
{
    const EntryRefs saves = _ofKind(particularsSave);
    std::vector<ParticularsView> views;
    std::set<std::int64_t> shipsWithForm;
    for (const Json *row : json::mapItems(_state(), "particulars")) {
        const std::string *ref = json::textOf(json::member(*row, "ref"));
        if (!ref)
            continue;
        const std::optional<std::int64_t> vessel = json::asWholeNumber(json::member(*row, "vessel_id"));
        // Remembered for the second loop, which would otherwise offer another form for a ship that
        // has one.
        if (vessel)
            shipsWithForm.insert(*vessel);
        EntryRefs concerning;
        for (const StoredEntry *save : saves) {
            const Json *ship = json::member(payloadOf(*save), "ship");
            const std::string *shipRef = json::textOf(ship);
            // A save belongs to the row by its ship ref or, when it has no ship, through the ship
            // of its voyage. The test of vessel is needed because two empty optionals compare
            // equal: without it, a save whose ship is unknown would match a row without a vessel.
            if ((shipRef && *shipRef == *ref) || (!ship && vessel && _vesselOf(*save) == vessel))
                concerning.push_back(save);
        }
        views.push_back({ .ref = *ref,
                          .name = json::asText(json::member(*row, "name")),
                          .record = _merge(_texts(json::member(*row, "data")), concerning, sameKey) });
    }
    for (const VoyageInfo &voyage : _voyages) {
        // A voyage gets its own form when it is of this book, has a sign-on day, was proposed on a
        // device and its ship has no form above. A voyage with no known ship passes the last test.
        if (voyage.book != _book || voyage.signOn.empty() || voyage.uuid.starts_with("period:")
            || (voyage.shipId && shipsWithForm.contains(*voyage.shipId)))
            continue;
        EntryRefs concerning;
        for (const StoredEntry *save : saves) {
            const std::string *onVoyage = json::textOf(json::member(save->json, "voyage"));
            if (!json::member(payloadOf(*save), "ship") && onVoyage && *onVoyage == voyage.uuid)
                concerning.push_back(save);
        }
        // There is no package row to start from, so the values come from waiting saves alone. Once
        // they are answered, the form is empty apart from the verdict of the last one.
        views.push_back({ .ref = "voyage:" + voyage.uuid,
                          .name = voyage.shipName.value_or(""),
                          .voyage = voyage.uuid,
                          .record = _merge({}, concerning, sameKey) });
    }
    return views;
}

} // namespace kelvora
