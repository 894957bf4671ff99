/*
 * Turns raw arguments about voyages, the book and officers into EntryDraft values, without storing
 * them. A builder strips and tests what it was given, fills an ordered JSON payload and passes it
 * to unsignedDraft or signedDraft, which differ in whether a day and a signer are set. Changes to
 * an existing voyage go through _checkDeviceVoyage first, and field changes then through
 * _checkedCorrections. signerFor makes a signer map that the signed builders can take. The
 * builders share no changing state, so one call does not depend on another.
 */
#include "signing/drafts.h"

#include "signing/draft_checks.h"
#include "documents/json_read.h"

#include <algorithm>
#include <array>

namespace kelvora {

using Json = nlohmann::ordered_json;

namespace {

// The limit counts UTF-16 code units and is inclusive: 200000 passes, 200001 does not. Base64 text
// has one unit for each character and four characters for three bytes, so this leaves room for an
// image of about 150000 bytes.
constexpr std::size_t kMaxSpecimenUnits = 200000;

// The keys that an update and a confirmation both accept. A key added here also needs its rule in
// _correctionHolds, which otherwise refuses whatever value it carries.
constexpr std::array<std::string_view, 7> kVoyageFieldKeys = {
    "ship_name", "imo", "company_name", "company_imo", "sign_on", "sign_off_planned", "practice",
};

const std::string kMethod = "offline_pin";

// withBook is true for a confirmation and false for an update, so "book" passes in confirmVoyage
// and counts as an unknown field in updateVoyage.
bool isVoyageField(std::string_view key, bool withBook)
{
    return (withBook && key == "book")
        || std::find(kVoyageFieldKeys.begin(), kVoyageFieldKeys.end(), key) != kVoyageFieldKeys.end();
}

// A voyage that the server holds has an id beginning "period:"; only device voyages change here.
void _checkDeviceVoyage(const std::string &uuid)
{
    // An empty id is refused too, since it would not carry the prefix and would otherwise pass as
    // a device voyage.
    if (uuid.empty() || uuid.starts_with("period:"))
        throw ArgumentError("only a voyage proposed on a device: " + uuid);
}

// Picks the rule by key. The caller has already refused unknown keys and stripped the texts, so a
// text is judged here in the form in which it will be stored.
bool _correctionHolds(const std::string &key, const Json &value)
{
    // This key comes before the text test because its value is a number; below that test a number
    // would be refused.
    if (key == "practice") {
        const auto practice = wholeNumberOf(value);
        return practice == 1 || practice == 2;
    }
    // The type test has to stay ahead of get_ref, which throws the JSON library's own type error,
    // not ArgumentError, when the value is not a string.
    if (!value.is_string())
        return false;
    const auto &text = value.get_ref<const std::string &>();
    if (key == "ship_name" || key == "company_name" || key == "book")
        return !isBlank(text);
    if (key == "imo")
        return imoOk(text);
    // An empty text is valid here and takes the number away. Otherwise the form alone is tested,
    // with no check digit as for "imo": "1234567" passes.
    if (key == "company_imo")
        return text.empty() || isDigits(text, 7, 7);
    if (key == "sign_on" || key == "sign_off_planned")
        return isDayShape(text);
    // Reached by a key that has no rule above, so a key added to kVoyageFieldKeys alone fails
    // instead of passing untested.
    return false;
}

void _checkCorrection(const std::string &key, const Json &value)
{
    if (!_correctionHolds(key, value))
        throw ArgumentError("correction " + key + " is not valid: " + writtenOut(value));
}

// The caller's map in its order, every text value stripped, then each entry checked.
Json _checkedCorrections(const JsonFields &fields, bool withBook, std::string_view unknownMessage)
{
    // The keys are judged before any value, so an unknown key is reported ahead of a bad value.
    // The message lists the whole set that was sent, known keys included.
    std::vector<std::string> keys;
    for (const auto &[key, value] : fields)
        keys.push_back(key);
    if (std::any_of(keys.begin(), keys.end(), [&](const std::string &key) { return !isVoyageField(key, withBook); }))
        throw ArgumentError(std::string(unknownMessage) + _parenthesised(keys));

    Json copy = Json::object();
    // The stripped copy is both what gets checked and what goes into the payload, so the stored
    // value is the tested one. Values that are not texts are copied unchanged.
    for (const auto &[key, value] : fields)
        copy[key] = value.is_string() ? Json(_strip(value.get<std::string>(), key)) : value;
    // A second pass, so all texts are stripped before the first rule is applied. An empty map
    // passes and gives an empty object.
    for (const auto &[key, value] : copy.items())
        _checkCorrection(key, value);
    return copy;
}

// A least of 1 makes the specimen required and 0 makes it optional. One message covers both ends
// of the range, so the caller words it to fit its own least value. The text is not decoded here.
void _checkSpecimen(const std::string &specimen, std::size_t least, const char *message)
{
    requireUtf8(specimen, "specimen");
    const std::size_t units = utf16Length(specimen);
    if (units < least || units > kMaxSpecimenUnits)
        throw ArgumentError(message);
}

// Leaves day and signer at the defaults of EntryDraft. The payload is taken by value and moved on,
// so callers should pass it with std::move to avoid a copy.
EntryDraft unsignedDraft(std::string kind, std::optional<std::string> voyage, Json payload,
                         const std::string &bookVersion)
{
    return EntryDraft {
        .kind = std::move(kind),
        .voyage = std::move(voyage),
        .payload = std::move(payload),
        .bookVersion = bookVersion,
    };
}

// Tests nothing itself: the builders have to check the day and the signer before they call it.
EntryDraft signedDraft(std::string kind, std::optional<std::string> voyage, const std::string &day, const Json &signer,
                       Json payload, const std::string &bookVersion)
{
    return EntryDraft {
        .kind = std::move(kind),
        .voyage = std::move(voyage),
        .day = day,
        .signer = signer,
        .payload = std::move(payload),
        .bookVersion = bookVersion,
    };
}

} // namespace

// The voyage id goes into the payload and also becomes the draft's voyage. It and the book are
// taken as given, without a test here.
EntryDraft proposeVoyage(const std::string &voyageUuid, const std::string &shipName, const std::string &imo,
                         const std::string &companyName, const std::string &companyImo, const std::string &signOn,
                         const std::string &signOffPlanned, const std::string &book, std::int64_t practice,
                         const std::string &bookVersion)
{
    std::string ship = _strip(shipName, "ship_name");
    std::string company = _strip(companyName, "company_name");
    if (!imoOk(imo))
        throw ArgumentError("IMO check digit is wrong: " + imo);
    // An empty company number is allowed, and its key then stays in the payload with an empty
    // text.
    if (!companyImo.empty() && !isDigits(companyImo, 7, 7))
        throw ArgumentError("company IMO is not 7 digits: " + companyImo);
    // The same range as for a "practice" correction in _correctionHolds; the two have to change
    // together.
    if (practice != 1 && practice != 2)
        throw ArgumentError("practice must be 1 or 2");
    _checkDay(signOn, "sign_on");
    _checkDay(signOffPlanned, "sign_off_planned");

    // ordered_json keeps keys in the order of insertion, so moving one of these assignments
    // changes the serialised text.
    Json payload = Json::object();
    payload["voyage_uuid"] = voyageUuid;
    payload["ship_name"] = std::move(ship);
    payload["imo"] = imo;
    payload["company_name"] = std::move(company);
    payload["company_imo"] = companyImo;
    payload["sign_on"] = signOn;
    payload["sign_off_planned"] = signOffPlanned;
    payload["book"] = book;
    payload["practice"] = practice;
    return unsignedDraft("voyage.propose", voyageUuid, std::move(payload), bookVersion);
}

EntryDraft updateVoyage(const std::string &voyageUuid, const JsonFields &fields, const std::string &bookVersion)
{
    _checkDeviceVoyage(voyageUuid);
    // Without fields the entry would change nothing. confirmVoyage has no such test, because a
    // confirmation has a meaning without corrections.
    if (fields.empty())
        throw ArgumentError("nothing to update");
    Json payload = Json::object();
    payload["voyage_uuid"] = voyageUuid;
    payload["fields"] = _checkedCorrections(fields, false, "unknown voyage field: ");
    return unsignedDraft("voyage.update", voyageUuid, std::move(payload), bookVersion);
}

EntryDraft confirmVoyage(const std::string &voyageUuid, const JsonFields &corrections, const std::string &day,
                         const Json &signer, const std::string &bookVersion)
{
    // The order decides which error the caller sees: the voyage, then the corrections, then the
    // day, then the signer.
    _checkDeviceVoyage(voyageUuid);
    Json checked = _checkedCorrections(corrections, true, "unknown correction: ");
    _checkDay(day, "day");
    _checkSigner(signer);
    Json payload = Json::object();
    payload["voyage_uuid"] = voyageUuid;
    payload["corrections"] = std::move(checked);
    return signedDraft("voyage.confirm", voyageUuid, day, signer, std::move(payload), bookVersion);
}

// signOffActual goes into the payload, while day goes into the draft beside the signer. They are
// tested separately and may differ.
EntryDraft signOffVoyage(const std::string &voyageUuid, const std::string &signOffActual, const std::string &day,
                         const Json &signer, const std::string &bookVersion)
{
    _checkDeviceVoyage(voyageUuid);
    _checkDay(signOffActual, "sign_off_actual");
    _checkDay(day, "day");
    _checkSigner(signer);
    Json payload = Json::object();
    payload["voyage_uuid"] = voyageUuid;
    payload["sign_off_actual"] = signOffActual;
    return signedDraft("voyage.signoff", voyageUuid, day, signer, std::move(payload), bookVersion);
}

EntryDraft setMuster(const std::string &book, const std::string &boatStation, const std::string &fireStation,
                     const std::optional<std::string> &voyage, const std::string &day, const Json &signer,
                     const std::string &bookVersion)
{
    std::string boat = _strip(boatStation, "boat_station");
    std::string fire = _strip(fireStation, "fire_station");
    // Tested after stripping, so a station that has nothing left counts as empty. Both stations
    // are required; one of them is not enough.
    if (isBlank(boat) || isBlank(fire))
        throw ArgumentError("muster stations must not be empty");
    _checkDay(day, "day");
    _checkSigner(signer);
    Json payload = Json::object();
    payload["book"] = book;
    payload["boat_station"] = std::move(boat);
    payload["fire_station"] = std::move(fire);
    return signedDraft("muster.set", voyage, day, signer, std::move(payload), bookVersion);
}

// One draft covers the whole list, so the same day and signer apply to all its items.
EntryDraft signFamiliarisation(const std::string &book, const std::vector<std::string> &itemIds,
                               const std::optional<std::string> &voyage, const std::string &day, const Json &signer,
                               const std::string &bookVersion)
{
    _checkList(itemIds, "item_ids");
    _checkDay(day, "day");
    _checkSigner(signer);
    Json payload = Json::object();
    payload["book"] = book;
    payload["item_ids"] = _jsonList(itemIds);
    return signedDraft("familiarisation.sign", voyage, day, signer, std::move(payload), bookVersion);
}

EntryDraft signTasks(const std::string &book, const std::vector<std::string> &taskNos, const std::string &remark,
                     const std::string &overrideReason, const std::optional<std::string> &voyage,
                     const std::string &day, const Json &signer, const std::string &bookVersion)
{
    // Both texts may end up empty and are still stored under their keys. They are stripped before
    // the list is looked at, so a failure in them is reported first.
    std::string cleanRemark = _strip(remark, "remark");
    std::string cleanReason = _strip(overrideReason, "override_reason");
    _checkList(taskNos, "task_nos");
    _checkDay(day, "day");
    _checkSigner(signer);
    Json payload = Json::object();
    payload["book"] = book;
    payload["task_nos"] = _jsonList(taskNos);
    payload["remark"] = std::move(cleanRemark);
    payload["override_reason"] = std::move(cleanReason);
    return signedDraft("task.sign", voyage, day, signer, std::move(payload), bookVersion);
}

EntryDraft registerOfficer(const std::string &officerUuid, const std::string &name, const std::string &rank,
                           const std::string &department, const std::string &email, const std::string &cocNo,
                           const std::string &cocState, const std::string &phone, const std::string &specimen,
                           const std::string &shipCheck, const std::optional<std::string> &voyage,
                           const std::string &bookVersion)
{
    std::string cleanName = _strip(name, "name");
    std::string cleanEmail = _strip(email, "email");
    std::string cleanCocNo = _strip(cocNo, "coc_no");
    std::string cleanCocState = _strip(cocState, "coc_state");
    std::string cleanPhone = _strip(phone, "phone");
    // The comparison is exact, so "deck" in lower case is refused.
    if (department != "Deck" && department != "Engine")
        throw ArgumentError("department must be Deck or Engine");
    if (shipCheck != "confirmed" && shipCheck != "corrected")
        throw ArgumentError("ship_check must be confirmed or corrected");
    _checkSpecimen(specimen, 1, "specimen missing or too long");

    Json payload = Json::object();
    payload["officer_uuid"] = officerUuid;
    payload["name"] = std::move(cleanName);
    payload["rank"] = rank;
    payload["department"] = department;
    payload["email"] = std::move(cleanEmail);
    payload["coc_no"] = std::move(cleanCocNo);
    payload["coc_state"] = std::move(cleanCocState);
    payload["phone"] = std::move(cleanPhone);
    payload["specimen_png"] = specimen;
    // The key is present with null, which keeps this payload's layout the same as that of
    // registerAccountOfficer apart from "user_id".
    payload["public_key"] = nullptr;
    payload["ship_check"] = shipCheck;
    return unsignedDraft("officer.register", voyage, std::move(payload), bookVersion);
}

// Shares its kind with registerOfficer. The payloads differ in "user_id", which is present here
// and absent there.
EntryDraft registerAccountOfficer(const std::string &officerUuid, std::int64_t userId, const std::string &name,
                                  const std::string &rank, const std::string &specimen,
                                  const std::optional<std::string> &voyage, const std::string &bookVersion)
{
    std::string cleanName = _strip(name, "name");
    std::string cleanRank = _strip(rank, "rank");
    if (officerUuid.empty())
        throw ArgumentError("officer uuid missing");
    if (userId < 1)
        throw ArgumentError("user_id must be a server user id");
    // With a least of 0 the lower bound cannot fail, so an empty specimen passes and the upper
    // limit is what remains.
    _checkSpecimen(specimen, 0, "specimen too long");

    Json payload = Json::object();
    payload["officer_uuid"] = officerUuid;
    payload["user_id"] = userId;
    payload["name"] = std::move(cleanName);
    payload["rank"] = std::move(cleanRank);
    // An account officer brings no such details, but the keys stay, in the same order and place as
    // in registerOfficer.
    for (const char *key : { "department", "email", "coc_no", "coc_state", "phone" })
        payload[key] = "";
    payload["specimen_png"] = specimen;
    payload["public_key"] = nullptr;
    payload["ship_check"] = "confirmed";
    return unsignedDraft("officer.register", voyage, std::move(payload), bookVersion);
}

// The account wins when both ids are there: a "user_id" of 7 beside an "officer_uuid" gives
// {"user": 7, "method": "offline_pin"}, and the uuid is not used.
Json signerFor(const Json &officer)
{
    Json signer = Json::object();
    if (const auto userId = json::asWholeNumber(json::member(officer, "user_id"))) {
        signer["user"] = *userId;
    } else if (const std::string uuid = json::text(officer, "officer_uuid"); !uuid.empty()) {
        signer["officer"] = uuid;
    } else {
        throw ArgumentError("officer has neither user_id nor officer_uuid");
    }
    signer["method"] = kMethod;
    return signer;
}

} // namespace kelvora
