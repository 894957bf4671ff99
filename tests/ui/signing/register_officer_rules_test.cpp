/*
 * Checks the rules behind registering an officer, first as plain functions and then against a test
 * database. The rule tests start from one unconfirmed voyage, change a field or two, and follow
 * the form's path: start texts, typed texts, corrections, and the day checked against the
 * corrected voyage. The storage tests pass an officer with two entry drafts to storeOfficer and
 * count rows afterwards, since officer and entries must be written together or not at all. Guard
 * and log share one database there.
 */
#include "ui/signing/registration_rules.h"

#include "protocol/entry.h"
#include "store/entry_log.h"
#include "security/officer_guard.h"
#include "db/rows.h"
#include "db/sqlite.h"
#include "support/task_result.h"
#include "support/test_app_database.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::resultOf;
using test::rowCount;

const std::string deviceVoyage = "aaaaaaaa-0000-4000-8000-000000000001";

// The baseline leaves confirmed, signOffActual and newShipEnd at their defaults, so a test that
// needs one of them sets it on its own copy.
VoyageInfo voyage()
{
    return {
        .uuid = deviceVoyage,
        .shipName = "Aurora",
        .imo = "9074729",
        .companyName = "Baltic Lines",
        .companyImo = "",
        .signOn = "2024-03-01",
        .signOffPlanned = "2024-06-30",
        .book = "deck",
        .practice = 1,
    };
}

// Keys are set one by one in the order written, so a test's list also states the order that
// items() later compares.
JsonFields fields(std::initializer_list<std::pair<std::string, Json>> items)
{
    JsonFields map;
    for (const auto &[key, value] : items)
        map.set(key, value);
    return map;
}

// In order, since the order of corrections is kept in the entry.
std::vector<std::pair<std::string, Json>> items(const JsonFields &map)
{
    return { map.begin(), map.end() };
}

SignRequest request(std::string kind, std::optional<std::string> voyageUuid, JsonFields corrections = {})
{
    return { .kind = std::move(kind), .voyageUuid = std::move(voyageUuid), .corrections = std::move(corrections) };
}

// Two things must hold: the voyage is not yet confirmed, and its uuid is not of the "period:"
// form. Each negative case breaks one of them.
TEST(RegisterOfficerRules, OnlyAnUnconfirmedDeviceVoyageNeedsConfirming)
{
    VoyageInfo confirmed = voyage();
    confirmed.confirmed = true;
    VoyageInfo period = voyage();
    period.uuid = "period:17";
    EXPECT_TRUE(needsConfirm(voyage()));
    EXPECT_FALSE(needsConfirm(confirmed));
    EXPECT_FALSE(needsConfirm(period));
}

TEST(RegisterOfficerRules, TheCadetsCorrectionsAreTheBaseExactlyWhenThePendingRequestConfirmsThisVoyage)
{
    const JsonFields cadets = fields({ { "ship_name", "Aurora II" } });
    VoyageInfo confirmed = voyage();
    confirmed.confirmed = true;
    struct Case
    {
        const char *what;
        VoyageInfo voyage;
        SignRequest request;
        bool confirmsIt;
    };
    // The first row meets every condition. Each later row breaks one: the uuid, its presence, the
    // request kind, or the voyage still being unconfirmed.
    const std::vector<Case> cases = {
        { "this voyage's confirmation", voyage(), request("voyage.confirm", deviceVoyage, cadets), true },
        { "another voyage's confirmation", voyage(), request("voyage.confirm", "bbbb", cadets), false },
        { "a confirmation without voyage", voyage(), request("voyage.confirm", std::nullopt, cadets), false },
        { "a task signature", voyage(), request("task.sign", deviceVoyage, cadets), false },
        { "an already confirmed voyage", confirmed, request("voyage.confirm", deviceVoyage, cadets), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(confirmsThisVoyage(c.voyage, c.request), c.confirmsIt);
        // A request that does not confirm this voyage still carries corrections here, yet the base
        // must come out empty, so they cannot leak into another voyage's form.
        EXPECT_EQ(items(shipBase(c.voyage, c.request)), items(c.confirmsIt ? cadets : JsonFields()));
    }
}

TEST(RegisterOfficerRules, StartTextsComeFromTheBaseThenTheVoyage)
{
    VoyageInfo noPractice = voyage();
    noPractice.practice = 0;
    noPractice.signOffPlanned.reset();
    // The positions are fixed: ship name, IMO, company name, company IMO, sign-on, planned
    // sign-off, practice. The base's IMO replaces 9074729, its number 2 becomes the text "2", and
    // the other texts come from the voyage.
    EXPECT_EQ(shipStartTexts(voyage(), fields({ { "imo", "9176187" }, { "practice", 2 } })),
              (std::vector<std::string> { "Aurora", "9176187", "Baltic Lines", "", "2024-03-01", "2024-06-30", "2" }));
    // Practice 0 and a missing planned sign-off both show as an empty text, not as "0".
    EXPECT_EQ(shipStartTexts(noPractice, {}),
              (std::vector<std::string> { "Aurora", "9074729", "Baltic Lines", "", "2024-03-01", "", "" }));
}

TEST(RegisterOfficerRules, CorrectionsAreTheChangedFieldsAndOnlyValidOnesPassTheDryRun)
{
    const std::vector<std::string> start = shipStartTexts(voyage(), {});
    // Changes one text by its position in the shipStartTexts order, so an index of 1 is the IMO
    // and 6 the practice. A new field in the middle would shift these.
    const auto typed = [&](std::size_t index, std::string text) {
        std::vector<std::string> texts = start;
        texts[index] = std::move(text);
        return texts;
    };
    struct Case
    {
        const char *what;
        JsonFields base;
        std::vector<std::string> typed;
        JsonFields corrections;
        bool accepted;
    };
    const JsonFields cadets = fields({ { "company_name", "Nordic Shipping" } });
    // Reading and judging are separate: a bad value still becomes a correction and is then refused
    // by the dry run. The IMO check digit shows it: 9*7+0*6+7*5+4*4+7*3+2*2 is 139, so the last
    // digit must be 9 and 9074720 fails.
    const std::vector<Case> cases = {
        { "nothing changed", {}, start, {}, true },
        { "nothing changed keeps the base", cadets, start, cadets, true },
        { "a trimmed change", {}, typed(0, "  Aurora B "), fields({ { "ship_name", "Aurora B" } }), true },
        { "only blanks added", {}, typed(0, "Aurora  "), {}, true },
        { "practice 2 is a number", {}, typed(6, "2"), fields({ { "practice", 2 } }), true },
        { "practice 3 is refused", {}, typed(6, "3"), fields({ { "practice", 3 } }), false },
        { "practice as a word stays text", {}, typed(6, "two"), fields({ { "practice", "two" } }), false },
        { "a company IMO cleared", {}, typed(3, ""), {}, true },
        { "a company IMO of six digits", {}, typed(3, "123456"), fields({ { "company_imo", "123456" } }), false },
        { "a ship name cleared", {}, typed(0, ""), fields({ { "ship_name", "" } }), false },
        { "an IMO with a wrong check digit", {}, typed(1, "9074720"), fields({ { "imo", "9074720" } }), false },
        { "a sign-on not a day", {}, typed(4, "1.3.2024"), fields({ { "sign_on", "1.3.2024" } }), false },
        { "changes after the base", cadets, typed(1, "9176187"),
          fields({ { "company_name", "Nordic Shipping" }, { "imo", "9176187" } }), true },
    };
    VoyageInfo withCompanyImo = voyage();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Typed texts are compared with the start texts, not with the base, so base corrections
        // survive when nothing was typed, and new ones are appended after them.
        const JsonFields read = readCorrections(c.base, start, c.typed);
        EXPECT_EQ(items(read), items(c.corrections));
        EXPECT_EQ(correctionsAccepted(voyage(), read, "2024-04-02"), c.accepted);
    }
    // Clearing a company IMO the voyage had is a correction to the empty text, and valid.
    withCompanyImo.companyImo = "1234567";
    const std::vector<std::string> withStart = shipStartTexts(withCompanyImo, {});
    std::vector<std::string> cleared = withStart;
    cleared[3] = "";
    const JsonFields read = readCorrections({}, withStart, cleared);
    EXPECT_EQ(items(read), items(fields({ { "company_imo", "" } })));
    EXPECT_TRUE(correctionsAccepted(withCompanyImo, read, "2024-04-02"));
}

// dayOutside gives nothing for a day inside, and otherwise the range that was broken, with
// corrections already applied.
TEST(RegisterOfficerRules, TheDayMustLieInsideTheVoyageAsCorrected)
{
    VoyageInfo signedOff = voyage();
    signedOff.signOffActual = "2024-05-15";
    VoyageInfo movedOn = voyage();
    movedOn.newShipEnd = "2024-05-20";
    VoyageInfo open = voyage();
    open.signOffPlanned.reset();
    VoyageInfo noStart = voyage();
    noStart.signOn = "";
    struct Case
    {
        const char *what;
        VoyageInfo voyage;
        JsonFields corrections;
        std::string day;
        std::optional<VoyageRange> outside;
    };
    // Both ends are inclusive. A corrected planned sign-off moves the end, but an actual sign-off
    // or a new-ship end overrides it: with 2024-08-01 planned and 2024-05-15 actual, 2024-06-01 is
    // outside. An empty sign-on does not mean an open start; the day is still reported as outside.
    const std::vector<Case> cases = {
        { "inside", voyage(), {}, "2024-04-02", std::nullopt },
        { "on the first day", voyage(), {}, "2024-03-01", std::nullopt },
        { "on the last day", voyage(), {}, "2024-06-30", std::nullopt },
        { "before the sign-on", voyage(), {}, "2024-02-28", VoyageRange { "2024-03-01", "2024-06-30" } },
        { "before a corrected sign-on", voyage(), fields({ { "sign_on", "2024-04-10" } }), "2024-04-02",
          VoyageRange { "2024-04-10", "2024-06-30" } },
        { "after a corrected planned sign-off", voyage(), fields({ { "sign_off_planned", "2024-04-01" } }),
          "2024-04-02", VoyageRange { "2024-03-01", "2024-04-01" } },
        { "inside a later corrected planned sign-off", voyage(), fields({ { "sign_off_planned", "2024-08-01" } }),
          "2024-07-15", std::nullopt },
        { "the actual sign-off bounds instead", signedOff, fields({ { "sign_off_planned", "2024-08-01" } }),
          "2024-06-01", VoyageRange { "2024-03-01", "2024-05-15" } },
        { "the new-ship end bounds as the day check counts it", movedOn,
          fields({ { "sign_off_planned", "2024-08-01" } }), "2024-06-01", VoyageRange { "2024-03-01", "2024-05-20" } },
        { "an open voyage", open, {}, "2025-01-01", std::nullopt },
        { "no start at all", noStart, {}, "2024-04-02", VoyageRange { "", "2024-06-30" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dayOutside(c.voyage, c.corrections, c.day), c.outside);
    }
    open.signOn = "2024-09-01";
    // An open voyage has no end date to report, so the range carries an ellipsis in its place.
    EXPECT_EQ(dayOutside(open, {}, "2024-04-02"), (VoyageRange { "2024-09-01", "…" }));
}

class StoreOfficerTest : public ::testing::Test
{
protected:
    static LocalOfficer officer(std::string uuid)
    {
        return { std::move(uuid), "A. Mate", "Chief Officer", "Deck", deviceVoyage, "", std::nullopt, 100 };
    }

    // The registration comes first and the confirmation second, and the tests index the results in
    // that order. Padding lengthens one text of the registration to make its entry as large as a
    // test needs.
    static std::vector<EntryDraft> drafts(const LocalOfficer &o, std::string padding = "")
    {
        return {
            registerOfficer(o.officerUuid, o.name, o.rank, o.department, "mate@example.org", "CoC-1", "Estonia", "",
                            "iVBORw0KGgo" + padding, "confirmed", o.voyage, "7"),
            confirmVoyage(o.voyage, {}, "2024-04-02", Json { { "officer", o.officerUuid }, { "method", "offline_pin" } },
                          "7"),
        };
    }

    // resultOf hands on what the task throws, which the EXPECT_THROW below depends on.
    std::vector<Json> store(const LocalOfficer &o, std::vector<EntryDraft> ds)
    {
        return resultOf(storeOfficer(guard, log, o, "135791", std::move(ds)));
    }

    // Declared before guard and log, which are built from it and must be destroyed before it.
    test::TestAppDatabase db;
    // A fixed clock and small Argon2 costs keep the runs repeatable and the hashing short.
    OfficerGuard guard { *db, [] { return std::int64_t(1'700'000'000'000); }, Argon2Costs { 8, 1, 1 } };
    EntryLog log { *db };
};

TEST_F(StoreOfficerTest, TheOfficerAndBothEntriesAreStoredTogetherWithTheHashOfThePin)
{
    const LocalOfficer mate = officer("10000000-0000-4000-8000-000000000001");
    const std::vector<Json> entries = store(mate, drafts(mate));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].at("kind"), "officer.register");
    EXPECT_EQ(entries[1].at("kind"), "voyage.confirm");
    const std::vector<LocalOfficer> stored = guard.localOfficers();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(resultOf(verifyPin("135791", stored[0].pinHash)));
    // The stored officer carries the PIN hash, which mate was built without, so that field is
    // replaced before the two are compared.
    EXPECT_EQ(stored[0].copyWith(""), mate);
    EXPECT_EQ(log.all().size(), 2u);
}

TEST_F(StoreOfficerTest, ADraftTheLogRefusesLeavesNoOfficerAndNoEntries)
{
    const LocalOfficer mate = officer("10000000-0000-4000-8000-000000000001");
    std::vector<EntryDraft> refused = drafts(mate);
    // The second draft is the bad one, so the officer and a valid first entry must also be undone
    // when the log refuses it.
    refused[1].bookVersion = "";
    EXPECT_THROW(store(mate, refused), EntryShapeError);
    EXPECT_EQ(rowCount(*db, "local_officers"), 0);
    EXPECT_EQ(rowCount(*db, "entries"), 0);

    // Nothing of the failed try is in the way of the next.
    store(mate, drafts(mate));
    EXPECT_EQ(rowCount(*db, "local_officers"), 1);
    EXPECT_EQ(rowCount(*db, "entries"), 2);
}

TEST_F(StoreOfficerTest, AFullDiskRetryStoresOneOfficerAndOneSetOfEntries)
{
    store(officer("10000000-0000-4000-8000-000000000001"), drafts(officer("10000000-0000-4000-8000-000000000001")));
    // The reserve needs a real file with content, since giving it up is what the store does when
    // the disk is full.
    QFile reserve(db->reserve().file());
    ASSERT_TRUE(reserve.open(QIODevice::WriteOnly));
    reserve.write(QByteArray(4096, 'r'));
    reserve.close();
    // Raising the page limit plays the part of the space that giving up the reserve frees.
    db->reserve().setOnSpent([&] { db->connection().exec("PRAGMA max_page_count = 1000000;"); });
    sql::Statement pages = db->connection().prepare("PRAGMA page_count;");
    pages.step();
    // With the limit at the present page count the database cannot grow, so SQLite reports it as
    // full once a write needs a new page.
    db->connection().exec("PRAGMA max_page_count = " + std::to_string(pages.int64(0)) + ";");

    const LocalOfficer second = officer("10000000-0000-4000-8000-000000000002");
    // The 65,536 characters of padding make the entry too large for the pages already there, which
    // forces the failure and the retry.
    const std::vector<Json> entries = store(second, drafts(second, std::string(64 * 1024, 'A')));

    // Shows that the first try really ran out of space; without this the counts below would prove
    // nothing about the retry.
    EXPECT_TRUE(db->reserve().spent());
    EXPECT_EQ(rowCount(*db, "local_officers"), 2);
    const std::vector<StoredEntry> all = log.all();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].uuid, entries.at(0).at("uuid"));
    EXPECT_EQ(all[3].uuid, entries.at(1).at("uuid"));
    // The failed try leaves no gap: two entries from the first officer, then 3 and 4.
    EXPECT_EQ(all[3].seq, 4);
}

} // namespace
} // namespace kelvora
