/*
 * Checks how sea service is counted between two days, which calculated values are offered for
 * empty fields, and how a chapter's service view is put together. The later tests write records
 * into a copy of the base package, add entries of the local log and ask the resulting ChapterState
 * for the view, whose expected values follow the counting and offering rules tested first. The
 * builders in the middle share one voyage and one period, so that records and entries meet. Today
 * is fixed at 2024-06-15, and the expected counts of open voyages rest on that day.
 */
#include "signing/chapter_state.h"
#include "signing/sea_service.h"

#include "support/base_package.h"
#include "support/entry_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using test::EntryBuilder;
using test::logOf;

// Resolves to period 11 in the base package, the same period_id that serviceRecord writes. The
// records below are found through this match.
const std::string star = test::starVoyage;

// Both end days count, and 30 days make a month whatever the calendar says. From 2024-01-01 to
// 2024-03-01 there are 31 + 29 + 1 = 61 days, so 2 months and 1 day; the same span in 2023 has 60
// days and gives 2 months and 0 days. The widest span, years 0000 to 9999, has 3652425 days:
// 121747 * 30 = 3652410, and 15 are left.
TEST(SeaService, CountsBothDaysInThirtyDayMonths)
{
    struct Case
    {
        std::string from;
        std::string to;
        // Empty when the pair must be refused: a day that is not in the calendar, a form other
        // than YYYY-MM-DD, or an end before the start. Blanks around a day are tolerated, a
        // missing leading zero or a trailing letter is not.
        std::optional<SeaService> counted;
    };
    const std::vector<Case> cases = {
        { "2024-05-01", "2024-05-01", SeaService { 0, 1 } },
        { "2024-05-01", "2024-05-29", SeaService { 0, 29 } },
        { "2024-05-01", "2024-05-30", SeaService { 1, 0 } },
        { "2024-01-01", "2024-03-01", SeaService { 2, 1 } },
        { "2023-01-01", "2023-03-01", SeaService { 2, 0 } },
        { "2024-03-10", "2024-09-09", SeaService { 6, 4 } },
        { "2023-12-31", "2024-01-01", SeaService { 0, 2 } },
        { "0000-01-01", "9999-12-31", SeaService { 121747, 15 } },
        { " 2024-05-01\t", "\n2024-05-02 ", SeaService { 0, 2 } },
        { "2024-05-02", "2024-05-01", std::nullopt },
        { "2024-02-30", "2024-03-01", std::nullopt },
        { "2023-02-29", "2023-03-01", std::nullopt },
        { "2000-02-29", "2000-02-29", SeaService { 0, 1 } },
        { "1900-02-29", "1900-03-01", std::nullopt },
        { "2024-13-01", "2024-13-01", std::nullopt },
        { "2024-00-10", "2024-01-10", std::nullopt },
        { "2024-5-01", "2024-05-01", std::nullopt },
        { "2024-05-1", "2024-05-01", std::nullopt },
        { "2024-05-01", "2024-05-01x", std::nullopt },
        { "+024-05-01", "2024-05-01", std::nullopt },
        { "2024/05/01", "2024-05-01", std::nullopt },
        { "2024-05-01", "", std::nullopt },
        { "2024-05-01", "\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94-05-01", std::nullopt },
    };
    for (const Case &c : cases) {
        // The pair is the only name a case has, so a failure reports it.
        SCOPED_TRACE(c.from + " to " + c.to);
        EXPECT_EQ(seaService(c.from, c.to), c.counted);
    }
}

// Months and days are one value in two fields: filling either withdraws both, since a typed number
// of months beside a calculated number of days would give a wrong sum. The imo stands alone and is
// offered or withdrawn by itself.
TEST(CalculatedShown, OffersValuesOnlyForEmptyFieldsAndMonthsWithDays)
{
    struct Case
    {
        std::string name;
        // What the cadet has filled in. A whole number counts as filled even when it is 0; blank
        // text, null, a fraction and a truth value count as empty.
        Json fields;
        Pairs shown;
    };
    // The power has no calculated value, so it is in no expected list although no case fills it:
    // an empty value is not offered.
    const Pairs all = { { "imo", "9300001" }, { "months", "2" }, { "days", "3" }, { "power", "" } };
    const std::vector<Case> cases = {
        { "nothing filled", Json::object(), { { "imo", "9300001" }, { "months", "2" }, { "days", "3" } } },
        { "months filled", { { "months", "4" } }, { { "imo", "9300001" } } },
        { "days filled with a whole number", { { "days", 0 } }, { { "imo", "9300001" } } },
        { "imo filled", { { "imo", "9300002" } }, { { "months", "2" }, { "days", "3" } } },
        { "blank texts are empty",
          { { "imo", " \t" }, { "months", "" } },
          { { "imo", "9300001" }, { "months", "2" }, { "days", "3" } } },
        { "a fraction or a truth value is not a filling",
          { { "months", 2.5 }, { "days", true }, { "imo", nullptr } },
          { { "imo", "9300001" }, { "months", "2" }, { "days", "3" } } },
        { "fields that are not a map", Json::array(), { { "imo", "9300001" }, { "months", "2" }, { "days", "3" } } },
    };
    OrderedMap<std::string> calculated;
    for (const auto &[key, value] : all)
        calculated.set(key, value);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Kept in a variable because begin and end below must come from the same map. Comparing as
        // a vector also checks that the order of the calculated values is kept.
        const OrderedMap<std::string> shown = calculatedShown(c.fields, calculated);
        EXPECT_EQ(Pairs(shown.begin(), shown.end()), c.shown);
    }
}

ChapterState stateOf(const Json &package, const std::vector<EntryBuilder> &entries)
{
    // The last argument is the today of the state. Moving it changes the expected months and days
    // of the voyages still open.
    return ChapterState(PackageView(package), logOf(entries), test::deckBook, "2024-06-15");
}

// A period id is the prefix followed by digits and nothing else: a sign, a blank or a trailing
// letter gives no period, and so does a number too large for 64 bits. Other texts are looked up as
// voyages of the package, by exact match, so a leading blank makes the star voyage unknown.
TEST(ChapterPeriod, ReadsPeriodIdsStrictly)
{
    const ChapterState state = stateOf(test::basePackage(), {});
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        { "period:12", 12 },
        { "period:0", 0 },
        { "period:", std::nullopt },
        { "period:12x", std::nullopt },
        { "period:+12", std::nullopt },
        { "period: 12", std::nullopt },
        { "period:99999999999999999999", std::nullopt },
        { star, 11 },
        { " " + star, std::nullopt },
        { "voyage-unknown", std::nullopt },
    };
    for (const auto &[voyage, period] : cases) {
        SCOPED_TRACE(voyage);
        EXPECT_EQ(state.periodOf(voyage), period);
    }
}

// Gives an unsent save; a caller chains acknowledged() or result() to make it an answered one.
EntryBuilder saveService(Json fields, std::string voyage = star)
{
    return test::entry("service.save", { { "fields", std::move(fields) } }).voyage(std::move(voyage)).day("2024-06-01");
}

// Gives an unsent confirmation signed on the device by an officer. Its day is what the view
// reports as confirmDay, so cases with several confirmations pass different days to tell which one
// counted.
EntryBuilder confirmService(Json fields, std::string day = "2024-06-10")
{
    return test::entry("service.confirm", { { "fields", std::move(fields) } })
        .voyage(star)
        .day(std::move(day))
        .signedByOfficer("officer-kask");
}

// The calculated 9 months and 9 days differ on purpose from what the voyage days give, so a test
// can tell the server's count from the local one. The key "other" must not reach the view. The
// confirming name is set even when the record is not confirmed, and the view passes it on.
Json serviceRecord(Json fields, bool confirmed = false)
{
    return { { "period_id", 11 },
             { "confirmed", confirmed },
             { "fields", std::move(fields) },
             { "calculated", { { "imo", "9300001" }, { "months", "9" }, { "days", "9" }, { "other", "x" } } },
             { "confirmed_by_name", "Anna Saar" } };
}

// Layers the local entries over the record of the period. An unanswered save or confirmation
// replaces the record's fields as a whole; an answered save yields to the record, but still shows
// when there is none. Once the service is confirmed, no calculated values are offered.
TEST(ChapterService, MergesTheRecordWithTheLocalSavesAndConfirmations)
{
    struct Case
    {
        std::string name;
        // One record, or an array when the package holds several for the period. When empty, the
        // package stays as the base package has it.
        std::optional<Json> record;
        std::vector<EntryBuilder> entries;
        std::string voyage;
        // Includes the calculated values that were offered, after the filled ones. An ordered_json
        // compares its keys in order, so the order written in a case matters.
        Json fields;
        Pairs calculated;
        bool confirmed;
        std::optional<std::string> confirmedBy;
        std::optional<std::string> confirmDay;
        std::optional<std::string> localState;
        // True only where the record itself is confirmed while local entries are still unsent; a
        // local confirmation alone does not lock.
        bool locked;
        // Unsent confirmations that have no effect on the view yet. With three, of which the first
        // is acknowledged, the second is shown and the third is the one waiting.
        std::size_t waiting;
    };
    // From the sign-on of 2024-04-01 to today, 2024-06-15: 76 days.
    const Pairs counted = { { "imo", "9300001" }, { "months", "2" }, { "days", "16" } };
    const Json packageFields = { { "position", "cadet" } };
    // The 76 days make 2 * 30 + 16, which replaces the 9 and 9 of the record.
    const Json withCounted = { { "position", "cadet" }, { "imo", "9300001" }, { "months", "2" }, { "days", "16" } };
    // Two groups need care. Asked by "period:11" the view keeps the server's 9 and 9, as there is
    // no voyage whose days could be counted. After a confirmation with the result "pending" and a
    // later save, fields come from the save, while the confirmed flag, name and day still come
    // from the confirmation. Where a period has two records the later one wins, even over a
    // confirmed earlier one.
    const std::vector<Case> cases = {
        { "no record, nothing here",
          std::nullopt,
          {},
          star,
          Json::object(),
          {},
          false,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          false,
          0 },
        { "the record alone, counted to today",
          serviceRecord(packageFields),
          {},
          star,
          withCounted,
          counted,
          false,
          "Anna Saar",
          std::nullopt,
          std::nullopt,
          false,
          0 },
        { "a period voyage finds the record",
          serviceRecord(packageFields),
          {},
          "period:11",
          { { "position", "cadet" }, { "imo", "9300001" }, { "months", "9" }, { "days", "9" } },
          { { "imo", "9300001" }, { "months", "9" }, { "days", "9" } },
          false,
          "Anna Saar",
          std::nullopt,
          std::nullopt,
          false,
          0 },
        { "an unknown voyage has none",
          serviceRecord(packageFields),
          {},
          "voyage-unknown",
          Json::object(),
          {},
          false,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          false,
          0 },
        { "an unsent save shows its fields",
          serviceRecord(packageFields),
          { saveService({ { "position", "deck" }, { "months", "1" } }) },
          star,
          { { "position", "deck" }, { "months", "1" }, { "imo", "9300001" } },
          { { "imo", "9300001" } },
          false,
          "Anna Saar",
          std::nullopt,
          "waiting",
          false,
          0 },
        { "a save on the device voyage counts for its period",
          serviceRecord(packageFields),
          { saveService({ { "imo", "1" } }) },
          "period:11",
          { { "imo", "1" }, { "months", "9" }, { "days", "9" } },
          { { "months", "9" }, { "days", "9" } },
          false,
          "Anna Saar",
          std::nullopt,
          "waiting",
          false,
          0 },
        { "an answered save gives way to the record",
          serviceRecord(packageFields),
          { saveService({ { "position", "deck" } }).acknowledged() },
          star,
          withCounted,
          counted,
          false,
          "Anna Saar",
          std::nullopt,
          std::nullopt,
          false,
          0 },
        { "an answered save without a record still shows",
          std::nullopt,
          { saveService({ { "position", "deck" } }).result("check") },
          star,
          { { "position", "deck" } },
          {},
          false,
          std::nullopt,
          std::nullopt,
          "check",
          false,
          0 },
        { "a confirmed record locks an unsent save",
          serviceRecord(packageFields, true),
          { saveService({ { "position", "deck" } }), confirmService({ { "position", "deck" } }) },
          star,
          packageFields,
          {},
          true,
          "Anna Saar",
          std::nullopt,
          std::nullopt,
          true,
          1 },
        { "an unsent confirmation confirms at once",
          serviceRecord(packageFields),
          { confirmService({ { "position", "bridge" } }) },
          star,
          { { "position", "bridge" } },
          {},
          true,
          "Peeter Kask",
          "2024-06-10",
          "waiting",
          false,
          0 },
        { "the first unanswered confirmation counts, the others wait",
          serviceRecord(packageFields),
          { confirmService({ { "position", "a" } }).acknowledged(),
            confirmService({ { "position", "b" } }, "2024-06-11"),
            confirmService({ { "position", "c" } }, "2024-06-12") },
          star,
          { { "position", "b" } },
          {},
          true,
          "Peeter Kask",
          "2024-06-11",
          "waiting",
          false,
          1 },
        { "a later save stands behind the view",
          serviceRecord(packageFields),
          { confirmService({ { "position", "a" } }).result("pending"), saveService({ { "position", "s" } }) },
          star,
          { { "position", "s" } },
          {},
          true,
          "Peeter Kask",
          "2024-06-10",
          "waiting",
          false,
          0 },
        { "a record whose calculated values are no map counts nothing here",
          Json { { "period_id", 11 }, { "fields", packageFields }, { "calculated", "2 months" } },
          {},
          star,
          packageFields,
          {},
          false,
          std::nullopt,
          std::nullopt,
          std::nullopt,
          false,
          0 },
        { "the last record of the period counts",
          Json::array({ serviceRecord({ { "position", "old" } }, true), serviceRecord(packageFields) }),
          {},
          star,
          withCounted,
          counted,
          false,
          "Anna Saar",
          std::nullopt,
          std::nullopt,
          false,
          0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, since the next lines change it.
        Json package = test::basePackage();
        if (c.record)
            package["book_state"]["deck"]["service"] = c.record->is_array() ? *c.record : Json::array({ *c.record });
        // The state is a temporary that is gone after this statement, so the view must hold its
        // own data for the checks below.
        const ServiceView view = stateOf(package, c.entries).service(c.voyage);
        EXPECT_EQ(view.fields, c.fields);
        EXPECT_EQ(Pairs(view.calculated.begin(), view.calculated.end()), c.calculated);
        EXPECT_EQ(view.confirmed, c.confirmed);
        EXPECT_EQ(view.confirmedBy, c.confirmedBy);
        EXPECT_EQ(view.confirmDay, c.confirmDay);
        // Day and method appear together and only for a confirmation taken from the local log; a
        // confirmed record shows neither.
        EXPECT_EQ(view.confirmMethod, c.confirmDay ? std::optional<std::string>("offline_pin") : std::nullopt);
        EXPECT_EQ(view.localState, c.localState);
        EXPECT_EQ(view.locked.has_value(), c.locked);
        EXPECT_EQ(view.waiting.size(), c.waiting);
        EXPECT_TRUE(view.open);
    }
}

// The view built today can be asked for another day with fieldsOn, so a screen left open over
// midnight need not rebuild it. The recount starts at liveFrom and happens only while the voyage
// is open.
TEST(ChapterService, MonthsAndDaysAreCountedToTheDayWhileTheVoyageIsOpen)
{
    struct Case
    {
        std::string name;
        // Merged over the star voyage, whose sign-on is 2024-04-01.
        Json voyageChange;
        Json fields;
        // The sign-on day when the voyage days gave the offered count, and set for an ended voyage
        // too. Empty when nothing was counted from them: the cadet filled a field, the days are in
        // the wrong order, or the sign-on is not a valid day.
        std::optional<std::string> liveFrom;
        bool open;
        // Null stands for no months in the view. For the ended voyage, 1 April to 30 May is 60
        // days, so 2; the move ends it on 30 April after 30 days, so 1.
        Json months;
        Json monthsOnJuly1;
        // A voyage on another ship, as it differs from the star voyage; none when null.
        Json otherVoyage;
    };
    // An ended voyage keeps its count: fieldsOn recounts only while the voyage is open.
    const std::vector<Case> cases = {
        { "open: counted to today, recounted to the day", Json::object(), Json::object(), "2024-04-01", true, "2", "3",
          nullptr },
        { "ended: counted to the sign-off",
          { { "sign_off_actual", "2024-05-30" } },
          Json::object(),
          "2024-04-01",
          false,
          "2",
          "2",
          nullptr },
        { "ended by the move to another ship: counted to the day before its sign-on",
          Json::object(),
          Json::object(),
          "2024-04-01",
          false,
          "1",
          "1",
          { { "uuid", "voyage-wind" }, { "ship", { { "id", 502 } } }, { "sign_on", "2024-05-01" } } },
        { "the cadet filled the days: nothing offered",
          Json::object(),
          { { "days", "5" } },
          std::nullopt,
          true,
          nullptr,
          nullptr,
          nullptr },
        { "a sign-off before the sign-on counts nothing",
          { { "sign_off_actual", "2024-03-01" } },
          Json::object(),
          std::nullopt,
          false,
          nullptr,
          nullptr,
          nullptr },
        { "a sign-on that is no day leaves the server's count",
          { { "sign_on", "2024-4-1" } },
          Json::object(),
          std::nullopt,
          true,
          "9",
          "9",
          nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json package = test::basePackage();
        // The second voyage starts as a full copy of the first, and update then replaces whole
        // top-level keys, so its ship is left with the id alone.
        if (!c.otherVoyage.is_null()) {
            Json other = package["voyages"][0];
            other.update(c.otherVoyage);
            package["voyages"].push_back(std::move(other));
        }
        package["voyages"][0].update(c.voyageChange);
        package["book_state"]["deck"]["service"] = Json::array({ serviceRecord(c.fields) });
        const ServiceView view = stateOf(package, {}).service(star);
        EXPECT_EQ(view.liveFrom, c.liveFrom);
        EXPECT_EQ(view.open, c.open);
        // The default turns a missing key into null, which the cases without a count expect.
        EXPECT_EQ(view.fields.value("months", Json()), c.months);
        const Json onJuly1 = view.fieldsOn("2024-07-01");
        EXPECT_EQ(onJuly1.value("months", Json()), c.monthsOnJuly1);
        if (c.open && c.liveFrom) {
            // 1 April to 1 July is 30 + 31 + 30 + 1 = 92 days, so 3 months and 2 days.
            EXPECT_EQ(onJuly1["days"], "2");
            // On a day before the sign-on both keys must go, rather than keep the count made for
            // today.
            EXPECT_FALSE(view.fieldsOn("2024-03-01").contains("months"));
            EXPECT_FALSE(view.fieldsOn("2024-03-01").contains("days"));
        } else {
            // Without a running count the day asked for makes no difference.
            EXPECT_EQ(onJuly1, view.fields);
        }
    }
}

} // namespace
} // namespace kelvora
