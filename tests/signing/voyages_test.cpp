/*
 * Builds small voyage packages and entry logs, runs them through the voyage functions and compares
 * the resulting VoyageInfo values. The fold tests go one way: a helper makes a JSON payload,
 * EntryBuilder wraps it, fold() joins the log with a copy of the base package, and the test reads
 * the merged list. The remaining tests build VoyageInfo values directly and check day arithmetic,
 * ship identity, coverage of a day, month lists and which voyages a new one ends. The tests share
 * no mutable state, since each builds its own package and log. Days are plain text in
 * year-month-day form, so expectations compare strings.
 */
#include "signing/voyages.h"

#include "support/base_package.h"
#include "support/entry_builder.h"
#include "support/time_limit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::EntryBuilder;
using test::logOf;

// Uuid of a voyage that the base package does not hold. It enters the list through a proposal in
// the log, or when a test writes this uuid into the package.
const std::string wind = "voyage-wind";

// Starts from a complete proposal and overwrites it key by key, so a test names just the fields it
// cares about. A value of the wrong type or an empty text passes through unchanged, which lets
// malformed proposals be built too.
Json proposalPayload(const std::string &uuid, const Json &changes = Json::object())
{
    Json payload = {
        { "voyage_uuid", uuid },        { "ship_name", "Kelvora Wind" }, { "imo", "9300002" },
        { "company_name", "Baltic Lines" }, { "company_imo", "" },       { "sign_on", "2024-10-01" },
        { "sign_off_planned", "2025-01-31" }, { "book", "deck" },        { "practice", 2 },
    };
    for (const auto &[key, value] : changes.items())
        payload[key] = value;
    return payload;
}

EntryBuilder propose(const std::string &uuid, const Json &changes = Json::object())
{
    return test::entry("voyage.propose", proposalPayload(uuid, changes));
}

// Takes the fields as raw Json rather than as a map, because one case passes the bare text "x" to
// check that such an update changes nothing.
EntryBuilder update(const std::string &uuid, Json fields)
{
    return test::entry("voyage.update", { { "voyage_uuid", uuid }, { "fields", std::move(fields) } });
}

// Signed by user 77 on 2024-10-02 whatever the voyage's own dates are. Without corrections the
// payload carries an empty map, so the entry confirms the values as they stand.
EntryBuilder confirm(const std::string &uuid, Json corrections = Json::object())
{
    return test::entry("voyage.confirm", { { "voyage_uuid", uuid }, { "corrections", std::move(corrections) } })
        .day("2024-10-02")
        .signedByUser(77);
}

// The same day goes into the payload and onto the entry itself, so an empty day leaves both empty.
EntryBuilder signOff(const std::string &uuid, const std::string &day)
{
    return test::entry("voyage.signoff", { { "voyage_uuid", uuid }, { "sign_off_actual", day } })
        .day(day)
        .signedByUser(77);
}

// Returns a reference into the list, so the list must outlive it. Callers that pass a temporary
// from fold() copy the result into a VoyageInfo within the same statement; binding a reference
// there would dangle. A missing uuid throws with its name, so the test fails instead of reading
// past the end.
const VoyageInfo &named(const std::vector<VoyageInfo> &list, const std::string &uuid)
{
    const auto found = std::find_if(list.begin(), list.end(), [&](const VoyageInfo &v) { return v.uuid == uuid; });
    if (found == list.end())
        throw std::out_of_range("no voyage " + uuid);
    return *found;
}

std::vector<std::string> uuidsOf(const std::vector<VoyageInfo> &list)
{
    std::vector<std::string> uuids;
    for (const VoyageInfo &voyage : list)
        uuids.push_back(voyage.uuid);
    return uuids;
}

// The single entry point of the fold tests: the package is the server's side, the entries are the
// device's side in log order. An empty entry list shows what the package alone yields.
std::vector<VoyageInfo> fold(const Json &package, const std::vector<EntryBuilder> &entries)
{
    return voyages(PackageView(package), logOf(entries));
}

// Merging is per field: a value that the package already has wins over the proposal, and a gap is
// filled from it.
TEST(VoyagesFold, ProposalOfAPackageVoyageFillsOnlyWhatThePackageLeavesEmpty)
{
    Json package = test::basePackage();
    Json &star = package["voyages"][0];
    // The base voyage is applied, and an applied voyage keeps its server values, so the status has
    // to change before a proposal can fill anything.
    star["status"] = "proposed";
    // An empty text and an absent key both count as a gap: the name is blanked here and the
    // company removed below, and both are then filled.
    star["ship"]["name"] = "";
    star.erase("company");
    const std::vector<VoyageInfo> list = fold(
        package, { propose(test::starVoyage,
                           { { "ship_name", "Star of Tallinn" }, { "company_name", "Local Lines" },
                             { "company_imo", "1234567" }, { "sign_on", "2024-03-01" }, { "practice", 2 } }) });

    ASSERT_EQ(uuidsOf(list), std::vector<std::string> { test::starVoyage });
    const VoyageInfo &voyage = list.front();
    EXPECT_EQ(voyage.shipName, "Star of Tallinn");
    EXPECT_EQ(voyage.imo, "9300001");
    EXPECT_EQ(voyage.companyName, "Local Lines");
    EXPECT_EQ(voyage.companyImo, "1234567");
    // The proposal offers 2024-03-01 and practice 2, but the package has its own sign-on and
    // practice, so these stay.
    EXPECT_EQ(voyage.signOn, "2024-04-01");
    EXPECT_EQ(voyage.practice, 1);
    // Set although the package holds the voyage as well: a proposal in the log is enough. It does
    // not confirm the voyage.
    EXPECT_TRUE(voyage.proposedHere);
    EXPECT_FALSE(voyage.confirmed);
    EXPECT_EQ(voyage.status, "proposed");
    EXPECT_EQ(voyage.shipId, test::starShip);
    EXPECT_EQ(voyage.officers.size(), 2u);
}

TEST(VoyagesFold, RepeatedProposalKeepsTheFirstPlaceAndTakesTheLaterValues)
{
    const std::vector<VoyageInfo> list
        = fold(test::basePackage(), { propose(wind), propose("voyage-sun", { { "ship_name", "Kelvora Sun" } }),
                                      propose(wind, { { "ship_name", "Kelvora Breeze" }, { "company_imo", 7 } }) });

    // Package voyages come first, then new ones in the order of their first proposal. The second
    // proposal for voyage-wind therefore does not move it behind voyage-sun.
    EXPECT_EQ(uuidsOf(list), (std::vector<std::string> { test::starVoyage, wind, "voyage-sun" }));
    const VoyageInfo &device = named(list, wind);
    EXPECT_EQ(device.shipName, "Kelvora Breeze");
    // The later proposal sends the number 7 where text is expected, and that reads as absent
    // rather than as "7".
    EXPECT_EQ(device.companyImo, std::nullopt);
    EXPECT_EQ(device.status, std::nullopt);
    EXPECT_FALSE(device.applied);
    EXPECT_FALSE(device.confirmed);
    EXPECT_TRUE(device.proposedHere);
    EXPECT_TRUE(device.officers.empty());
    EXPECT_FALSE(named(list, test::starVoyage).proposedHere);
}

// A change made on the device shows at once and is dropped only on an acknowledged refusal.
// Conflicts, pending results and results to check all leave it in force.
TEST(VoyagesFold, UpdateCountsUnlessTheServerRefusedIt)
{
    struct Case
    {
        std::string name;
        // Receives the update entry by value and returns it with its server state set, so each
        // case starts from a fresh, unsent entry.
        std::function<EntryBuilder(EntryBuilder)> marks;
        bool applied;
    };
    // The last two cases differ only in the acknowledgement: "refused" drops the update, so the
    // name stays Kelvora Wind, while the same result with acknowledged(false) leaves Kelvora
    // Breeze.
    const std::vector<Case> cases = {
        { "unsent", [](EntryBuilder e) { return e; }, true },
        { "acknowledged without a result", [](EntryBuilder e) { return e.acknowledged(); }, true },
        { "in conflict", [](EntryBuilder e) { return e.conflict(); }, true },
        { "applied", [](EntryBuilder e) { return e.result("applied"); }, true },
        { "pending", [](EntryBuilder e) { return e.result("pending"); }, true },
        { "check", [](EntryBuilder e) { return e.result("check"); }, true },
        { "refused", [](EntryBuilder e) { return e.result("refused"); }, false },
        { "a result not yet acknowledged", [](EntryBuilder e) { return e.result("refused").acknowledged(false); }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<VoyageInfo> list
            = fold(test::basePackage(), { propose(wind), c.marks(update(wind, { { "ship_name", "Kelvora Breeze" } })) });
        EXPECT_EQ(named(list, wind).shipName, c.applied ? "Kelvora Breeze" : "Kelvora Wind");
    }
}

// Corrections in a confirmation outrank updates regardless of log order, and they do so field by
// field. Among updates the later one wins.
TEST(VoyagesFold, CorrectionWinsWhereverItStandsInTheLog)
{
    struct Case
    {
        std::string name;
        std::vector<EntryBuilder> changes;
        std::string shipName;
        std::string imo;
    };
    const Json correction = { { "ship_name", "Corrected Name" } };
    // In the second case the later update sets both name and IMO. The correction covers just the
    // name, so the result mixes "Corrected Name" with the updated IMO 9074729. Nulls and non-map
    // payloads leave the proposed values in place.
    const std::vector<Case> cases = {
        { "update before the confirmation",
          { update(wind, { { "ship_name", "Updated Name" } }), confirm(wind, correction) },
          "Corrected Name",
          "9300002" },
        { "update after the confirmation",
          { confirm(wind, correction), update(wind, { { "ship_name", "Updated Name" }, { "imo", "9074729" } }) },
          "Corrected Name",
          "9074729" },
        { "two updates",
          { update(wind, { { "ship_name", "First" } }), update(wind, { { "ship_name", "Second" } }) },
          "Second",
          "9300002" },
        { "null values change nothing",
          { update(wind, { { "ship_name", nullptr } }), confirm(wind, { { "imo", nullptr } }) },
          "Kelvora Wind",
          "9300002" },
        { "fields and corrections that are not maps", { update(wind, "x"), confirm(wind, 5) }, "Kelvora Wind", "9300002" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<EntryBuilder> entries { propose(wind) };
        entries.insert(entries.end(), c.changes.begin(), c.changes.end());
        // The copy is needed because fold() returns a temporary that is gone after this statement.
        const VoyageInfo voyage = named(fold(test::basePackage(), entries), wind);
        EXPECT_EQ(voyage.shipName, c.shipName);
        EXPECT_EQ(voyage.imo, c.imo);
    }
}

// The answers "check" and "refused" cancel a confirmation only as long as the package still has
// the voyage as proposed. Under another status, or for a voyage that the package lacks, the
// confirmation counts in spite of its result.
TEST(VoyagesFold, RefusedConfirmationIsLeftOutOnlyWhileThePackageSaysProposed)
{
    struct Case
    {
        std::string name;
        std::optional<std::string> packageStatus; // none: the voyage is known only here
        std::optional<std::string> result;
        bool confirmed;
    };
    const std::vector<Case> cases = {
        { "refused while proposed", "proposed", "check", false },
        { "applied while proposed", "proposed", "applied", true },
        { "unanswered while proposed", "proposed", std::nullopt, true },
        { "refused under another status", "draft", "refused", true },
        { "refused on a voyage known only here", std::nullopt, "check", true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json package = test::basePackage();
        // Renames the package's voyage to the uuid used by the log, so both sides describe one
        // voyage. Without a status the package keeps its own voyage and voyage-wind comes from the
        // proposal alone.
        if (c.packageStatus) {
            package["voyages"][0]["uuid"] = wind;
            package["voyages"][0]["status"] = *c.packageStatus;
        }
        EntryBuilder confirmation = confirm(wind, { { "sign_on", "2024-10-05" } });
        // Changes the builder in place. When no result is given the entry stays unanswered, which
        // counts as confirmed.
        if (c.result)
            confirmation.result(*c.result);
        const VoyageInfo voyage = named(fold(package, { propose(wind), confirmation }), wind);
        EXPECT_EQ(voyage.confirmed, c.confirmed);
        // The corrections share the fate of their confirmation: 2024-10-05 must appear exactly
        // when it counts. Neither the package's sign-on nor the proposed 2024-10-01 equals that
        // day, so a match can come only from the correction.
        EXPECT_EQ(voyage.signOn == "2024-10-05", c.confirmed);
    }
}

// Once the package reports a voyage as applied, local updates and corrections no longer show. A
// local sign-off day is the exception, and it fills a gap without replacing a value.
TEST(VoyagesFold, AppliedVoyageKeepsTheServerValuesAndTakesOnlyAMissingSignOff)
{
    const std::vector<EntryBuilder> local = {
        update(test::starVoyage, { { "ship_name", "Updated" } }),
        confirm(test::starVoyage, { { "ship_name", "Corrected" } }),
        signOff(test::starVoyage, "2024-08-15"),
    };
    const VoyageInfo open = fold(test::basePackage(), local).front();
    EXPECT_EQ(open.shipName, "Kelvora Star");
    EXPECT_TRUE(open.applied);
    EXPECT_TRUE(open.confirmed);
    EXPECT_EQ(open.signOffActual, "2024-08-15");

    Json package = test::basePackage();
    package["voyages"][0]["sign_off_actual"] = "2024-08-31";
    // With 2024-08-31 in the package, the local 2024-08-15 is ignored.
    EXPECT_EQ(fold(package, local).front().signOffActual, "2024-08-31");
}

// Before a voyage is applied, the log outranks the package for the actual sign-off day, the
// reverse of the applied case.
TEST(VoyagesFold, SignOffReplacesTheActualDayOfAVoyageThatIsNotApplied)
{
    Json package = test::basePackage();
    package["voyages"][0]["status"] = "check";
    package["voyages"][0]["sign_off_actual"] = "2024-08-31";
    // Three sign-offs in a row: the refused 2024-08-01 is skipped, 2024-08-15 replaces the
    // package's 2024-08-31, and the empty day at the end does not clear it.
    const VoyageInfo voyage = fold(package, { signOff(test::starVoyage, "2024-08-01").result("refused"),
                                              signOff(test::starVoyage, "2024-08-15"),
                                              signOff(test::starVoyage, "") })
                                  .front();
    EXPECT_EQ(voyage.signOffActual, "2024-08-15");
    // There is no confirmation in the log, so this comes from the package status "check".
    EXPECT_TRUE(voyage.confirmed);
}

// The uuid "period:11" makes the difference, not the draft status: a draft voyage with another
// uuid does take corrections, as the refused-confirmation test shows.
TEST(VoyagesFold, PeriodVoyageIgnoresLocalChangesButCountsAConfirmation)
{
    Json package = test::basePackage();
    package["voyages"][0]["uuid"] = "period:11";
    package["voyages"][0]["status"] = "draft";
    const std::string period = "period:11";
    const std::vector<EntryBuilder> changes = { update(period, { { "ship_name", "Updated" } }),
                                                signOff(period, "2024-08-15") };

    // Neither an update nor a sign-off confirms a voyage by implication.
    const VoyageInfo unconfirmed = fold(package, changes).front();
    EXPECT_FALSE(unconfirmed.confirmed);

    // The same changes plus a confirmation: the voyage becomes confirmed, yet the corrected name
    // and the sign-off day still have no effect.
    std::vector<EntryBuilder> confirmed = changes;
    confirmed.push_back(confirm(period, { { "ship_name", "Corrected" } }));
    const VoyageInfo voyage = fold(package, confirmed).front();
    EXPECT_TRUE(voyage.confirmed);
    EXPECT_EQ(voyage.shipName, "Kelvora Star");
    EXPECT_EQ(voyage.signOffActual, std::nullopt);
}

// One unreadable field costs that field and not the voyage, whereas a voyage or proposal without a
// usable uuid is skipped whole. Nothing here may throw.
TEST(VoyagesFold, MalformedVoyagesAndEntriesArePassedOver)
{
    Json package = test::basePackage();
    Json &star = package["voyages"][0];
    star["ship"] = "not a map";
    star["company"] = 3;
    star["practice"] = "2";
    star["status"] = 5;
    star["book"] = 7;
    package["voyages"].push_back({ { "uuid", "" }, { "status", "applied" } });
    package["voyages"].push_back({ { "uuid", 12 }, { "status", "applied" } });
    package["voyages"].push_back({ { "status", "applied" } });
    package["voyages"].push_back("stray");

    // The first four entries lack a non-empty text uuid. The last one has a uuid but is of another
    // kind, and only proposals may add a voyage to the list.
    const std::vector<VoyageInfo> list = fold(package, {
                                                           test::entry("voyage.propose", { { "ship_name", "No id" } }),
                                                           test::entry("voyage.propose", { { "voyage_uuid", "" } }),
                                                           test::entry("voyage.propose", { { "voyage_uuid", 4 } }),
                                                           test::entry("voyage.propose", "not a map"),
                                                           test::entry("task.sign", { { "voyage_uuid", "other" } }),
                                                       });
    ASSERT_EQ(uuidsOf(list), std::vector<std::string> { test::starVoyage });
    const VoyageInfo &voyage = list.front();
    EXPECT_EQ(voyage.shipName, std::nullopt);
    EXPECT_EQ(voyage.shipId, std::nullopt);
    EXPECT_EQ(voyage.companyName, std::nullopt);
    // The text "2" is not converted, so practice falls back to 0. The fallback depends on the
    // field: book becomes an empty text, while status and the names become absent.
    EXPECT_EQ(voyage.practice, 0);
    EXPECT_EQ(voyage.status, std::nullopt);
    EXPECT_EQ(voyage.book, "");
    EXPECT_FALSE(voyage.confirmed);
}

// A confirmed later voyage on another ship ends the one before it on the day before the new
// sign-on. newShipEnd is set only when it really shortens the voyage, and lastDay() gives the end
// that applies.
TEST(VoyagesNewShipEnd, OpenVoyageEndsTheDayBeforeALaterVoyageOnAnotherShip)
{
    struct Case
    {
        std::string name;
        std::function<void(Json &first, Json &second)> change;
        std::optional<std::string> newShipEnd;
        std::optional<std::string> lastDay;
    };
    // The second voyage signs on 2024-03-01, so the first ends on 2024-02-29. A planned end of
    // 2024-02-20 or exactly 2024-02-29 stays and newShipEnd remains empty; 2024-05-31 is cut back.
    // An actual sign-off wins even when it lies later, here 2024-04-30.
    const std::vector<Case> cases = {
        { "open, later voyage on another ship", [](Json &, Json &) {}, "2024-02-29", "2024-02-29" },
        { "planned sign-off before the end", [](Json &first, Json &) { first["sign_off_planned"] = "2024-02-20"; },
          std::nullopt, "2024-02-20" },
        { "planned sign-off on the end", [](Json &first, Json &) { first["sign_off_planned"] = "2024-02-29"; },
          std::nullopt, "2024-02-29" },
        { "planned sign-off after the end", [](Json &first, Json &) { first["sign_off_planned"] = "2024-05-31"; },
          "2024-02-29", "2024-02-29" },
        { "actual sign-off", [](Json &first, Json &) { first["sign_off_actual"] = "2024-04-30"; }, std::nullopt,
          "2024-04-30" },
        { "later voyage on the same ship id", [](Json &, Json &second) { second["ship"]["id"] = 501; },
          std::nullopt, std::nullopt },
        { "later voyage with the same IMO and no ship id",
          [](Json &, Json &second) {
              // With one ship id gone the ids cannot decide, so the comparison falls to the IMOs.
              // The leading blank checks that they are trimmed first.
              second["ship"].erase("id");
              second["ship"]["imo"] = " 9300001";
          },
          std::nullopt, std::nullopt },
        { "later voyage not confirmed", [](Json &, Json &second) { second["status"] = "proposed"; }, std::nullopt,
          std::nullopt },
        { "other voyage begins earlier", [](Json &, Json &second) { second["sign_on"] = "2023-12-01"; },
          std::nullopt, std::nullopt },
        { "other voyage has the same id", [](Json &, Json &second) { second["uuid"] = test::starVoyage; },
          std::nullopt, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json package = test::basePackage();
        // A copy, so the case can alter both voyages before they are placed in the package
        // together. The planned sign-off is removed below to leave the voyage open, and the second
        // voyage inherits that.
        Json first = package["voyages"][0];
        first["status"] = "waiting_company";
        first["sign_on"] = "2024-01-10";
        first.erase("sign_off_planned");
        Json second = first;
        second["uuid"] = wind;
        second["status"] = "check";
        second["ship"] = { { "id", 502 }, { "name", "Kelvora Wind" }, { "imo", "9300002" } };
        second["sign_on"] = "2024-03-01";
        // Must run after the defaults are set, or they would overwrite the case, and before the
        // package takes its copies of both voyages.
        c.change(first, second);
        package["voyages"] = { first, second };
        const VoyageInfo voyage = fold(package, {}).front();
        EXPECT_EQ(voyage.newShipEnd, c.newShipEnd);
        EXPECT_EQ(voyage.lastDay(), c.lastDay);
    }
}

// Two later voyages qualify, with sign-ons 2024-06-15 and 2024-05-01. The earlier one decides and
// gives 2024-04-30, though it is proposed second. Both are confirmed just in the log, which is
// enough.
TEST(VoyagesNewShipEnd, EarliestOfSeveralLaterVoyagesEndsItAndADeviceConfirmationCounts)
{
    const std::vector<VoyageInfo> list = fold(test::basePackage(),
                                              { propose(wind, { { "sign_on", "2024-06-15" } }), confirm(wind),
                                                propose("voyage-sun", { { "sign_on", "2024-05-01" }, { "imo", "" },
                                                                        { "ship_name", "Kelvora Sun" } }),
                                                confirm("voyage-sun") });
    EXPECT_EQ(named(list, test::starVoyage).newShipEnd, "2024-04-30");
}

// Dates are parsed when an end has to be computed, and a bad one is reported instead of being
// passed over like other malformed fields. "2024-5" sorts after the first sign-on as text, so it
// is taken as later, but it lacks a day number.
TEST(VoyagesNewShipEnd, SignOnThatIsNotADayFailsTheFold)
{
    Json package = test::basePackage();
    package["voyages"][0].erase("sign_off_planned");
    Json second = package["voyages"][0];
    second["uuid"] = wind;
    second["ship"] = { { "id", 502 } };
    second["sign_on"] = "2024-5";
    package["voyages"].push_back(second);
    EXPECT_THROW(fold(package, {}), DayFormatError);
}

// Out-of-range months and days roll over before one day is taken off. "2024-13-01" means
// 2025-01-01 and gives 2024-12-31; "2024-03-00" means 2024-02-29 and gives 2024-02-28. Unpadded
// input is accepted, and the output is padded to four and two digits.
TEST(VoyagesDays, DayBeforeFollowsTheUtcCalendarAndRollsOver)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "2025-01-01", "2024-12-31" }, { "2024-03-01", "2024-02-29" }, { "2023-03-01", "2023-02-28" },
        { "2000-03-01", "2000-02-29" }, { "1900-03-01", "1900-02-28" }, { "2024-05-10", "2024-05-09" },
        { "2024-13-01", "2024-12-31" }, { "2024-02-30", "2024-02-29" }, { "2024-00-10", "2023-12-09" },
        { "2024-03-00", "2024-02-28" }, { "2024-5-1", "2024-04-30" },   { "0001-01-01", "0000-12-31" },
    };
    for (const auto &[day, before] : cases)
        EXPECT_EQ(dayBefore(day), before) << day;
}

// Shape is strict where range is lenient: exactly three groups of digits, with no sign, blank or
// letter. A ten-digit day is refused too, even though it consists of digits.
TEST(VoyagesDays, DayBeforeRefusesWhatIsNotThreeWholeNumbers)
{
    for (const std::string day :
         { "", "x", "2024-05", "2024-05-01-02", "2024--01", "-2024-05-01", "2024-05-0x", "2024-+5-01", " 2024-05-01",
           "2024-05-1234567890" })
        EXPECT_THROW(dayBefore(day), DayFormatError) << day;
}

// Today itself is allowed; the error starts with the following day.
TEST(VoyagesDays, DayErrorIsFutureOnlyAfterToday)
{
    EXPECT_EQ(dayError("2024-05-02", "2024-05-01"), "future");
    EXPECT_EQ(dayError("2024-05-01", "2024-05-01"), std::nullopt);
    EXPECT_EQ(dayError("2024-04-30", "2024-05-01"), std::nullopt);
}

// Sets just the three fields that identify a ship. In the cases an empty brace pair stands for an
// absent value.
VoyageInfo onShip(std::optional<std::int64_t> shipId, std::optional<std::string> imo,
                  std::optional<std::string> name)
{
    return { .shipName = std::move(name), .imo = std::move(imo), .shipId = shipId };
}

// The first criterion known on both sides decides alone, and weaker ones are not consulted. Equal
// ids match despite different IMOs, and different IMOs separate ships with equal names.
TEST(VoyagesSameShip, ShipIdsThenImosThenNamesDecide)
{
    struct Case
    {
        std::string name;
        VoyageInfo first;
        VoyageInfo second;
        bool same;
    };
    // A missing or empty IMO on either side passes the decision on to the names. Names are
    // compared without outer blanks and without regard to case, including letters such as Ä. Blank
    // or absent names do not match each other, so two unknown ships are not taken as one.
    const std::vector<Case> cases = {
        { "different ids, equal IMOs", onShip(1, "9300001", "Star"), onShip(2, "9300001", "Star"), false },
        { "equal ids, different IMOs", onShip(1, "9300001", "Star"), onShip(1, "9300002", "Wind"), true },
        { "one id, IMOs equal but for blanks", onShip(1, " 9300001\t", "Star"), onShip({}, "9300001", "Wind"),
          true },
        { "one id, different IMOs, equal names", onShip(1, "9300001", "Star"), onShip({}, "9300002", "Star"),
          false },
        { "no IMOs, names equal but for case and blanks", onShip({}, {}, " Kelvora STAR"),
          onShip({}, "", "kelvora star "), true },
        { "one IMO only, equal names", onShip({}, "9300001", "Star"), onShip({}, {}, "star"), true },
        { "names equal but for non-ASCII case", onShip({}, {}, "ÄRA"), onShip({}, {}, "ära"), true },
        { "empty first name", onShip({}, {}, "  "), onShip({}, {}, "  "), false },
        { "absent names", onShip({}, {}, {}), onShip({}, {}, {}), false },
        { "different names", onShip({}, {}, "Star"), onShip({}, {}, "Wind"), false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(sameShip(c.first, c.second), c.same) << c.name;
}

// Without a planned end the voyage stays open and covers the days from its sign-on onwards.
VoyageInfo covering(std::string uuid, bool confirmed, std::string signOn, std::optional<std::string> planned)
{
    return { .uuid = std::move(uuid), .signOn = std::move(signOn), .signOffPlanned = std::move(planned),
             .confirmed = confirmed };
}

// Both ends count: "a" covers 2024-01-01 and 2024-06-30 but not 2024-07-01. Unconfirmed "c" and
// "e", which has no sign-on, cover nothing. "b" and "d" share a sign-on, and the one earlier in
// the list is active.
TEST(VoyagesOnADay, ConfirmedVoyagesCoverTheirDaysAndTheLatestSignOnIsActive)
{
    const std::vector<VoyageInfo> list = {
        covering("a", true, "2024-01-01", "2024-06-30"),
        covering("b", true, "2024-03-01", std::nullopt),
        covering("c", false, "2024-02-01", std::nullopt),
        covering("d", true, "2024-03-01", "2024-12-31"),
        covering("e", true, "", std::nullopt),
    };
    struct Case
    {
        std::string day;
        std::vector<std::string> covered;
        std::optional<std::string> active;
    };
    const std::vector<Case> cases = {
        { "2023-12-31", {}, std::nullopt },
        { "2024-01-01", { "a" }, "a" },
        { "2024-02-15", { "a" }, "a" },
        { "2024-04-01", { "a", "b", "d" }, "b" },
        { "2024-06-30", { "a", "b", "d" }, "b" },
        { "2024-07-01", { "b", "d" }, "b" },
        { "2025-01-01", { "b" }, "b" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.day);
        EXPECT_EQ(uuidsOf(confirmedOn(list, c.day)), c.covered);
        const std::optional<VoyageInfo> active = activeVoyage(list, c.day);
        EXPECT_EQ(active ? std::optional(active->uuid) : std::nullopt, c.active);
    }
}

// Months come newest first, from the earlier of the voyage's end and today back to the sign-on
// month. A missing or too short sign-on, or an end before the sign-on, gives an empty list and no
// error.
TEST(VoyagesMonths, MonthsRunFromTheSignOnToTheEndOrTodayAndEndOnEveryInput)
{
    struct Case
    {
        std::string name;
        VoyageInfo voyage;
        std::string today;
        std::vector<std::string> first; // the newest months, as many as given
        // Kept apart from the listed months so that the long walk can be checked by size: 7975
        // years times 12, plus November and December, makes 95702 months.
        std::size_t count;
        std::string oldest;
    };
    const auto open = [](std::string signOn) { return VoyageInfo { .signOn = std::move(signOn) }; };
    const std::vector<Case> cases = {
        { "open voyage across a year end", open("2024-11-20"), "2025-02-03",
          { "2025-02", "2025-01", "2024-12", "2024-11" }, 4, "2024-11" },
        { "ended by its actual sign-off",
          { .signOn = "2024-11-20", .signOffPlanned = "2025-06-30", .signOffActual = "2024-12-05" }, "2025-02-03",
          { "2024-12", "2024-11" }, 2, "2024-11" },
        { "actual sign-off after today",
          { .signOn = "2024-11-20", .signOffActual = "2025-03-05" }, "2025-01-03", { "2025-01", "2024-12" }, 3,
          "2024-11" },
        { "ended by a new ship", { .signOn = "2024-11-20", .newShipEnd = "2024-11-30" }, "2025-02-03",
          { "2024-11" }, 1, "2024-11" },
        { "sign-off before sign-on", { .signOn = "2024-11-20", .signOffActual = "2024-10-01" }, "2025-02-03", {},
          0, "" },
        { "empty sign-on", open(""), "2025-02-03", {}, 0, "" },
        { "sign-on shorter than a month", open("2024-1"), "2025-02-03", {}, 0, "" },
        { "month 13 rolls into the next year", open("2024-13-01"), "2025-02-10", { "2025-02", "2025-01" }, 2,
          "2025-01" },
        { "today in month 13", open("2024-11-20"), "2024-13-05", { "2025-01", "2024-12", "2024-11" }, 3,
          "2024-11" },
        { "today at the end of the calendar", open("9999-11-01"), "9999-12-31", { "9999-12", "9999-11" }, 2,
          "9999-11" },
        { "a long walk to the end of the calendar", open("2024-11-20"), "9999-12-31", { "9999-12", "9999-11" },
          (9999 - 2024) * 12 + 2, "2024-11" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The time limit turns an endless walk into a failure, which matters for the cases at year
        // 9999. Voyage and day are captured by copy, so the callable does not depend on the loop's
        // variables.
        const std::vector<std::string> months
            = test::endsWithin([voyage = c.voyage, today = c.today] { return voyageMonths(voyage, today); });
        // Must stop the test on a mismatch, because the comparison below reads as many months as
        // the case lists and would run past a shorter result.
        ASSERT_EQ(months.size(), c.count);
        EXPECT_TRUE(std::equal(c.first.begin(), c.first.end(), months.begin()));
        if (c.count > 0) {
            EXPECT_EQ(months.back(), c.oldest);
        }
    }
}

// In contrast to a sign-on that is merely too short, which gives no months, wrong characters in
// the year or month throw. So does an actual sign-off of "2024", and a year of five digits is not
// cut to four.
TEST(VoyagesMonths, DayWithoutYearAndMonthDigitsIsAFormatError)
{
    struct Case
    {
        std::string name;
        VoyageInfo voyage;
        std::string today;
    };
    const std::vector<Case> cases = {
        { "today is a word", { .signOn = "2024-11-20" }, "x" },
        { "today begins with a letter", { .signOn = "2024-11-20" }, "x2025-01-01" },
        { "today has five year digits", { .signOn = "2024-11-20" }, "10000-01-01" },
        { "sign-on with a letter in its year", { .signOn = "20x4-11-20" }, "2025-01-01" },
        { "sign-on with a letter in its month", { .signOn = "2024-1x-20" }, "2025-01-01" },
        { "actual sign-off that is not a day", { .signOn = "2024-11-20", .signOffActual = "2024" }, "2025-01-01" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(test::endsWithin([voyage = c.voyage, today = c.today] { return voyageMonths(voyage, today); }),
                     DayFormatError);
    }
}

// Lists the voyages that a new one, not yet in the list, would end. The new ship comes without an
// id, so the IMO decides, and the name where an IMO is missing.
TEST(VoyagesEndedByNew, ConfirmedOpenVoyagesOnAnotherShipBeforeTheNewSignOn)
{
    // Starts from a voyage that qualifies and applies one deviation, so the uuid of each case says
    // why it is in or out.
    const auto voyage = [](std::string uuid, std::function<void(VoyageInfo &)> change) {
        VoyageInfo v { .uuid = std::move(uuid), .shipName = "Kelvora Star", .imo = "9300001",
                       .signOn = "2024-01-01", .confirmed = true, .shipId = 501 };
        change(v);
        return v;
    };
    const std::vector<VoyageInfo> list = {
        voyage("open", [](VoyageInfo &) {}),
        voyage("planned before", [](VoyageInfo &v) { v.signOffPlanned = "2024-05-31"; }),
        voyage("planned on the day", [](VoyageInfo &v) { v.signOffPlanned = "2024-06-01"; }),
        voyage("same IMO", [](VoyageInfo &v) { v.imo = " 9300009 "; }),
        voyage("same name, no IMO", [](VoyageInfo &v) {
            // Without this the differing IMOs would decide and the matching name would not be
            // looked at.
            v.imo.reset();
            v.shipName = "kelvora sun";
        }),
        voyage("not confirmed", [](VoyageInfo &v) { v.confirmed = false; }),
        voyage("signed off", [](VoyageInfo &v) { v.signOffActual = "2024-07-01"; }),
        voyage("signs on the same day", [](VoyageInfo &v) { v.signOn = "2024-06-01"; }),
        voyage("no sign-on", [](VoyageInfo &v) { v.signOn.clear(); }),
        voyage("new-ship end before", [](VoyageInfo &v) {
            // The end set by another ship counts before the planned one: the voyage is over on
            // 2024-05-01, so the later plan does not bring it into the result.
            v.newShipEnd = "2024-05-01";
            v.signOffPlanned = "2024-12-31";
        }),
    };
    // A planned end on the new sign-on day still overlaps it and is listed, while 2024-05-31 is
    // already over. Any actual sign-off takes a voyage out, even one dated 2024-07-01. The result
    // keeps the order of the list.
    EXPECT_EQ(uuidsOf(endedByNewVoyage(list, "2024-06-01", "9300009", "Kelvora Sun")),
              (std::vector<std::string> { "open", "planned on the day" }));
}

} // namespace
} // namespace kelvora
