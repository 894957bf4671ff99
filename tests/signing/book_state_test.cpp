/*
 * Checks how signatures in the device's own log are laid over the rows of the server's package,
 * for tasks, familiarisation items and muster stations, and then which officers can sign and
 * whether familiarisation is complete. The helpers build log entries and package rows, stateOf
 * joins them into a BookLocalState, and the tests compare the views read from it. Local entries
 * are signed by user 77, shown as Jaan Mets with "offline_pin", while rows default to Anna Saar
 * with "pin", so a view reveals which side it came from. Days are ISO dates, which sort as text in
 * the order of time.
 */
#include "signing/book_state.h"

#include "signing/local_state.h"
#include "documents/json_read.h"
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

// Signs on the voyage star as user 77. The caller can chain further marks on the returned builder,
// such as another signer or an acknowledgement.
EntryBuilder signTasks(std::vector<std::string> tasks, std::string day)
{
    return test::entry("task.sign", { { "book", "deck" }, { "task_nos", std::move(tasks) }, { "remark", "" },
                                      { "override_reason", "" } })
        .voyage(star)
        .day(std::move(day))
        .signedByUser(77);
}

// Unlike signTasks, this takes the voyage, because item signatures count for the ship of the
// voyage they were made on.
EntryBuilder signItems(std::vector<std::string> items, std::string voyage, std::string day)
{
    return test::entry("familiarisation.sign", { { "book", "deck" }, { "item_ids", std::move(items) } })
        .voyage(std::move(voyage))
        .day(std::move(day))
        .signedByUser(77);
}

EntryBuilder setMuster(std::string boat, std::string fire, std::string voyage, std::string day)
{
    return test::entry("muster.set", { { "book", "deck" }, { "boat_station", std::move(boat) },
                                       { "fire_station", std::move(fire) } })
        .voyage(std::move(voyage))
        .day(std::move(day))
        .signedByUser(77);
}

// The part that task, item and muster rows have in common; the caller adds the key that ties the
// row to its task, item or ship.
Json row(std::string status, std::string day, std::string signer = "Anna Saar")
{
    return { { "status", std::move(status) }, { "day", std::move(day) }, { "signer_name", std::move(signer) },
             { "sign_method", "pin" } };
}

Json taskRow(std::string no, std::string status, std::string day, std::string signer = "Anna Saar")
{
    Json r = row(std::move(status), std::move(day), std::move(signer));
    r["task_no"] = std::move(no);
    return r;
}

// Several tests pass a temporary package and read the state after that package is gone, so the
// state must not depend on the caller keeping it alive.
BookLocalState stateOf(const Json &package, const std::vector<EntryBuilder> &entries)
{
    return BookLocalState(PackageView(package), logOf(entries), test::deckBook);
}

TEST(EntryLocalState, FollowsTheServersMarks)
{
    struct Case
    {
        std::string name;
        EntryBuilder entry;
        std::string state;
        bool answered;
    };
    const EntryBuilder base = signTasks({ "1.1" }, "2024-05-10");
    // A conflict keeps an entry "waiting" even when it is acknowledged, though it then counts as
    // answered. "pending" is the reverse: the server has the entry but has not decided, so it is
    // not answered. The last case takes the acknowledgement back and shows that a result without
    // one has no effect.
    const std::vector<Case> cases = {
        { "unsent", base, "waiting", false },
        { "in conflict", EntryBuilder(base).conflict(), "waiting", false },
        { "acknowledged and in conflict", EntryBuilder(base).acknowledged().conflict(), "waiting", true },
        { "acknowledged", EntryBuilder(base).acknowledged(), "sent", true },
        { "applied", EntryBuilder(base).result("applied"), "sent", true },
        { "check", EntryBuilder(base).result("check"), "check", true },
        { "pending", EntryBuilder(base).result("pending"), "pending", false },
        { "a result not acknowledged", EntryBuilder(base).result("check").acknowledged(false), "waiting", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StoredEntry stored = logOf({ c.entry }).front();
        EXPECT_EQ(localState(stored), c.state);
        EXPECT_EQ(answered(stored), c.answered);
        // The same word must come out of the task view, so the view and the free function cannot
        // drift apart.
        EXPECT_EQ(stateOf(test::basePackage(), { c.entry }).task("1.1").localState, c.state);
    }
}

// A row covers a signature when it is for the same task, is not older than the signature and
// either says "passed" or meets an acknowledged entry. Without the acknowledgement a "returned"
// row may be an answer to something earlier, so the local signature stays visible.
TEST(BookLocalStateTask, LocalSignatureShowsUntilARowCoversIt)
{
    struct Case
    {
        std::string name;
        std::optional<Json> row;
        bool acknowledged;
        bool covered;
    };
    // The signature is of 2024-05-10, so rows of the 10th and 11th can cover it and a row of the
    // 9th cannot, whatever its status. A row without a day cannot be shown to be as late as the
    // signature, so it covers nothing.
    const std::vector<Case> cases = {
        { "no row", std::nullopt, false, false },
        { "passed on the day", taskRow("1.1", "passed", "2024-05-10"), false, true },
        { "passed later", taskRow("1.1", "passed", "2024-05-11"), false, true },
        { "passed before the day", taskRow("1.1", "passed", "2024-05-09"), false, false },
        { "returned later, entry not acknowledged", taskRow("1.1", "returned", "2024-05-12"), false, false },
        { "returned later, entry acknowledged", taskRow("1.1", "returned", "2024-05-12"), true, true },
        { "returned before the day, entry acknowledged", taskRow("1.1", "returned", "2024-05-09"), true, false },
        { "row without a day, entry acknowledged", Json { { "task_no", "1.1" }, { "status", "also" } }, true, false },
        { "row of another task", taskRow("1.2", "passed", "2024-05-12"), true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json package = test::basePackage();
        if (c.row)
            package["book_state"]["deck"]["tasks"].push_back(*c.row);
        // One entry signs two tasks, and the rows touch at most 1.1 and 1.2. Task 1.3 therefore
        // shows that covering works per task and does not retire the whole entry.
        const BookLocalState state
            = stateOf(package, { signTasks({ "1.1", "1.3" }, "2024-05-10").acknowledged(c.acknowledged) });
        const TaskView view = state.task("1.1");
        // Once covered, the local state disappears and the signer is the one named in the row.
        if (c.covered) {
            EXPECT_EQ(view.localState, std::nullopt);
            EXPECT_EQ(view.signerName, "Anna Saar");
        } else {
            EXPECT_EQ(view, (TaskView { "signed", "Jaan Mets", "2024-05-10", "offline_pin",
                                        c.acknowledged ? "sent" : "waiting" }));
        }
        EXPECT_EQ(state.task("1.3").localState, c.acknowledged ? "sent" : "waiting");
    }
}

TEST(BookLocalStateTask, EarliestUncoveredSignatureWinsThenThePackageThenOpen)
{
    Json package = test::basePackage();
    package["book_state"]["deck"]["tasks"] = { taskRow("1.1", "passed", "2024-05-03", "Peeter Kask"),
                                               taskRow("1.2", "also", "2024-05-01") };
    // The log is deliberately out of day order: the 20th comes first, yet the 12th has to win. Of
    // the two signatures of the 12th, the one logged first counts, which gives Jaan Mets and not
    // Peeter Kask.
    const BookLocalState state = stateOf(package, {
                                                      signTasks({ "1.1" }, "2024-05-20").signedByOfficer("officer-kask"),
                                                      signTasks({ "1.1" }, "2024-05-02"),
                                                      signTasks({ "1.1" }, "2024-05-12"),
                                                      signTasks({ "1.1" }, "2024-05-12").signedByOfficer("officer-kask"),
                                                      signTasks({ "1.1" }, "2024-05-20"),
                                                  });
    // The entry of 2024-05-02 is covered by the passed row of 2024-05-03.
    EXPECT_EQ(state.task("1.1"), (TaskView { "signed", "Jaan Mets", "2024-05-12", "offline_pin", "waiting" }));
    // With no local signature the row passes through with its own status, and localState stays
    // empty to mark it as the server's.
    EXPECT_EQ(state.task("1.2"), (TaskView { "also", "Anna Saar", "2024-05-01", "pin", std::nullopt }));
    EXPECT_EQ(state.task("1.3"), TaskView { .status = "open" });
    // Covered and later signatures lose in the view but remain in the list of entries.
    EXPECT_EQ(state.entries().size(), 5u);
}

TEST(BookLocalStateTask, OnlyThisBooksSignaturesCount)
{
    // The four entries fail in different ways: another book, no book, task numbers as plain text
    // instead of a list, and a number inside the list. None may sign a task.
    const BookLocalState state = stateOf(test::basePackage(),
                                         { test::entry("task.sign", { { "book", "engine" }, { "task_nos", { "1.1" } } })
                                               .day("2024-05-10"),
                                           test::entry("task.sign", { { "task_nos", { "1.1" } } }).day("2024-05-10"),
                                           test::entry("task.sign", { { "book", "deck" }, { "task_nos", "1.1" } })
                                               .day("2024-05-10"),
                                           test::entry("task.sign", { { "book", "deck" }, { "task_nos", { 11 } } })
                                               .day("2024-05-10") });
    EXPECT_EQ(state.task("1.1").status, "open");
    // The number 11 is not turned into the text "11".
    EXPECT_EQ(state.task("11").status, "open");
    // The two that name the deck book are still kept as its entries, although their task numbers
    // are unusable.
    EXPECT_EQ(state.entries().size(), 2u);
}

TEST(BookLocalStateSigner, NamesComeFromThePackageOfficersThenTheDevicesRegistrations)
{
    struct Case
    {
        std::string name;
        Json signer;
        std::optional<std::string> signerName;
        std::optional<std::string> method;
    };
    // A numeric user is looked up first, and an unknown one leaves the name empty. When "user" is
    // the text "77" it is ignored and the officer beside it is used. The method is passed on even
    // when no name is found, and a signer that is plain text yields neither.
    const std::vector<Case> cases = {
        { "server user", { { "user", 77 }, { "method", "offline_pin" } }, "Jaan Mets", "offline_pin" },
        { "unknown server user", { { "user", 99 }, { "method", "offline_pin" } }, std::nullopt, "offline_pin" },
        { "package officer", { { "officer", "officer-kask" }, { "method", "offline_pin" } }, "Peeter Kask",
          "offline_pin" },
        { "officer registered here, later name", { { "officer", "officer-local" } }, "Mari Kuusk", std::nullopt },
        { "unknown officer", { { "officer", "officer-none" } }, std::nullopt, std::nullopt },
        { "user that is not a number", { { "user", "77" }, { "officer", "officer-kask" } }, "Peeter Kask",
          std::nullopt },
        { "signer that is not a map", "officer-kask", std::nullopt, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Three registrations of one officer: the second corrects the name and wins, and the third
        // has a number as its name and is passed over without undoing the correction.
        const BookLocalState state = stateOf(
            test::basePackage(),
            { test::entry("officer.register", { { "officer_uuid", "officer-local" }, { "name", "Mari Kask" } }),
              test::entry("officer.register", { { "officer_uuid", "officer-local" }, { "name", "Mari Kuusk" } }),
              test::entry("officer.register", { { "officer_uuid", "officer-local" }, { "name", 5 } }),
              signTasks({ "1.1" }, "2024-05-10").signer(c.signer) });
        const TaskView view = state.task("1.1");
        EXPECT_EQ(view.signerName, c.signerName);
        EXPECT_EQ(view.signMethod, c.method);
    }
}

// A wrong kind in a registration's name is skipped, but in the signature or row being shown it
// must raise an error and not turn into an empty field.
TEST(BookLocalStateSigner, ValuesOfTheWrongKindFailTheView)
{
    // The state is built outside the expectation, so building it has to succeed and the error has
    // to come from reading the task.
    const BookLocalState badMethod
        = stateOf(test::basePackage(), { signTasks({ "1.1" }, "2024-05-10").signer({ { "user", 77 }, { "method", 1 } }) });
    EXPECT_THROW(badMethod.task("1.1"), json::DocumentError);

    Json package = test::basePackage();
    Json bad = row("signed", "2024-05-10");
    bad["item_id"] = "F1";
    bad["signer_name"] = 12;
    package["book_state"]["deck"]["familiarisation"].push_back(bad);
    // Building the state and reading the item both happen inside the expectation, so the error may
    // come from either.
    EXPECT_THROW(stateOf(package, {}).item("F1", std::nullopt), json::DocumentError);
}

TEST(BookLocalStateItem, SignaturesAndRowsCountOnTheVoyagesShip)
{
    Json package = test::packageWithShips();
    Json onStar = row("signed", "2023-11-01");
    onStar["item_id"] = "F2";
    // 501 is the ship that the voyages star and dawn share, which lets a row and a signature from
    // one count on the other.
    onStar["vessel_id"] = 501;
    package["book_state"]["deck"]["familiarisation"].push_back(onStar);
    const BookLocalState state = stateOf(package, { signItems({ "F1" }, "voyage-dawn", "2023-10-05"),
                                                    signItems({ "F1" }, "voyage-local", "2024-10-05") });
    struct Case
    {
        std::optional<std::string> voyage;
        std::string f1;
        std::string f2;
    };
    // Without a voyage a signature from any ship counts. The voyages wind and shipless see neither
    // F1 nor F2. The voyage local has its own signature of F1 but no claim to the row of ship 501,
    // so F2 stays open there.
    const std::vector<Case> cases = {
        { std::nullopt, "signed", "signed" },
        { "voyage-star", "signed", "signed" },
        { "voyage-dawn", "signed", "signed" },
        { "voyage-wind", "open", "open" },
        { "voyage-shipless", "open", "open" },
        { "voyage-local", "signed", "open" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.voyage.value_or("no voyage"));
        const std::optional<std::string_view> voyage = c.voyage ? std::optional<std::string_view>(*c.voyage)
                                                                : std::nullopt;
        EXPECT_EQ(state.item("F1", voyage).status, c.f1);
        EXPECT_EQ(state.item("F2", voyage).status, c.f2);
    }
    // Both voyages show F1 as signed, so the days are needed to prove that each took its own
    // signature.
    EXPECT_EQ(state.item("F1", "voyage-local").day, "2024-10-05");
    EXPECT_EQ(state.item("F1", "voyage-star").day, "2023-10-05");
}

TEST(BookLocalStateItem, BestRowIsTheFirstSignedElseTheFirstOfTheLatestDay)
{
    struct Case
    {
        std::string name;
        std::vector<Json> rows;
        TaskView view;
    };
    // The order of preference is a "signed" row first, then the latest day. Between equals the
    // earlier place in the list stays, since a later row must be strictly newer to replace it. In
    // the view "also" keeps its name, while "returned", "passed" and the unknown "x" become
    // "corrected".
    const std::vector<Case> cases = {
        { "signed earlier beats corrected later",
          { row("returned", "2024-05-09", "Late"), row("signed", "2024-05-01", "Early") },
          { "signed", "Early", "2024-05-01", "pin", std::nullopt } },
        { "of two signed rows the first",
          { row("signed", "2024-05-01", "First"), row("signed", "2024-05-09", "Second") },
          { "signed", "First", "2024-05-01", "pin", std::nullopt } },
        { "unsigned: the strictly later day", { row("also", "2024-05-01", "First"), row("x", "2024-05-09", "Later") },
          { "corrected", "Later", "2024-05-09", "pin", std::nullopt } },
        { "unsigned on the same day: the first",
          { row("also", "2024-05-09", "First"), row("returned", "2024-05-09", "Second") },
          { "also", "First", "2024-05-09", "pin", std::nullopt } },
        { "a task's passed status does not sign an item", { row("passed", "2024-05-09", "Only") },
          { "corrected", "Only", "2024-05-09", "pin", std::nullopt } },
        { "no rows", {}, { .status = "open" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json package = test::basePackage();
        // Taken by value, because the item id is added to the row and the cases are const.
        for (Json r : c.rows) {
            r["item_id"] = "F1";
            package["book_state"]["deck"]["familiarisation"].push_back(r);
        }
        EXPECT_EQ(stateOf(package, {}).item("F1", std::nullopt), c.view);
    }
}

// Here the latest local setting counts, where tasks take the earliest uncovered signature: a
// muster station can change, and the newest one is where the person has to go.
TEST(BookLocalStateMuster, LatestLocalSettingUnlessCoveredThenTheLatestSignedRow)
{
    const auto musterRow = [](std::string status, std::string day, std::string boat) {
        Json r = row(std::move(status), std::move(day));
        r["vessel_id"] = 501;
        r["boat_station"] = std::move(boat);
        r["fire_station"] = "B";
        return r;
    };
    struct Case
    {
        std::string name;
        std::vector<Json> rows;
        std::vector<EntryBuilder> entries;
        std::optional<MusterView> view;
    };
    // Ties go to the later one, both among entries and among rows, unlike items. In the covered
    // case the row of the 12th covers the setting of the 11th, and the older setting of the 1st
    // must not come back in its place. A signed row of 2024-05-03 beats a returned one of
    // 2024-05-09. The last case has a row and a setting at once, so either one leaking in would
    // give a view.
    const std::vector<Case> cases = {
        { "nothing known", {}, {}, std::nullopt },
        { "latest local setting, not covered", {},
          { setMuster("1", "A", star, "2024-05-12"), setMuster("2", "C", star, "2024-05-10").result("check") },
          MusterView { "1", "A", "signed", "Jaan Mets", "2024-05-12", "waiting" } },
        { "equal days: the later entry", {},
          { setMuster("1", "A", star, "2024-05-12"), setMuster("3", "D", star, "2024-05-12") },
          MusterView { "3", "D", "signed", "Jaan Mets", "2024-05-12", "waiting" } },
        { "latest local covered: the package, never the older entry",
          { musterRow("signed", "2024-05-12", "7") },
          { setMuster("1", "A", star, "2024-05-01"), setMuster("2", "C", star, "2024-05-11") },
          MusterView { "7", "B", "signed", "Anna Saar", "2024-05-12", std::nullopt } },
        { "latest signed row over a later corrected one",
          { musterRow("signed", "2024-05-01", "1"), musterRow("signed", "2024-05-03", "2"),
            musterRow("returned", "2024-05-09", "3") },
          {},
          MusterView { "2", "B", "signed", "Anna Saar", "2024-05-03", std::nullopt } },
        { "no signed row: the latest, later in the list on a tie",
          { musterRow("returned", "2024-05-03", "1"), musterRow("also", "2024-05-03", "2"),
            musterRow("returned", "2024-05-01", "3") },
          {},
          MusterView { "2", "B", "also", "Anna Saar", "2024-05-03", std::nullopt } },
        { "rows of another ship and settings of another voyage do not count",
          { [&] {
              Json r = musterRow("signed", "2024-05-03", "9");
              // A signed row that differs from a counting one by its ship alone.
              r["vessel_id"] = 502;
              return r;
          }() },
          { setMuster("1", "A", "voyage-wind", "2024-05-12") },
          std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json package = test::packageWithShips();
        for (const Json &r : c.rows)
            package["book_state"]["deck"]["muster"].push_back(r);
        EXPECT_EQ(stateOf(package, c.entries).muster(star), c.view);
    }
}

LocalOfficer localOfficer(std::string uuid, std::string voyage, std::optional<std::int64_t> userId = std::nullopt)
{
    // The name must be built before uuid is moved into the officer below, or it would lack the id.
    std::string name = "Local " + uuid;
    return { .officerUuid = std::move(uuid),
             .name = std::move(name),
             .rank = "Second Officer",
             .department = "Deck",
             .voyage = std::move(voyage),
             .pinHash = "$argon2id$local",
             .userId = userId,
             .createdAt = 1 };
}

// The suffix makes a locally registered choice differ from a package choice with the same key, so
// one list of strings checks order, identity and origin.
std::vector<std::string> keysOf(const std::vector<OfficerChoice> &choices)
{
    std::vector<std::string> keys;
    for (const OfficerChoice &choice : choices)
        keys.push_back(choice.key + (choice.local ? " (here)" : ""));
    return keys;
}

TEST(OfficerChoices, PackageOfficersThenThoseRegisteredHereEachListedOnce)
{
    // Neither added officer can be identified: one has no id at all, the other an empty one. They
    // stay in the package for the cases below and must not appear in any list.
    Json package = test::basePackage();
    package["voyages"][0]["officers"].push_back({ { "name", "Nobody" } });
    package["voyages"][0]["officers"].push_back({ { "name", "Empty id" }, { "officer_uuid", "" } });
    const VoyageInfo voyage = voyages(PackageView(package), {}).front();

    struct Case
    {
        std::string name;
        std::vector<LocalOfficer> local;
        std::vector<std::string> keys;
        std::set<std::string> hidden;
    };
    // A registration replaces a package officer when the voyage matches and either the officer id
    // or the user id does. By officer id, the replaced one is also reported as hidden. By user id,
    // as with officer-new and user 77, "user:77" leaves the list but the hidden set stays empty.
    // Local officers follow the package's in the order given, not sorted: b before a.
    const std::vector<Case> cases = {
        { "no officers here", {}, { "user:77", "officer:officer-kask" }, {} },
        { "a package officer registered here for the voyage",
          { localOfficer("officer-kask", star) },
          { "user:77", "officer:officer-kask (here)" },
          { "officer-kask" } },
        { "registered here for another voyage",
          { localOfficer("officer-kask", "voyage-wind") },
          { "user:77", "officer:officer-kask" },
          {} },
        { "an account officer registered here by user id",
          { localOfficer("officer-new", star, 77) },
          { "officer:officer-kask", "officer:officer-new (here)" },
          {} },
        { "officers here in the order given",
          { localOfficer("officer-b", star), localOfficer("officer-a", star) },
          { "user:77", "officer:officer-kask", "officer:officer-b (here)", "officer:officer-a (here)" },
          {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keysOf(officerChoices(voyage, c.local)), c.keys);
        EXPECT_EQ(hiddenByLocal(voyage, c.local), c.hidden);
    }
}

TEST(OfficerChoices, ChoicesCarryWhatTheSigningFlowNeeds)
{
    const VoyageInfo voyage = voyages(PackageView(test::basePackage()), {}).front();
    const std::vector<OfficerChoice> choices = officerChoices(voyage, { localOfficer("officer-here", star) });
    ASSERT_EQ(choices.size(), 3u);
    // A choice for a server user is signed with the user number, and its verifier comes from the
    // package. Only this one carries a specimen and a user id.
    EXPECT_EQ(choices[0], (OfficerChoice { "user:77", "Jaan Mets", "Chief Officer",
                                           json::text(voyage.officers[0], "pin_verifier"),
                                           { { "user", 77 }, { "method", "offline_pin" } }, "specimen-77", false, 77 }));
    // This officer has no verifier in the package, so the choice is still offered but with nothing
    // to check a PIN against.
    EXPECT_EQ(choices[1], (OfficerChoice { "officer:officer-kask", "Peeter Kask", "Master", std::nullopt,
                                           { { "officer", "officer-kask" }, { "method", "offline_pin" } },
                                           std::nullopt, false, std::nullopt }));
    // The local officer's own PIN hash takes the place of a package verifier, and the signer names
    // the officer id.
    EXPECT_EQ(choices[2], (OfficerChoice { "officer:officer-here", "Local officer-here", "Second Officer",
                                           "$argon2id$local",
                                           { { "officer", "officer-here" }, { "method", "offline_pin" } },
                                           std::nullopt, true, std::nullopt }));

    Json package = test::basePackage();
    package["voyages"][0]["officers"][1]["rank"] = 3;
    // A rank of the wrong kind fails the whole list, whereas an officer without a usable id is
    // just left out.
    EXPECT_THROW(officerChoices(voyages(PackageView(package), {}).front(), {}), json::DocumentError);
}

TEST(FamiliarisationGate, EveryItemSignedAndTheMusterWhenTheBookHasIt)
{
    struct Case
    {
        std::string name;
        std::function<void(Json &)> change;
        std::vector<EntryBuilder> entries;
        bool complete;
    };
    const auto allSigned = std::vector<EntryBuilder> { signItems({ "F1", "F2" }, star, "2024-05-01"),
                                                       setMuster("1", "A", star, "2024-05-01") };
    // With no items the gate is open even though nobody set the muster. Otherwise each item needs
    // a real signature: a row with "also" does not close F2, though it is on the right ship. The
    // muster is asked for just when the book has that part, and signatures from the voyage wind do
    // not help star.
    const std::vector<Case> cases = {
        { "no familiarisation items",
          [](Json &p) { p["books"]["deck"]["familiarisation"]["sections"] = Json::array(); }, {}, true },
        { "items and muster signed", [](Json &) {}, allSigned, true },
        { "one item unsigned", [](Json &) {},
          { signItems({ "F1" }, star, "2024-05-01"), setMuster("1", "A", star, "2024-05-01") }, false },
        { "muster unsigned", [](Json &) {}, { signItems({ "F1", "F2" }, star, "2024-05-01") }, false },
        { "muster unsigned, the book has no muster",
          [](Json &p) { p["books"]["deck"]["familiarisation"].erase("muster"); },
          { signItems({ "F1", "F2" }, star, "2024-05-01") }, true },
        { "an item the server signed again only",
          [](Json &p) {
              Json r = row("also", "2024-05-02");
              r["item_id"] = "F2";
              r["vessel_id"] = 501;
              p["book_state"]["deck"]["familiarisation"].push_back(r);
          },
          { signItems({ "F1" }, star, "2024-05-01"), setMuster("1", "A", star, "2024-05-01") }, false },
        { "signed on another ship", [](Json &) {},
          { signItems({ "F1", "F2" }, "voyage-wind", "2024-05-01"), setMuster("1", "A", "voyage-wind", "2024-05-01") },
          false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json package = test::packageWithShips();
        c.change(package);
        // The two functions start from different inputs, package and log here and a finished state
        // below, and must agree in each case.
        EXPECT_EQ(famCompleteOn(PackageView(package), logOf(c.entries), test::deckBook, star), c.complete);
        EXPECT_EQ(famCompleteLocal(stateOf(package, c.entries), star), c.complete);
    }
}

} // namespace
} // namespace kelvora
