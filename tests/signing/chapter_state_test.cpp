/*
 * Checks the row side of ChapterState: book rows, COLREG items, the certificate, the choice of
 * local entries, and how a state fails and is copied. The builders make package rows and log
 * entries, stateOf joins them, and the tests read the resulting views. The common rule is that a
 * local change or signature shows until the package has caught up with it, and that an unanswered
 * one which cannot take effect stays visible as locked or waiting. Days matter throughout: they
 * order the rows and decide whether a package row covers a signature.
 */
#include "signing/chapter_state.h"

#include "support/base_package.h"
#include "support/entry_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::EntryBuilder;
using test::logOf;

const std::string star = test::starVoyage;

// Replaces the deck's rows of the base package, so a test sees no rows but its own. The rest of
// the package, such as voyages and signers, stays as it was.
Json packageWithRows(std::vector<Json> rows)
{
    Json package = test::basePackage();
    package["book_state"]["deck"]["rows"] = std::move(rows);
    return package;
}

ChapterState stateOf(const Json &package, const std::vector<EntryBuilder> &entries)
{
    return ChapterState(PackageView(package), logOf(entries), test::deckBook, "2024-06-15");
}

// The signer and the method "pin" are set whatever the status, and no sign day is given. A view
// with another signer, "offline_pin" or a sign day therefore has to come from a local entry.
Json row(std::string ref, std::string kind, std::string status, std::string day, Json data = Json::object())
{
    return { { "ref", std::move(ref) },       { "kind", std::move(kind) },    { "day", std::move(day) },
             { "status", std::move(status) }, { "signer_name", "Anna Saar" }, { "sign_method", "pin" },
             { "vessel_id", test::starShip }, { "data", std::move(data) } };
}

// The entry's own day is not the row's day. The row takes its day from the fields, and a save
// without one gives a row with an empty day.
EntryBuilder save(std::string ref, Json fields, std::string kind = "steering")
{
    return test::entry("bookrow.save",
                       { { "book", "deck" },
                         { "kind", std::move(kind) },
                         { "row", std::move(ref) },
                         { "fields", std::move(fields) } })
        .day("2024-05-01");
}

// Names its row by book and ref alone, with no kind, so the row's kind has to come from elsewhere.
EntryBuilder remove(std::string ref)
{
    return test::entry("bookrow.delete", { { "book", "deck" }, { "row", std::move(ref) } }).day("2024-05-01");
}

// Signed by user 77 unless a case calls signedByOfficer afterwards, which replaces the signer. The
// day can be chosen so that two confirmations of one row can be told apart.
EntryBuilder confirm(std::string ref, std::string day = "2024-05-02")
{
    return test::entry("bookrow.confirm", { { "book", "deck" }, { "row", std::move(ref) } })
        .voyage(star)
        .day(std::move(day))
        .signedByUser(77);
}

// Keeps the order of the rows, since several tests compare the order itself.
std::vector<std::string> refsOf(const std::vector<RowView> &rows)
{
    std::vector<std::string> refs;
    for (const RowView &view : rows)
        refs.push_back(view.ref);
    return refs;
}

// The result points into the given vector, so callers keep that vector in a variable for as long
// as they use the row. Returns null when no row has the ref.
const RowView *find(const std::vector<RowView> &rows, std::string_view ref)
{
    for (const RowView &view : rows) {
        if (view.ref == ref)
            return &view;
    }
    return nullptr;
}

TEST(ChapterRows, FirstSightingFixesTheOrderAndNewRowsFollowInOrderOfFirstSave)
{
    // The ref p-b occurs twice: its first row fixes its place and its last one gives its content.
    // The row whose ref is the number 7 has no usable ref and is left out.
    const Json package = packageWithRows({
        row("p-b", "steering", "draft", "2024-05-01", { { "note", "first" } }),
        row("p-a", "steering", "draft", "2024-05-01"),
        row("c-1", "cargo", "draft", "2024-04-01"),
        row("p-b", "steering", "draft", "2024-05-01", { { "note", "second" } }),
        Json { { "ref", 7 }, { "kind", "steering" }, { "day", "2024-01-01" } },
    });
    // The second save of n-2 changes its note but does not move it behind n-1.
    const ChapterState state = stateOf(package,
                                       {
                                           save("n-2", { { "day", "2024-05-01" }, { "note", "one" } }),
                                           save("n-1", { { "day", "2024-05-01" } }),
                                           save("n-2", { { "day", "2024-05-01" }, { "note", "two" } }),
                                           save("n-0", { { "note", "no day" } }),
                                           save("c-2", { { "day", "2024-01-01" } }, "cargo"),
                                       });
    const std::vector<RowView> rows = state.rows("steering");
    // Days order the rows first, and an empty day sorts before any date, which puts n-0 in front.
    // On 2024-05-01 the package rows p-b and p-a keep their order, and the rows known only from
    // saves follow as n-2 and n-1.
    EXPECT_EQ(refsOf(rows), (std::vector<std::string> { "n-0", "p-b", "p-a", "n-2", "n-1" }));
    EXPECT_EQ(find(rows, "p-b")->fields, (Json { { "note", "second" } }));
    EXPECT_EQ(find(rows, "n-2")->fields["note"], "two");
    EXPECT_EQ(find(rows, "n-0")->day, "");
    // The day counts before the origin: the local c-2 of 2024-01-01 stands ahead of the package
    // row c-1 of 2024-04-01.
    EXPECT_EQ(refsOf(state.rows("cargo")), (std::vector<std::string> { "c-2", "c-1" }));
}

TEST(ChapterRows, ChangesApplyOnlyWhileUnansweredAndNeverOverASignedRow)
{
    struct Case
    {
        std::string name;
        // Without a value the package does not hold the row at all, which is not the same as a row
        // with an empty status.
        std::optional<std::string> packageStatus;
        std::vector<EntryBuilder> entries;
        // When false, the expected values after it are not looked at, so such cases leave them
        // empty.
        bool shown;
        // Also tells where the content comes from, "local" or "package", and the expected day is
        // derived from it.
        std::string note;
        std::string status;
        std::optional<std::string> localState;
        // The kind of an unanswered save or delete that found the row already signed or returned.
        // Such a change does not touch the row but is reported with it.
        std::optional<std::string> lockedKind;
    };
    const Json fields = { { "day", "2024-05-01" }, { "note", "local" } };
    // On a draft row an unsent or pending change applies. An acknowledged one does not, and the
    // row shows what the package says. While the package lacks the row, an acknowledged save still
    // shows it as "sent"; otherwise the row would vanish until a newer package brought it. Saves
    // and deletes take effect in log order: a save followed by a delete hides the row, and a
    // delete followed by a save shows it. A row signed or returned in the package keeps its
    // content, and the change is reported as locked.
    const std::vector<Case> cases = {
        { "new row, unsent", std::nullopt, { save("r", fields) }, true, "local", "draft", "waiting", std::nullopt },
        { "new row, refused",
          std::nullopt,
          { save("r", fields).result("check") },
          true,
          "local",
          "draft",
          "check",
          std::nullopt },
        { "new row, answered, package not there yet",
          std::nullopt,
          { save("r", fields).acknowledged() },
          true,
          "local",
          "draft",
          "sent",
          std::nullopt },
        { "draft row, unsent save", "draft", { save("r", fields) }, true, "local", "draft", "waiting", std::nullopt },
        { "draft row, answered save",
          "draft",
          { save("r", fields).acknowledged() },
          true,
          "package",
          "draft",
          std::nullopt,
          std::nullopt },
        { "draft row, pending save",
          "draft",
          { save("r", fields).result("pending") },
          true,
          "local",
          "draft",
          "pending",
          std::nullopt },
        { "signed row, unsent save",
          "signed",
          { save("r", fields) },
          true,
          "package",
          "signed",
          std::nullopt,
          "bookrow.save" },
        { "returned row, unsent save",
          "returned",
          { save("r", fields) },
          true,
          "package",
          "returned",
          std::nullopt,
          "bookrow.save" },
        { "draft row, unsent delete", "draft", { remove("r") }, false, "", "", std::nullopt, std::nullopt },
        { "draft row, pending delete",
          "draft",
          { remove("r").result("pending") },
          false,
          "",
          "",
          std::nullopt,
          std::nullopt },
        { "signed row, unsent delete",
          "signed",
          { remove("r") },
          true,
          "package",
          "signed",
          std::nullopt,
          "bookrow.delete" },
        { "draft row, answered delete",
          "draft",
          { remove("r").acknowledged() },
          true,
          "package",
          "draft",
          std::nullopt,
          std::nullopt },
        { "new row saved then deleted",
          std::nullopt,
          { save("r", fields), remove("r") },
          false,
          "",
          "",
          std::nullopt,
          std::nullopt },
        { "new row deleted, then saved",
          std::nullopt,
          { remove("r"), save("r", fields) },
          true,
          "local",
          "draft",
          "waiting",
          std::nullopt },
        { "new row, answered delete",
          std::nullopt,
          { save("r", fields).acknowledged(), remove("r").acknowledged() },
          false,
          "",
          "",
          std::nullopt,
          std::nullopt },
        { "delete alone of a row the package lacks",
          std::nullopt,
          { remove("r") },
          false,
          "",
          "",
          std::nullopt,
          std::nullopt },
        { "save of another book",
          std::nullopt,
          { test::entry("bookrow.save",
                        { { "book", "engine" }, { "kind", "steering" }, { "row", "r" }, { "fields", fields } }) },
          false,
          "",
          "",
          std::nullopt,
          std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The package row is dated 2024-04-20 and the local save 2024-05-01, so the day shows
        // which of the two was used.
        std::vector<Json> rows;
        if (c.packageStatus)
            rows.push_back(row("r", "steering", *c.packageStatus, "2024-04-20", { { "note", "package" } }));
        const std::vector<RowView> views = stateOf(packageWithRows(rows), c.entries).rows("steering");
        const RowView *view = find(views, "r");
        // Compares presence in both directions, so a row that should be hidden fails here as well.
        // After it, a null view can only mean a case that expects none.
        ASSERT_EQ(view != nullptr, c.shown);
        if (!view)
            continue;
        EXPECT_EQ(view->fields["note"], c.note);
        EXPECT_EQ(view->day, c.note == "local" ? "2024-05-01" : "2024-04-20");
        EXPECT_EQ(view->status, c.status);
        EXPECT_EQ(view->localState, c.localState);
        // The vessel id comes from the package row and survives a local save on top of it. A row
        // known from saves alone has none.
        EXPECT_EQ(view->vesselId, c.packageStatus ? std::optional<std::int64_t>(test::starShip) : std::nullopt);
        // Ends the test on a mismatch, which keeps the read of lockedKind below from touching an
        // empty optional.
        ASSERT_EQ(view->locked.has_value(), c.lockedKind.has_value());
        if (view->locked) {
            EXPECT_EQ(view->locked->entry.kind, *c.lockedKind);
            // All the cases that lock a row use an unsent entry, so one state fits them all.
            EXPECT_EQ(view->locked->state, "waiting");
        }
    }
}

TEST(ChapterRows, AConfirmationCountsOnlyOnAnUnsignedRow)
{
    struct Case
    {
        std::string name;
        std::string packageStatus;
        std::vector<EntryBuilder> entries;
        std::string status;
        std::optional<std::string> signerName;
        // Set when a local confirmation is the one that counts. The package rows built here carry
        // no sign day, so a signature from the package leaves it empty.
        std::optional<std::string> signDay;
        std::optional<std::string> localState;
        // The days of the confirmations that do not count but are still unanswered.
        std::vector<std::string> waitingDays;
    };
    // Of several unanswered confirmations the first counts and the others wait, while of several
    // acknowledged ones the last counts and none waits. Any unanswered one goes before an
    // acknowledged one: with 2024-05-02 acknowledged and 2024-05-03 pending, the row shows
    // 2024-05-03 as "pending". On a row the package already shows as signed, the package's
    // signature stays, an unanswered confirmation waits and an acknowledged one leaves no trace.
    const std::vector<Case> cases = {
        { "two unanswered on a draft row: the first counts",
          "draft",
          { confirm("r", "2024-05-02"), confirm("r", "2024-05-03").signedByOfficer("officer-kask") },
          "signed",
          "Jaan Mets",
          "2024-05-02",
          "waiting",
          { "2024-05-03" } },
        { "both answered, the package still draft: the last counts",
          "draft",
          { confirm("r", "2024-05-02").acknowledged(),
            confirm("r", "2024-05-03").signedByOfficer("officer-kask").acknowledged() },
          "signed",
          "Peeter Kask",
          "2024-05-03",
          "sent",
          {} },
        { "a pending one counts before an answered one",
          "draft",
          { confirm("r", "2024-05-02").acknowledged(), confirm("r", "2024-05-03").result("pending") },
          "signed",
          "Jaan Mets",
          "2024-05-03",
          "pending",
          {} },
        { "on a signed row it waits",
          "signed",
          { confirm("r", "2024-05-02") },
          "signed",
          "Anna Saar",
          std::nullopt,
          std::nullopt,
          { "2024-05-02" } },
        { "on a signed row an answered one is gone",
          "signed",
          { confirm("r", "2024-05-02").acknowledged() },
          "signed",
          "Anna Saar",
          std::nullopt,
          std::nullopt,
          {} },
        { "a row without a status is a draft",
          "",
          { confirm("r", "2024-05-02") },
          "signed",
          "Jaan Mets",
          "2024-05-02",
          "waiting",
          {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<RowView> views
            = stateOf(packageWithRows({ row("r", "steering", c.packageStatus, "2024-04-20") }), c.entries)
                  .rows("steering");
        // Guards the call to front() and also checks that a confirmation adds no second row.
        ASSERT_EQ(views.size(), 1u);
        const RowView &view = views.front();
        EXPECT_EQ(view.status, c.status);
        EXPECT_EQ(view.signerName, c.signerName);
        // A sign day is expected exactly when the local confirmation counts, so it also tells
        // which method to expect.
        EXPECT_EQ(view.signMethod, c.signDay ? "offline_pin" : "pin");
        EXPECT_EQ(view.signDay, c.signDay);
        EXPECT_EQ(view.localState, c.localState);
        std::vector<std::string> waitingDays;
        for (const LocalSignature &waiting : view.waiting)
            waitingDays.push_back(waiting.day);
        EXPECT_EQ(waitingDays, c.waitingDays);
    }
}

TEST(ChapterRows, LocalStateFollowsTheLaterOfChangeAndConfirmation)
{
    // The two checks use the same pair of entries in opposite order. The save is unsent and the
    // confirmation pending, so the resulting state shows which of them was taken.
    const Json package = packageWithRows({ row("r", "steering", "draft", "2024-04-20") });
    const Json fields = { { "day", "2024-04-20" } };
    EXPECT_EQ(stateOf(package, { confirm("r").result("pending"), save("r", fields) }).rows("steering")[0].localState,
              "waiting");
    EXPECT_EQ(stateOf(package, { save("r", fields), confirm("r").result("pending") }).rows("steering")[0].localState,
              "pending");
}

TEST(ChapterRows, ReviewShowsFromItsEntryUntilAnsweredAndMatched)
{
    struct Case
    {
        std::string name;
        // Passed to acknowledged() on the single review entry of the case.
        bool answered;
        std::optional<Json> packageRow;
        bool localShown;
        std::string voyage = star;
    };
    // A review row of the same day as the entry, moved to the given ship, to show that a matching
    // day is not enough when the voyage has a ship.
    const auto onShip = [](std::int64_t ship) {
        Json other = row("v-1", "review", "signed", "2024-05-05");
        other["vessel_id"] = ship;
        return other;
    };
    // The local review goes away only when two things hold: the entry is acknowledged, and the
    // package has a review row of its day and ship. An unsent review stays even beside a row that
    // matches, so both show. An acknowledged one stays while the package row is of 2024-05-06 or
    // of ship 502, since that row must be another review.
    const std::vector<Case> cases = {
        { "unsent, no package row", false, std::nullopt, true },
        { "unsent, package row of that day", false, row("v-1", "review", "signed", "2024-05-05"), true },
        { "answered, package row of that day and ship", true, row("v-1", "review", "signed", "2024-05-05"), false },
        { "answered, package row of another day", true, row("v-1", "review", "signed", "2024-05-06"), true },
        { "answered, package row on another ship", true, onShip(502), true },
        { "answered, no package row", true, std::nullopt, true },
        // A voyage the server knows without a ship id matches a row of that day on any ship.
        { "shipless voyage, unsent", false, std::nullopt, true, "voyage-shipless" },
        { "shipless voyage, answered, package row of that day", true, onShip(502), false, "voyage-shipless" },
        { "shipless voyage, answered, package row of another day", true, row("v-1", "review", "signed", "2024-05-06"),
          true, "voyage-shipless" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Json> rows;
        if (c.packageRow)
            rows.push_back(*c.packageRow);
        Json package = test::packageWithShips();
        package["book_state"]["deck"]["rows"] = std::move(rows);
        const std::vector<RowView> views = stateOf(package,
                                                   { test::entry("bookrow.review", { { "comment", "Good watch" } })
                                                         .voyage(c.voyage)
                                                         .day("2024-05-05")
                                                         .signedByOfficer("officer-kask")
                                                         .acknowledged(c.answered) })
                                               .rows("review");
        // Package row and local review are counted apart. The unsent case with a package row of
        // that day expects 1 + 1 = 2 rows, and its acknowledged counterpart 1 + 0 = 1.
        ASSERT_EQ(views.size(), (c.packageRow ? 1u : 0u) + (c.localShown ? 1u : 0u));
        if (!c.localShown)
            continue;
        // A review entry names no row, so its view gets a ref with the prefix "local:". That keeps
        // it distinct from the package row v-1.
        const RowView *found = find(views, "local:00000000-0000-4000-8000-000000000001");
        ASSERT_NE(found, nullptr);
        const RowView &local = *found;
        EXPECT_EQ(local.fields, (Json { { "comment", "Good watch" } }));
        EXPECT_EQ(local.status, "signed");
        EXPECT_EQ(local.signerName, "Peeter Kask");
        EXPECT_EQ(local.signMethod, "offline_pin");
        EXPECT_EQ(local.signDay, "2024-05-05");
        // The ship is taken from the entry's voyage. The voyage without a ship id gives none, even
        // when a package row of some ship lies beside it.
        EXPECT_EQ(local.vesselId, c.voyage == star ? std::optional<std::int64_t>(test::starShip) : std::nullopt);
        EXPECT_EQ(local.localState, c.answered ? "sent" : "waiting");
    }
}

TEST(ChapterRows, OtherKindsShowThePackageAlone)
{
    // The save below aims at the same ref and kind as this row, yet the fields stay as they are
    // here and no local state appears. The empty status reads as "draft".
    const Json package = packageWithRows({ row("x", "colreg", "", "2024-05-05", { { "item", "rule-5" } }) });
    const std::vector<RowView> rows
        = stateOf(package, { save("x", { { "day", "2024-05-05" } }, "colreg") }).rows("colreg");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "draft");
    EXPECT_EQ(rows[0].localState, std::nullopt);
    EXPECT_EQ(rows[0].fields, (Json { { "item", "rule-5" } }));
}

// Wrong kinds where texts, numbers or maps belong give empty values, never an error.
TEST(ChapterRows, MalformedRowsGiveEmptyValues)
{
    // The text in place of a row, and the row whose kind is a map, are skipped. The first row
    // stays although nearly all its values are of the wrong kind, because its ref and kind are
    // usable.
    const Json package = packageWithRows({
        Json { { "ref", "r" },
               { "kind", "steering" },
               { "day", 20240505 },
               { "status", 3 },
               { "signer_name", 5 },
               { "sign_method", Json::array() },
               { "vessel_id", 2.5 },
               { "data", "text" } },
        Json("not a row"),
        Json { { "kind", Json::object() } },
    });
    // The signer gives its user as text and its method as a number. The confirmation still counts,
    // which makes the row "signed", but neither a name nor a method can be read from it. The save
    // whose payload is a list changes nothing.
    const std::vector<RowView> rows = stateOf(package,
                                              { test::entry("bookrow.confirm", { { "book", "deck" }, { "row", "r" } })
                                                    .signer({ { "user", "77" }, { "method", 1 } }),
                                                test::entry("bookrow.save", Json::array()) })
                                          .rows("steering");
    ASSERT_EQ(rows.size(), 1u);
    // A day given as a number is the exception among these values: it is turned into its digits
    // instead of being emptied.
    EXPECT_EQ(rows[0].day, "20240505");
    EXPECT_EQ(rows[0].fields, Json::object());
    EXPECT_EQ(rows[0].status, "signed");
    EXPECT_EQ(rows[0].signerName, std::nullopt);
    EXPECT_EQ(rows[0].signMethod, std::nullopt);
    EXPECT_EQ(rows[0].vesselId, std::nullopt);
}

// One entry can sign several items at once, and each item is then judged by itself against the
// package.
EntryBuilder colreg(std::vector<std::string> items, std::string day)
{
    return test::entry("bookrow.colreg", { { "items", std::move(items) } })
        .voyage(star)
        .day(std::move(day))
        .signedByUser(77);
}

TEST(ChapterColreg, ALocalSignatureCountsUntilARowCoversIt)
{
    struct Case
    {
        std::string name;
        std::optional<Json> packageRow;
        bool acknowledged;
        // True when the view must show the package row, false when it must show the local
        // signature.
        bool covered;
    };
    const auto item = [](std::string status, std::string day, std::string key = "rule-5") {
        return row("c", "colreg", std::move(status), std::move(day), { { "item", std::move(key) } });
    };
    // The entry is dated 2024-05-05. A signed row of the item covers it from that day on, so
    // 2024-05-09 covers it and 2024-05-04 does not. An unsigned row of the same day covers it only
    // once the entry is acknowledged, and then its status, such as "returned", is what shows. A
    // row for rule-6 says nothing about rule-5.
    const std::vector<Case> cases = {
        { "no row", std::nullopt, false, false },
        { "signed the same day", item("signed", "2024-05-05"), false, true },
        { "signed later", item("signed", "2024-05-09"), false, true },
        { "signed before", item("signed", "2024-05-04"), false, false },
        { "unsigned the same day", item("returned", "2024-05-05"), false, false },
        { "unsigned the same day, entry acknowledged", item("returned", "2024-05-05"), true, true },
        { "unsigned before, entry acknowledged", item("returned", "2024-05-04"), true, false },
        { "a row of another item", item("signed", "2024-05-09", "rule-6"), false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Json> rows;
        if (c.packageRow)
            rows.push_back(*c.packageRow);
        const ChapterState state = stateOf(
            packageWithRows(rows), { colreg({ "rule-5", "rule-7" }, "2024-05-05").acknowledged(c.acknowledged) });
        const TaskView view = state.colregItem("rule-5");
        if (c.covered) {
            // The cases marked covered all have a package row, so reading through the optional is
            // allowed here. The last value is the local state, empty for a view taken from the
            // package.
            EXPECT_EQ(view,
                      (TaskView { c.packageRow->at("status").get<std::string>(), "Anna Saar",
                                  c.packageRow->at("day").get<std::string>(), "pin", std::nullopt }));
        } else {
            EXPECT_EQ(
                view,
                (TaskView { "signed", "Jaan Mets", "2024-05-05", "offline_pin", c.acknowledged ? "sent" : "waiting" }));
        }
        // The same entry signs rule-7, which none of the package rows names. It must stay signed
        // even when rule-5 is covered, so coverage works for one item and not for the whole entry.
        EXPECT_EQ(state.colregItem("rule-7").status, "signed");
    }
}

TEST(ChapterColreg, OthersWaitAndAnItemWithNothingIsOpen)
{
    // For rule-5 the unanswered second entry goes before the acknowledged first one. Rule-6 has
    // two unanswered entries: the one of 2024-05-02 counts, and the one of 2024-05-03 waits.
    const ChapterState state = stateOf(packageWithRows({}),
                                       {
                                           colreg({ "rule-5" }, "2024-05-01").acknowledged(),
                                           colreg({ "rule-5", "rule-6" }, "2024-05-02"),
                                           colreg({ "rule-6" }, "2024-05-03").result("pending"),
                                       });
    EXPECT_EQ(state.colregItem("rule-5").day, "2024-05-02");
    EXPECT_EQ(state.colregItem("rule-6").day, "2024-05-02");
    // The acknowledged entry of 2024-05-01 lost to the later one, but it has been answered and so
    // does not wait.
    EXPECT_TRUE(state.colregWaiting("rule-5").empty());
    const std::vector<LocalSignature> waiting = state.colregWaiting("rule-6");
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].entry.id, 3);
    EXPECT_EQ(waiting[0].signerName, "Jaan Mets");
    EXPECT_EQ(waiting[0].day, "2024-05-03");
    EXPECT_EQ(waiting[0].state, "pending");
    // An item with neither a package row nor an entry still has a view, with the status "open" and
    // nothing else set.
    EXPECT_EQ(state.colregItem("rule-9"), TaskView { .status = "open" });
}

// Leaves the signer to the caller, since the tests need entries by officers as well as by users.
// The hours are plain Json so that values of the wrong kind can be passed.
EntryBuilder certEntry(Json hours, std::string day)
{
    return test::entry("bookrow.cert", { { "hours", std::move(hours) } }).voyage(star).day(std::move(day));
}

TEST(ChapterCert, LocalSignatureThenTheBestRowThenNone)
{
    EXPECT_EQ(stateOf(packageWithRows({}), {}).cert(), std::nullopt);

    // The signed row s-2 is the better one although the draft s-1 is eight days younger: the
    // status goes before the day. Of its hours only compass_day has a whole number, so 2.5 and the
    // text "3" are left out of the view.
    const Json package = packageWithRows({
        row("s-1", "steering_cert", "draft", "2024-05-09", { { "hours", { { "sight", 4 } } } }),
        row("s-2", "steering_cert", "signed", "2024-05-01",
            { { "hours", { { "compass_day", 12 }, { "sight", 2.5 }, { "port", "3" } } } }),
    });
    const std::optional<CertView> fromPackage = stateOf(package, {}).cert();
    ASSERT_TRUE(fromPackage);
    EXPECT_EQ(std::vector(fromPackage->hours.begin(), fromPackage->hours.end()),
              (std::vector<std::pair<std::string, std::int64_t>> { { "compass_day", 12 } }));
    EXPECT_EQ(fromPackage->status, "signed");
    EXPECT_EQ(fromPackage->day, "2024-05-01");
    EXPECT_EQ(fromPackage->localState, std::nullopt);

    // Signed by an officer registered only here; the second signature waits.
    const std::optional<CertView> local
        = stateOf(
              package,
              {
                  test::entry("officer.register", { { "officer_uuid", "officer-new" }, { "name", "Liis Laev" } }),
                  certEntry({ { "compass_night", 7 }, { "port", true } }, "2024-05-10").signedByOfficer("officer-new"),
                  certEntry({ { "sight", 1 } }, "2024-05-11").signedByUser(99),
                  certEntry({ { "sight", 1 } }, "2024-05-01").signedByUser(77),
              })
              .cert();
    ASSERT_TRUE(local);
    EXPECT_EQ(std::vector(local->hours.begin(), local->hours.end()),
              (std::vector<std::pair<std::string, std::int64_t>> { { "compass_night", 7 } }));
    EXPECT_EQ(local->status, "signed");
    EXPECT_EQ(local->signerName, "Liis Laev");
    EXPECT_EQ(local->day, "2024-05-10");
    EXPECT_EQ(local->signMethod, "offline_pin");
    EXPECT_EQ(local->localState, "waiting");
    // Both remaining entries wait: that of 2024-05-11 because another signature already counts,
    // and that of 2024-05-01 as well, although the package's signed row has the same day.
    ASSERT_EQ(local->waiting.size(), 2u);
    // A server user the package does not list has no name.
    EXPECT_EQ(local->waiting[0].signerName, std::nullopt);
    EXPECT_EQ(local->waiting[1].day, "2024-05-01");

    // A signature that the signed row of its day covers does not count; it only waits.
    const EntryBuilder covered = certEntry({ { "sight", 1 } }, "2024-05-01").signedByUser(77);
    // The covered entry comes first in the log, and by order alone it would be the one that
    // counts. Since the signed row has its day, the entry of 2024-05-10 counts instead.
    const std::optional<CertView> past
        = stateOf(package, { covered, certEntry({ { "port", 2 } }, "2024-05-10").signedByUser(77) }).cert();
    ASSERT_TRUE(past);
    EXPECT_EQ(past->day, "2024-05-10");
    EXPECT_EQ(std::vector(past->hours.begin(), past->hours.end()),
              (std::vector<std::pair<std::string, std::int64_t>> { { "port", 2 } }));
    ASSERT_EQ(past->waiting.size(), 1u);
    EXPECT_EQ(past->waiting[0].day, "2024-05-01");
    // With no other entry the package row shows, with its own signer and no local state. The
    // unanswered entry is still listed as waiting, so it does not drop out of sight.
    const std::optional<CertView> coveredOnly = stateOf(package, { covered }).cert();
    ASSERT_TRUE(coveredOnly);
    EXPECT_EQ(coveredOnly->day, "2024-05-01");
    EXPECT_EQ(coveredOnly->signerName, "Anna Saar");
    EXPECT_EQ(coveredOnly->localState, std::nullopt);
    EXPECT_EQ(coveredOnly->waiting.size(), 1u);
}

TEST(ChapterState, TakesTheEntriesOfThisBook)
{
    Json package = packageWithRows({});
    // A full copy of the first voyage under another uuid and book. It has to be a copy and not a
    // reference, because push_back may move the elements of the list.
    Json engine = package["voyages"][0];
    engine["uuid"] = "voyage-engine";
    engine["book"] = "engine";
    package["voyages"].push_back(engine);
    // A review belongs to the book of its voyage, so the one on the engine voyage and the one
    // without a voyage drop out. A confirmation goes by the book in its payload, and "engine"
    // excludes it even on the star voyage. Feedback is taken despite its engine voyage, while a
    // monthly confirmation on an unknown voyage is not. Officer registrations and task signatures
    // are not among the chapter's own entries.
    const ChapterState state
        = stateOf(package,
                  {
                      test::entry("bookrow.review", { { "comment", "a" } }).voyage(star),
                      test::entry("bookrow.review", { { "comment", "b" } }).voyage("voyage-engine"),
                      test::entry("bookrow.review", { { "comment", "c" } }),
                      test::entry("bookrow.confirm", { { "book", "engine" }, { "row", "r" } }).voyage(star),
                      test::entry("feedback.sign", { { "assignment", "assignment:1" } }).voyage("voyage-engine"),
                      test::entry("monthly.confirm", Json::object()).voyage("voyage-unknown"),
                      test::entry("officer.register", { { "officer_uuid", "o" }, { "name", "n" } }).voyage(star),
                      test::entry("task.sign", { { "book", "deck" } }).voyage(star),
                  });
    std::vector<std::string> kinds;
    for (const StoredEntry &entry : state.local())
        kinds.push_back(entry.kind);
    EXPECT_EQ(kinds, (std::vector<std::string> { "bookrow.review", "feedback.sign" }));
}

// The views that read no entry bound to a voyage answer when the voyages cannot be folded;
// the others fail with the fold's error, and a chapter screen shows its fallback for them.
TEST(ChapterState, VoyagesThatCannotBeFoldedFailOnlyTheViewsThatNeedThem)
{
    Json package = packageWithRows(
        { row("p-1", "steering", "draft", "2024-04-20"), row("v-1", "review", "signed", "2024-05-05") });
    package["book_state"]["deck"]["assignments"] = Json::array({ { { "id", "assignment:1" } } });
    // Adds the voyage data on which the fold fails. The calls at the end expect DayFormatError
    // because of it.
    test::addVoyageSigningOnLater(package);
    // Building the state must not throw yet. The fold runs when a view first needs the voyages,
    // and this is what lets the other views answer.
    const ChapterState state
        = stateOf(package,
                  { save("n-1", { { "day", "2024-05-01" } }), confirm("p-1"),
                    test::entry("feedback.sign", { { "assignment", "assignment:1" } }).voyage(star),
                    test::entry("bookrow.review", { { "comment", "a" } }).voyage(star) });

    EXPECT_EQ(refsOf(state.rows("steering")), (std::vector<std::string> { "p-1", "n-1" }));
    // The confirmation was made on a voyage, but it is matched by book and row, so it counts even
    // now.
    EXPECT_EQ(state.rows("steering")[0].status, "signed");
    // Listing rows of this kind reads the package alone, unlike colregItem and colregWaiting,
    // which need the voyages and are expected to throw below.
    EXPECT_EQ(refsOf(state.rows("colreg")), std::vector<std::string> {});
    EXPECT_EQ(state.feedback("assignment:1").waiting.size(), 1u);
    EXPECT_EQ(state.assignments().size(), 1u);
    EXPECT_EQ(state.periodOf(star), 11);

    // Each call is wrapped in a function so that it runs inside EXPECT_THROW and not while the
    // list is built. The functions refer to the local state and must not outlive it.
    const std::vector<std::pair<std::string, std::function<void()>>> needVoyages = {
        { "voyages", [&] { state.voyages(); } },
        { "local", [&] { state.local(); } },
        { "review rows", [&] { state.rows("review"); } },
        { "COLREG item", [&] { state.colregItem("rule-5"); } },
        { "COLREG waiting", [&] { state.colregWaiting("rule-5"); } },
        { "certificate", [&] { state.cert(); } },
        { "sea service", [&] { state.service(star); } },
        { "assessment", [&] { state.assessment(star); } },
        { "monthly", [&] { state.monthly("deck", "2024-05", star); } },
    };
    for (const auto &[name, view] : needVoyages) {
        SCOPED_TRACE(name);
        EXPECT_THROW(view(), DayFormatError);
        // Tried again, it fails again: a failed fold is not kept as an empty one.
        EXPECT_THROW(view(), DayFormatError);
    }
}

// A copy outlives its original, whether it was made before or after the voyages were folded.
TEST(ChapterState, ACopyAnswersOnItsOwn)
{
    // Held in an optional so that it can be destroyed in the middle of the test. The package is a
    // temporary that is gone after this statement, so the state must not depend on it either.
    std::optional<ChapterState> original = stateOf(
        packageWithRows({}), { colreg({ "rule-5" }, "2024-05-05"), save("n-1", { { "day", "2024-05-01" } }) });
    const ChapterState early = *original;
    // This call needs the voyages and makes the original fold them. It stands between the two
    // copies on purpose: the early one is taken before the fold and the late one after it.
    EXPECT_EQ(original->colregItem("rule-5").day, "2024-05-05");
    const ChapterState late = *original;
    // From here on, a copy that still referred to anything inside the original would read
    // destroyed data.
    original.reset();
    // The COLREG item needs the folded voyages and the steering rows do not, so both kinds of view
    // are tried on each copy.
    for (const ChapterState *copy : { &early, &late }) {
        EXPECT_EQ(copy->colregItem("rule-5").day, "2024-05-05");
        EXPECT_EQ(refsOf(copy->rows("steering")), std::vector<std::string> { "n-1" });
        EXPECT_EQ(copy->local().size(), 2u);
    }
}

} // namespace
} // namespace kelvora
