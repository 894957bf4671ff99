/*
 * Decides what can be done with a voyage and puts its details into lines for the screen.
 * Corrections from the officer's check lie over the voyage: each reader looks in them first and
 * falls back to the voyage's own value, so the lines and the range of days agree on what is being
 * confirmed. Local log entries and locally registered officers are merged with what the voyage
 * itself reports, without showing an officer twice. Nothing here writes or keeps state.
 */
#include "ui/screens/voyage_rules.h"

#include "documents/json_read.h"
#include "l10n/app_localizations.h"
#include "signing/book_state.h"

#include <set>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

const TextPair kRegisteredHere { QStringLiteral("registreeritud selles seadmes"),
                                 QStringLiteral("registered on this device") };
const TextPair kShipName { QStringLiteral("Laeva nimi"), QStringLiteral("Ship name") };
const TextPair kImo { QStringLiteral("IMO number"), QStringLiteral("IMO number") };
const TextPair kCompany { QStringLiteral("Ettevõte"), QStringLiteral("Company") };
const TextPair kCompanyImo { QStringLiteral("Ettevõtte IMO"), QStringLiteral("Company IMO") };
const TextPair kSignOn { QStringLiteral("Peale munsterdamine"), QStringLiteral("Sign-on") };
const TextPair kSignOffPlanned { QStringLiteral("Kavandatud maha munsterdamine"), QStringLiteral("Planned sign-off") };
const TextPair kBook { QStringLiteral("Praktikapäevik"), QStringLiteral("Record book") };
const TextPair kPractice { QStringLiteral("%1. praktika"), QStringLiteral("Practice %1") };

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The pointer leads into the corrections and is valid only while they live and stay unchanged.
const std::string *correctedText(const JsonFields &corrections, std::string_view key)
{
    const Json *value = corrections.find(key);
    return value ? json::textOf(value) : nullptr;
}

// A correction wins even when it is empty: a company IMO corrected to "" hides the voyage's own
// number.
std::string correctedOr(const JsonFields &corrections, std::string_view key, const std::optional<std::string> &own)
{
    if (const std::string *corrected = correctedText(corrections, key))
        return *corrected;
    return own.value_or(std::string());
}

// Moves the last day earlier, never later. Days are compared as text, which gives calendar order
// because they are written YYYY-MM-DD.
void cutAt(std::string &last, const std::optional<std::string> &end)
{
    if (end && *end < last)
        last = *end;
}

// Joins only the parts that exist: a rank without a name gives the rank alone, with no comma
// before it.
QString nameAndRank(const std::string &name, const std::string &rank)
{
    QStringList parts;
    if (!name.empty())
        parts << fromUtf8(name);
    if (!rank.empty())
        parts << fromUtf8(rank);
    return parts.join(QStringLiteral(", "));
}

} // namespace

// A uuid that begins with "period:" can be neither confirmed, edited nor signed off, whatever its
// other fields say.
bool canConfirm(const VoyageInfo &voyage)
{
    return !voyage.uuid.starts_with("period:") && !voyage.confirmed;
}

// Editing and confirming end where signing off begins: the first two need an unconfirmed voyage,
// the last a confirmed one without an actual sign-off.
VoyageActions voyageActions(const VoyageInfo &voyage)
{
    const bool confirmable = canConfirm(voyage);
    return {
        .edit = confirmable,
        .confirm = confirmable,
        .signOff = !voyage.uuid.starts_with("period:") && voyage.confirmed && !voyage.signOffActual,
    };
}

// Gives the first and last day allowed for the confirmation, both inclusive bounds as text. Each
// limit can only narrow the range, and the pair can come out with the first day after the last.
std::pair<std::string, std::string> confirmDayRange(const VoyageInfo &voyage, const JsonFields &corrections,
                                                    std::string_view today)
{
    std::string first;
    if (!voyage.signOn.empty()) {
        const std::string corrected = correctedOr(corrections, "sign_on", voyage.signOn);
        // The later of the two sign-ons counts. For a voyage from 2024-05-01, a correction to
        // 2024-05-03 moves the start there, while one to 2024-04-28 leaves it at 2024-05-01.
        first = std::max(voyage.signOn, corrected);
    }
    std::string last(today);
    cutAt(last, voyage.lastDay());
    // An actual sign-off comes first, then the end set by a new ship. Only without both does the
    // planned day count, and there the corrected one replaces the voyage's own.
    std::optional<std::string> correctedEnd = voyage.signOffActual ? voyage.signOffActual : voyage.newShipEnd;
    if (!correctedEnd) {
        if (const std::string *planned = correctedText(corrections, "sign_off_planned"))
            correctedEnd = *planned;
        else
            correctedEnd = voyage.signOffPlanned;
    }
    // With today 2024-06-20 and a planned sign-off corrected to 2024-06-10, the last day is
    // 2024-06-10 at the latest; the voyage's own last day may already have cut it further.
    cutAt(last, correctedEnd);
    return { first, last };
}

// Searches from the back and so relies on the entries being in log order, oldest first. The result
// is a copy and outlives the list.
std::optional<StoredEntry> latestLocal(const std::vector<StoredEntry> &entries, std::string_view voyageUuid)
{
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (!entry->kind.starts_with("voyage."))
            continue;
        // An entry without a readable payload or voyage uuid is passed over, and the search goes
        // on to older ones.
        const Json *payload = json::asMap(json::member(*entry->json, "payload"));
        const std::string *uuid = payload ? json::textOf(json::member(*payload, "voyage_uuid")) : nullptr;
        if (uuid && *uuid == voyageUuid)
            return *entry;
    }
    return std::nullopt;
}

// The order of the checks matters. An entry not yet acknowledged is "waiting" even if the voyage
// already has a status; after that, a status makes the local state needless. Only then does the
// entry's result count, with "sent" for anything but "check" and "pending".
std::optional<std::string> voyageLocalState(const VoyageInfo &voyage, const std::optional<StoredEntry> &latest)
{
    if (!latest)
        return std::nullopt;
    if (!latest->acked)
        return "waiting";
    if (voyage.status)
        return std::nullopt;
    if (latest->result == "check" || latest->result == "pending")
        return *latest->result;
    return "sent";
}

// Lists the voyage's own officers first and those registered on this device after them. Someone in
// both lists appears once, in the local form.
QStringList officerLines(const VoyageInfo &voyage, const std::vector<LocalOfficer> &localOfficers,
                         const AppLocalizations &l10n)
{
    const std::set<std::string> hidden = hiddenByLocal(voyage, localOfficers);
    std::set<std::int64_t> usersHere;
    std::vector<const LocalOfficer *> here;
    for (const LocalOfficer &officer : localOfficers) {
        if (officer.voyage != voyage.uuid)
            continue;
        here.push_back(&officer);
        // The user ids are gathered before the first list is built, because that list leaves out
        // whoever is found here.
        if (officer.userId)
            usersHere.insert(*officer.userId);
    }
    QStringList lines;
    for (const Json &officer : voyage.officers) {
        const std::string *id = json::textOf(json::member(officer, "officer_uuid"));
        const std::optional<std::int64_t> user = json::asWholeNumber(json::member(officer, "user_id"));
        // Either match is enough: the officer's uuid is among the hidden ones, or the same user is
        // registered here. An officer with neither id is always listed.
        if ((id && hidden.contains(*id)) || (user && usersHere.contains(*user)))
            continue;
        const std::string *name = json::textOf(json::member(officer, "name"));
        const std::string *rank = json::textOf(json::member(officer, "rank"));
        lines << nameAndRank(name ? *name : std::string(), rank ? *rank : std::string());
    }
    for (const LocalOfficer *officer : here)
        lines << nameAndRank(officer->name, officer->rank) + QStringLiteral(" – ") + kRegisteredHere.in(l10n);
    return lines;
}

// Shows the values as they will stand after the corrections. Ship, IMO number, company and both
// days get a line even when empty, so that a gap is seen before confirming; company IMO, book and
// practice are left out when they have no value.
QStringList confirmLines(const VoyageInfo &voyage, const JsonFields &corrections, const PackageView &view,
                         const AppLocalizations &l10n)
{
    const auto line = [&l10n](const TextPair &label, const std::string &value) {
        return label.in(l10n) + QStringLiteral(": ") + fromUtf8(value);
    };
    QStringList lines;
    lines << line(kShipName, correctedOr(corrections, "ship_name", voyage.shipName));
    lines << line(kImo, correctedOr(corrections, "imo", voyage.imo));
    lines << line(kCompany, correctedOr(corrections, "company_name", voyage.companyName));
    if (const std::string companyImo = correctedOr(corrections, "company_imo", voyage.companyImo); !companyImo.empty())
        lines << line(kCompanyImo, companyImo);
    lines << line(kSignOn, correctedOr(corrections, "sign_on", voyage.signOn));
    lines << line(kSignOffPlanned, correctedOr(corrections, "sign_off_planned", voyage.signOffPlanned));
    if (const std::string book = correctedOr(corrections, "book", voyage.book); !book.empty())
        lines << line(kBook, view.bookTitle(book, l10n.localeName().toStdString()));
    std::int64_t practice = voyage.practice;
    // voyageChanges writes the practice as a number, so only a whole number replaces the voyage's
    // own here.
    if (const Json *corrected = corrections.find("practice"); corrected && corrected->is_number_integer())
        practice = corrected->get<std::int64_t>();
    if (practice > 0)
        lines << kPractice.in(l10n).arg(practice);
    return lines;
}

} // namespace kelvora
