/*
 * Tests TaskEvidence::of, which builds the evidence view of one task from three sources: the list
 * in the server's package, the entries in the local log and the rows for files on this device.
 * Small builders make matching pieces for the same uuid, and viewOf joins them for task 1.1 of the
 * deck book. The tests then check which items appear, in what state and order, and whether the
 * task still takes more. An own item needs both its log entry and its row, so most cases pass the
 * two together.
 */
#include "evidence/task_evidence.h"

#include "support/base_package.h"
#include "support/entry_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::EntryBuilder;
using State = EvidenceState;

const std::string deck = test::deckBook;

// An item as the server lists it. Its caption starts with "listed" while that of an own entry
// starts with "own", so a test can tell which source a text came from.
Json listed(const std::string &uuid, const std::string &kind, bool hasFile,
            std::string takenAt = "2024-05-01T10:00:00Z", std::string task = "1.1")
{
    return { { "uuid", uuid },
             { "task_key", std::move(task) },
             { "kind", kind },
             { "caption", "listed " + uuid },
             { "taken_at", std::move(takenAt) },
             { "has_file", hasFile },
             { "removable", true } };
}

// The row for a file added on this device, not yet uploaded, refused or seen on the server. The
// helpers below take a copy and change one aspect, so they can be nested, as in
// seen(uploaded(ownRow("p"))).
EvidenceFileRow ownRow(const std::string &uuid, const std::string &kind = "photo")
{
    EvidenceFileRow row;
    row.uuid = uuid;
    row.origin = "own";
    row.book = deck;
    row.taskKey = "1.1";
    row.kind = kind;
    row.mime = kind == "video" ? "video/mp4" : "image/jpeg";
    row.bytes = 100;
    row.sha256 = std::string(64, 'a');
    row.entryUuid = "entry-" + uuid;
    row.createdAt = 1'714'550'400;
    return row;
}

EvidenceFileRow uploaded(EvidenceFileRow row)
{
    row.uploadedAt = 1'714'560'000;
    return row;
}

// The two values are independent: a refused file may still be shown, while a removed row can be
// hidden or change the state.
EvidenceFileRow refusedRow(EvidenceFileRow row, std::string code, bool removed)
{
    row.refused = std::move(code);
    row.removed = removed;
    return row;
}

// Marks a row whose item has appeared in a server list before. If the item is missing from the
// list later, it counts as gone and not as still on its way.
EvidenceFileRow seen(EvidenceFileRow row)
{
    row.seenOnServer = true;
    return row;
}

// The log entry that belongs to ownRow(uuid), with the same book, task, size and hash. Without a
// result set on it, the entry is still unanswered.
EntryBuilder added(const std::string &uuid, const std::string &kind = "photo",
                   std::string takenAt = "2024-05-01T09:00:00Z", std::string task = "1.1")
{
    return test::entry("evidence.add",
                       { { "evidence_uuid", uuid },
                         { "book", deck },
                         { "task_key", std::move(task) },
                         { "kind", kind },
                         { "mime", kind == "video" ? "video/mp4" : "image/jpeg" },
                         { "bytes", 100 },
                         { "sha256", std::string(64, 'a') },
                         { "caption", "own " + uuid },
                         { "taken_at", std::move(takenAt) } })
        .day("2024-05-01");
}

EntryBuilder removal(const std::string &uuid)
{
    return test::entry("evidence.remove", { { "evidence_uuid", uuid } }).day("2024-05-02");
}

// Puts the items into the deck book's state. An empty vector still gives a list, which keeps
// evidence enabled; a package with no list at all does not.
Json packageListing(std::vector<Json> items)
{
    Json package = test::basePackage();
    package["book_state"]["deck"]["evidence"] = Json(std::move(items));
    return package;
}

EvidenceRows rowsOf(std::vector<EvidenceFileRow> list)
{
    EvidenceRows rows;
    // The uuid is copied as the key before the row is moved, because a pair builds its key first.
    for (EvidenceFileRow &row : list)
        rows.emplace(row.uuid, std::move(row));
    return rows;
}

// Book and task are fixed here, so a test leaves an item out by giving its entry or listing
// another book or task.
TaskEvidence viewOf(const Json &package, const std::vector<EvidenceFileRow> &rows,
                    const std::vector<EntryBuilder> &entries, bool videosOnMobileData = false)
{
    return TaskEvidence::of(deck, rowsOf(rows), test::logOf(entries), PackageView(package), "1.1", videosOnMobileData);
}

// The fields that tell the states apart; kind, caption and taken-at are checked on their own.
struct Seen
{
    State state;
    bool removable;
    bool own;
    // Whether this device holds the file, which differs from has_file in the listing. A server
    // photo listed with has_file true but without a row here expects false.
    bool hasFile;
    std::optional<std::string> refusal;
    // True in the cases where the evidence.add entry was answered with check, so the record book
    // did not take it. A refusal stored on the row leaves it false.
    bool notWritten;

    bool operator==(const Seen &) const = default;
};

// Lives in the same unnamed namespace as Seen, where GoogleTest's lookup by argument finds it.
void PrintTo(const Seen &s, std::ostream *out)
{
    *out << "state " << int(s.state) << " removable " << s.removable << " own " << s.own << " hasFile " << s.hasFile
         << " refusal " << s.refusal.value_or("none") << " notWritten " << s.notWritten;
}

// For an own item, an entry answered with check gives refused with the reason's code, or the word
// check when no reason came. A code on the row gives refused too. Otherwise an uploaded file is
// sent, and one not uploaded is waiting, or waitingWifi for a video that may not use mobile data.
// These answers are the same whether or not the server lists the item.
TEST(TaskEvidence, EachStateFromTheListTheLogAndTheRows)
{
    struct Case
    {
        const char *name;
        std::vector<Json> listing;
        std::vector<EvidenceFileRow> rows;
        std::vector<EntryBuilder> entries;
        bool videosOnMobileData;
        Seen seen;
    };
    const std::vector<Json> none;
    // For an item that is the server's, has_file decides: without the file it is awaitingFile,
    // with it a photo is sent and a video is webVideo. The videosOnMobileData setting plays no
    // part there, and the server video case turns it on to show that.
    const Case cases[] = {
        { "own photo not yet listed or uploaded",
          none,
          { ownRow("p") },
          { added("p") },
          false,
          { State::waiting, true, true, true, std::nullopt, false } },
        { "own video while videos wait for Wi-Fi",
          none,
          { ownRow("v", "video") },
          { added("v", "video") },
          false,
          { State::waitingWifi, true, true, true, std::nullopt, false } },
        { "own video while videos may use mobile data",
          none,
          { ownRow("v", "video") },
          { added("v", "video") },
          true,
          { State::waiting, true, true, true, std::nullopt, false } },
        { "own photo uploaded, not listed yet",
          none,
          { uploaded(ownRow("p")) },
          { added("p") },
          false,
          { State::sent, true, true, true, std::nullopt, false } },
        { "own photo whose entry came back check",
          none,
          { ownRow("p") },
          { added("p").result("check").reasons({ { { "code", "no_voyage" } } }) },
          false,
          { State::refused, true, true, true, "no_voyage", true } },
        { "own photo answered check without reasons",
          none,
          { ownRow("p") },
          { added("p").result("check") },
          false,
          { State::refused, true, true, true, "check", true } },
        { "own photo whose row carries a refusal",
          none,
          { refusedRow(ownRow("p"), "missing", false) },
          { added("p") },
          false,
          { State::refused, true, true, true, "missing", false } },
        { "listed own photo not yet uploaded",
          { listed("p", "photo", false) },
          { seen(ownRow("p")) },
          { added("p") },
          false,
          { State::waiting, true, true, true, std::nullopt, false } },
        { "listed own video on mobile data",
          { listed("v", "video", false) },
          { seen(ownRow("v", "video")) },
          { added("v", "video") },
          false,
          { State::waitingWifi, true, true, true, std::nullopt, false } },
        { "listed own photo uploaded",
          { listed("p", "photo", true) },
          { seen(uploaded(ownRow("p"))) },
          { added("p") },
          false,
          { State::sent, true, true, true, std::nullopt, false } },
        { "listed own photo answered check",
          { listed("p", "photo", false) },
          { seen(ownRow("p")) },
          { added("p").result("check").reasons({ { { "code", "late" } } }) },
          false,
          { State::refused, true, true, true, "late", true } },
        { "server photo with its file",
          { listed("s", "photo", true) },
          {},
          {},
          false,
          { State::sent, true, false, false, std::nullopt, false } },
        { "server photo held here",
          { listed("s", "photo", true) },
          { [] {
              // Turns the own row into a copy of a server photo, which has no log entry of its
              // own. The item then reports a file held here but still does not count as own.
              EvidenceFileRow row = ownRow("s");
              row.origin = "server";
              row.entryUuid.reset();
              return row;
          }() },
          {},
          false,
          { State::sent, true, false, true, std::nullopt, false } },
        { "server photo without its file yet",
          { listed("s", "photo", false) },
          {},
          {},
          false,
          { State::awaitingFile, true, false, false, std::nullopt, false } },
        { "server video with its file",
          { listed("s", "video", true) },
          {},
          {},
          true,
          { State::webVideo, true, false, false, std::nullopt, false } },
        { "given-up own photo whose removal came back check",
          { listed("p", "photo", true) },
          { refusedRow(seen(ownRow("p")), "mismatch", true) },
          { added("p"), removal("p").result("check") },
          false,
          { State::unsendable, false, true, false, "mismatch", false } },
        { "own removed row without a code shows as the server's",
          { listed("p", "photo", true) },
          { [] {
              // Differs from the case before by having no refusal code. With the code mismatch the
              // removed row makes the item unsendable and not removable; without one the row is
              // disregarded and the listing alone decides.
              EvidenceFileRow row = seen(ownRow("p"));
              row.removed = true;
              return row;
          }() },
          { added("p"), removal("p").result("check") },
          false,
          { State::sent, true, false, false, std::nullopt, false } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TaskEvidence view = viewOf(packageListing(c.listing), c.rows, c.entries, c.videosOnMobileData);
        ASSERT_TRUE(view.enabled);
        // An uuid found in the list, the log and the rows together must still give a single item.
        ASSERT_EQ(view.items.size(), 1u);
        const EvidenceItem &item = view.items.front();
        EXPECT_EQ((Seen { item.state, item.removable, item.own, item.hasFile, item.refusal, item.notWritten }), c.seen);
    }
}

// The kind, caption and time of an unlisted item come from the payload of its log entry. The
// listing is the source as soon as the server has the item.
TEST(TaskEvidence, ListedItemsShowTheServersTextsUnlistedOnesThePayloads)
{
    const TaskEvidence view = viewOf(packageListing({ listed("s", "video", true, "2024-05-03T08:00:00Z") }),
                                     { ownRow("p") }, { added("p", "photo", "2024-05-02T07:00:00Z") });
    ASSERT_EQ(view.items.size(), 2u);
    // The own item comes first because it was taken on 2 May and the listed one on 3 May.
    EXPECT_EQ(view.items[0].evidenceUuid, "p");
    EXPECT_EQ(view.items[0].kind, "photo");
    EXPECT_EQ(view.items[0].caption, "own p");
    EXPECT_EQ(view.items[0].takenAt, "2024-05-02T07:00:00Z");
    EXPECT_EQ(view.items[1].caption, "listed s");
    EXPECT_EQ(view.items[1].takenAt, "2024-05-03T08:00:00Z");
    EXPECT_EQ(view.photos().size(), 1u);
    ASSERT_EQ(view.videos().size(), 1u);
    EXPECT_EQ(view.videos().front().evidenceUuid, "s");
}

// An item is dropped as soon as its removal is waiting or acknowledged. A removal that came back
// check leaves the item in place, as the state table above shows.
TEST(TaskEvidence, LeavesOutWhatIsRemovedElsewhereOrNotOfThisTask)
{
    struct Case
    {
        const char *name;
        std::vector<Json> listing;
        std::vector<EvidenceFileRow> rows;
        std::vector<EntryBuilder> entries;
    };
    // Where list and log disagree about the task, the list wins: p was added to 1.1 but is listed
    // under 1.3, so it does not appear. The numeric uuid has a row named "7" beside it, so turning
    // the number into text would wrongly produce an item.
    const Case cases[] = {
        { "own item whose removal is unanswered", {}, { ownRow("p") }, { added("p"), removal("p") } },
        { "listed item whose removal is acknowledged",
          { listed("s", "photo", true) },
          {},
          { removal("s").acknowledged() } },
        { "listed item of another task", { listed("s", "photo", true, "", "1.2") }, {}, {} },
        { "own entry of another task", {}, { ownRow("p") }, { added("p", "photo", "", "1.2") } },
        { "own entry of another book",
          {},
          { ownRow("p") },
          { test::entry("evidence.add", { { "evidence_uuid", "p" }, { "book", "engine" }, { "task_key", "1.1" } }) } },
        { "own entry listed under another task",
          { listed("p", "photo", false, "", "1.3") },
          { ownRow("p") },
          { added("p") } },
        { "own entry without its row", {}, {}, { added("p") } },
        { "own entry whose row is removed", {}, { refusedRow(ownRow("p"), "missing", true) }, { added("p") } },
        { "own entry seen on the server and no longer listed", {}, { seen(ownRow("p")) }, { added("p") } },
        { "own entry whose uuid is not a text",
          {},
          { ownRow("7") },
          { test::entry("evidence.add", { { "evidence_uuid", 7 }, { "book", deck }, { "task_key", "1.1" } }) } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TaskEvidence view = viewOf(packageListing(c.listing), c.rows, c.entries);
        // The view must be enabled and empty. Checking this separates items that were filtered out
        // from a book that has no evidence list.
        EXPECT_TRUE(view.enabled);
        EXPECT_TRUE(view.items.empty());
    }
}

// A missing list and a value of the wrong type, here an object, are treated alike. The own photo
// passed in must not appear either, since the view has to equal the disabled one.
TEST(TaskEvidence, BookWithoutAListIsDisabled)
{
    Json package = test::basePackage();
    package["book_state"]["deck"]["evidence"] = { { "uuid", "not a list" } };
    for (const Json &p : { test::basePackage(), package }) {
        const TaskEvidence view = viewOf(p, { ownRow("p") }, { added("p") });
        EXPECT_EQ(view, TaskEvidence::disabled());
        EXPECT_FALSE(view.canAdd());
        // A disabled view is neither open for adding nor full, so full() is not simply the
        // opposite of canAdd().
        EXPECT_FALSE(view.full());
    }
}

// The base package has no evidence under book_state, so the list is taken from books. The item has
// no file on the server and no row here, hence awaitingFile.
TEST(TaskEvidence, FindsTheListUnderBooksWhenTheBookStateHasNone)
{
    Json package = test::basePackage();
    package["books"]["deck"]["evidence"] = Json::array({ listed("s", "photo", false) });
    const TaskEvidence view = viewOf(package, {}, {});
    ASSERT_EQ(view.items.size(), 1u);
    EXPECT_EQ(view.items.front().state, State::awaitingFile);
}

// An item the record book did not take can still be cleared away after signing or locking, since
// the signed record does not contain it. Waiting and listed items lose their removal, and nothing
// can be added.
TEST(TaskEvidence, SignedOrLockedTakesRemovalAwayButNotFromUnwrittenItems)
{
    struct Case
    {
        const char *name;
        bool taskSigned;
        bool locked;
    };
    for (const Case &c :
         { Case { "open", false, false }, Case { "signed", true, false }, Case { "locked", false, true } }) {
        SCOPED_TRACE(c.name);
        // Taken at 11:00, after the own items of 08:00 and 09:00, so the fixed positions 0, 1 and
        // 2 below hold in each case.
        Json package = packageListing({ listed("s", "photo", true, "2024-05-01T11:00:00Z") });
        // The signature comes from the task's status in the book state, while the lock covers the
        // whole book. The view reports them separately, but either one alone ends editing.
        if (c.taskSigned)
            package["book_state"]["deck"]["tasks"]
                = { { { "task_no", "1.1" }, { "status", "signed" }, { "day", "2024-05-03" } } };
        if (c.locked)
            package["book_state"]["deck"]["forms_locked"] = { { "book", true } };
        const TaskEvidence view = viewOf(package, { ownRow("waits"), ownRow("checked") },
                                         { added("waits", "photo", "2024-05-01T08:00:00Z"),
                                           added("checked", "photo", "2024-05-01T09:00:00Z").result("check") });
        const bool editable = !c.taskSigned && !c.locked;
        EXPECT_EQ(view.isSigned, c.taskSigned);
        EXPECT_EQ(view.locked, c.locked);
        EXPECT_EQ(view.canAdd(), editable);
        ASSERT_EQ(view.items.size(), 3u);
        EXPECT_EQ(view.items[0].removable, editable) << "own waiting item";
        EXPECT_TRUE(view.items[1].removable) << "own item the record book did not take";
        EXPECT_EQ(view.items[2].removable, editable) << "server item";
    }
}

TEST(TaskEvidence, ServerDecidesWhetherItsItemIsRemovable)
{
    Json item = listed("s", "photo", true);
    // A text is not a boolean. The value must be a real true, so "true" in quotes leaves the item
    // not removable.
    item["removable"] = "true";
    const TaskEvidence view = viewOf(packageListing({ item }), {}, {});
    ASSERT_EQ(view.items.size(), 1u);
    EXPECT_FALSE(view.items.front().removable);
}

// The times are compared as text, which matches the order in time because they share one format
// and end in Z. An empty time sorts before the others.
TEST(TaskEvidence, SortsByTakenAtTextKeepingTheGatheredOrderOfTies)
{
    const TaskEvidence view = viewOf(
        packageListing({ listed("late", "photo", true, "2024-05-09T00:00:00Z"),
                         listed("tie-listed", "photo", true, "2024-05-05T00:00:00Z"),
                         listed("blank", "photo", true, "") }),
        { ownRow("tie-own"), ownRow("early") },
        { added("tie-own", "photo", "2024-05-05T00:00:00Z"), added("early", "photo", "2024-05-01T00:00:00Z") });
    std::vector<std::string> order;
    for (const EvidenceItem &item : view.items)
        order.push_back(item.evidenceUuid);
    // Listed items are gathered before own ones, so the listed item leads the tie at 5 May. An
    // unstable sort could swap the two.
    EXPECT_EQ(order, (std::vector<std::string> { "blank", "early", "tie-listed", "tie-own", "late" }));
}

// The limit is five: four items leave room, five fill the task, and six, which can come about when
// server and device both add, count as full too.
TEST(TaskEvidence, FiveItemsOfAnyStateFillTheTask)
{
    for (std::size_t count : { 4u, 5u, 6u }) {
        SCOPED_TRACE(count);
        std::vector<Json> listing;
        std::vector<EvidenceFileRow> rows;
        std::vector<EntryBuilder> entries;
        // Server items with and without files, then own ones, one refused.
        for (std::size_t i = 0; i < count; ++i) {
            const std::string uuid = "e" + std::to_string(i);
            // Even numbers are server items: e0 is a photo with its file, e2 a video without one
            // and e4 a photo without one. Odd numbers are own photos, and e3 was answered with
            // check. With six items that makes three of the server's and three own, and the
            // refused one takes up a place like the others.
            if (i % 2 == 0) {
                listing.push_back(listed(uuid, i == 2 ? "video" : "photo", i == 0));
            } else {
                rows.push_back(ownRow(uuid));
                entries.push_back(i == 3 ? added(uuid).result("check") : added(uuid));
            }
        }
        const TaskEvidence view = viewOf(packageListing(listing), rows, entries);
        ASSERT_EQ(view.items.size(), count);
        EXPECT_EQ(view.canAdd(), count < 5);
        EXPECT_EQ(view.full(), count >= 5);
    }
}

} // namespace
} // namespace kelvora
