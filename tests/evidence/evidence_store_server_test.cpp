/*
 * Checks how the evidence store acts on the evidence lists in a server package: reconcile brings
 * rows and files into line with them, missingPhotos names the photos to fetch, and saveServerPhoto
 * keeps fetched bytes that match the listed digest. Tests set up rows through the store, build a
 * package with packageWith and then compare rows, files and offers. Removals in the entry log
 * count too, unless the server's result says they were not written. The last two tests cover sweep
 * and deleteAll. Each test has its own database and folder, so state carries over only within one
 * test.
 */
#include "evidence/evidence_store.h"

#include "evidence/evidence_drafts.h"
#include "evidence/evidence_store_fixture.h"
#include "protocol/digest.h"
#include "documents/json_read.h"
#include "support/base_package.h"

#include <limits>

namespace kelvora {
namespace {

using test::EvidenceStoreTest;
using test::resultOf;
using Json = nlohmann::ordered_json;

const std::string photoBytes = "server photo";
// Must stay below photoBytes: objects at namespace scope in one file are initialized in the order
// they are written.
const std::string photoDigest = sha256Hex(photoBytes);

// By default the item lists photoDigest but a size of 100, although photoBytes has 12 bytes. Tests
// that save it therefore show that the digest decides, not the listed size.
Json listedItem(const std::string &uuid, std::string kind = "photo", bool hasFile = true, std::int64_t bytes = 100,
                std::string sha256 = photoDigest)
{
    return { { "uuid", uuid },   { "task_key", "1.1" },           { "kind", std::move(kind) }, { "mime", "image/jpeg" },
             { "bytes", bytes }, { "sha256", std::move(sha256) }, { "has_file", hasFile },     { "removable", true } };
}

// The base package with an engine book beside the deck book; each gets the list given, or
// none.
PackageView packageWith(std::optional<std::vector<Json>> deck, std::optional<std::vector<Json>> engine = std::nullopt)
{
    Json package = test::basePackage();
    package["books"]["engine"] = package["books"]["deck"];
    // An empty vector and nullopt mean different things: the first writes an empty list, which
    // says that nothing is listed any more, while the second writes no list for the book.
    if (deck)
        package["book_state"]["deck"]["evidence"] = Json(*deck);
    if (engine)
        package["book_state"]["engine"] = { { "evidence", Json(*engine) } };
    return PackageView(std::move(package));
}

ServerEvidence serverItem(const Json &item)
{
    return *ServerEvidence::fromJson(item);
}

class EvidenceReconcileTest : public EvidenceStoreTest
{
protected:
    // An own row with its file, in the state the case starts from.
    std::string ownWith(bool seenOnServer, bool removed = false, std::string book = "deck")
    {
        const std::string uuid = addOwn();
        // The state is written straight into the row, past the store's own methods. So a row set
        // to removed still has its file, and no removal entry is logged. The book is changed here
        // as well because addOwn files everything under "deck".
        db->connection()
            .prepare(R"(UPDATE "evidence_files" SET "seen_on_server" = ?, "removed" = ?, "book" = ? WHERE "uuid" = ?;)")
            .bindAll(seenOnServer, removed, book, uuid)
            .run();
        return uuid;
    }

    std::string serverPhoto(const std::string &uuid, std::string book = "deck")
    {
        // The listed digest belongs to photoBytes, so the save must succeed. The uuid has to be
        // one the store does not hold yet, as a second save of the same photo returns false.
        EXPECT_TRUE(resultOf(store.saveServerPhoto(std::move(book), serverItem(listedItem(uuid)),
                                                   QByteArray::fromStdString(photoBytes))));
        return uuid;
    }
};

TEST_F(EvidenceReconcileTest, OwnRowsFollowTheList)
{
    const std::string listedUnseen = ownWith(false);
    const std::string seenGone = ownWith(true);
    const std::string neverListed = ownWith(false);
    const std::string seenGoneRemoved = ownWith(true, true);
    const std::string seenGoneOtherBook = ownWith(true, false, "engine");

    // Only listedUnseen is in the deck list, and with has_file false. An own row is matched by its
    // uuid alone, so it is marked as seen and keeps its local file.
    resultOf(store.reconcile(packageWith(std::vector<Json> { listedItem(listedUnseen, "photo", false) })));

    EXPECT_TRUE(row(listedUnseen)->seenOnServer);
    EXPECT_FALSE(row(listedUnseen)->removed);
    EXPECT_TRUE(hasFile(listedUnseen));

    // Seen before and now absent from the list means that it was removed on the server. The row is
    // marked and the file goes, but no evidence.remove entry is written, since there is nothing
    // left to ask the server for.
    EXPECT_TRUE(row(seenGone)->removed);
    EXPECT_FALSE(hasFile(seenGone));
    EXPECT_TRUE(entriesOfKind("evidence.remove").empty());

    // A row the server has never listed can't be told from one it has not received yet, so absence
    // from the list must not remove it.
    EXPECT_EQ(row(neverListed)->seenOnServer, false);
    EXPECT_EQ(row(neverListed)->removed, false);
    EXPECT_TRUE(hasFile(neverListed));

    EXPECT_TRUE(row(seenGoneRemoved)->removed);

    // The engine book carries no list in this package, so it loses nothing.
    EXPECT_FALSE(row(seenGoneOtherBook)->removed);
    EXPECT_TRUE(hasFile(seenGoneOtherBook));
}

TEST_F(EvidenceReconcileTest, ServerRowsStayOnlyWhileListedUnchangedWithAFile)
{
    struct Case
    {
        const char *name;
        // A function rather than a fixed list, because the uuid is made up inside the loop.
        std::function<std::vector<Json>(const std::string &)> listing;
        bool kept;
    };
    const Case cases[] = {
        { "listed unchanged", [](const std::string &u) { return std::vector<Json> { listedItem(u) }; }, true },
        { "listed under another book's list too",
          [](const std::string &u) {
              return std::vector<Json> { listedItem(u), listedItem("other") };
          },
          true },
        { "digest changed",
          [](const std::string &u) {
              return std::vector<Json> { listedItem(u, "photo", true, 100, sha256Hex("new")) };
          },
          false },
        { "file gone on the server",
          [](const std::string &u) { return std::vector<Json> { listedItem(u, "photo", false) }; }, false },
        { "no longer listed", [](const std::string &) { return std::vector<Json> {}; }, false },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new uuid for each pass, server-1 to server-5, since the cases share one store and a
        // row kept by an earlier case must not be taken for this one.
        const std::string uuid = serverPhoto("server-" + std::to_string(++n));
        const PackageView package = packageWith(c.listing(uuid));
        resultOf(store.reconcile(package));
        EXPECT_EQ(row(uuid).has_value(), c.kept);
        EXPECT_EQ(hasFile(uuid), c.kept);
        // Of the five cases only "digest changed" gets in here: it is dropped while one item with
        // a file is still listed. The size test must come before front(), which is undefined on
        // the empty list of the last case.
        if (!c.kept && c.listing(uuid).size() == 1 && json::isTrue(c.listing(uuid).front(), "has_file")) {
            // A changed photo is offered for download again.
            const std::vector<ListedEvidence> missing = store.missingPhotos(package);
            // ASSERT rather than EXPECT, so that front() below is not reached with an empty
            // vector.
            ASSERT_EQ(missing.size(), 1u);
            EXPECT_EQ(missing.front().item.uuid, uuid);
        }
    }
}

TEST_F(EvidenceReconcileTest, NoPackageOrNoListChangesNothing)
{
    const std::string seenOwn = ownWith(true);
    const std::string server = serverPhoto("server-1");
    const EvidenceRows before = store.rows();
    Json noLists = test::basePackage();
    // Text in place of the list must count as no list. If it were read as an empty one, seenOwn
    // would be marked as removed and the server photo dropped.
    noLists["book_state"]["deck"]["evidence"] = "not a list";
    for (const std::optional<PackageView> &package :
         { std::optional<PackageView>(), std::optional(PackageView(test::basePackage())),
           std::optional(PackageView(noLists)) }) {
        resultOf(store.reconcile(package));
        // Whole rows are compared, so a flag changed by any of the three passes shows up, not just
        // a lost row.
        EXPECT_EQ(store.rows(), before);
        EXPECT_TRUE(hasFile(seenOwn));
        EXPECT_TRUE(hasFile(server));
        EXPECT_TRUE(store.missingPhotos(package).empty());
    }
}

TEST_F(EvidenceStoreTest, MissingPhotosAreListedPhotosWithAFileNotHeldNorRemoved)
{
    const std::string own = addOwn();
    const std::string removedOwn = addOwn();
    resultOf(store.removeLocal(removedOwn));
    // This uuid has no row in the store; only the log entry keeps its photo from being offered.
    resultOf(log.append(removeEvidence("5", "2024-05-02", "removed-here")));
    const Json refusedRemoval = resultOf(log.append(removeEvidence("5", "2024-05-02", "removal-refused")));
    resultOf(log.saveResults([&] {
        OrderedMap<EntryResultUpdate> results;
        // Results are keyed by the uuid of the log entry, which append returns, not by the
        // evidence uuid inside its payload. The result "check" marks a removal that the server did
        // not write, so the photo is wanted again.
        results.set(refusedRemoval.at("uuid").get<std::string>(), { "check", {} });
        return results;
    }()));

    // Left out are the video, the item without a file, the photo one byte over 2'097'152, the own
    // photo still held and the one removed in the log. removedOwn stays wanted: its row is marked
    // as removed, but the server still lists it.
    const PackageView package = packageWith(
        std::vector<Json> { listedItem("wanted-1"), listedItem("video", "video"), listedItem("no-file", "photo", false),
                            listedItem("at-limit", "photo", true, 2'097'152),
                            listedItem("over-limit", "photo", true, 2'097'153), listedItem(own), listedItem(removedOwn),
                            listedItem("removed-here"), listedItem("removal-refused") },
        std::vector<Json> { listedItem("engine-photo") });
    std::vector<std::string> offered;
    for (const ListedEvidence &listed : store.missingPhotos(package))
        offered.push_back(listed.book + "/" + listed.item.uuid);
    // The order is part of the check: deck items in list order, then those of the engine book.
    EXPECT_EQ(offered,
              (std::vector<std::string> { "deck/wanted-1", "deck/at-limit", "deck/" + removedOwn,
                                          "deck/removal-refused", "engine/engine-photo" }));
}

TEST_F(EvidenceStoreTest, AUuidListedUnderTwoBooksKeepsItsFirstPlaceWithTheLaterBook)
{
    const PackageView package = packageWith(std::vector<Json> { listedItem("shared"), listedItem("deck-only") },
                                            std::vector<Json> { listedItem("shared") });
    std::vector<std::string> offered;
    for (const ListedEvidence &listed : store.missingPhotos(package))
        offered.push_back(listed.book + "/" + listed.item.uuid);
    // "shared" is met first in deck and again in engine. The second meeting replaces the book but
    // not the position, so it comes out ahead of deck-only and under engine.
    EXPECT_EQ(offered, (std::vector<std::string> { "engine/shared", "deck/deck-only" }));
}

TEST_F(EvidenceStoreTest, SaveServerPhotoStoresOnlyWhatTheListVouchesFor)
{
    const QByteArray bytes = QByteArray::fromStdString(photoBytes);
    const std::string ownLive = addOwn();
    const std::string ownRemoved = addOwn();
    resultOf(store.removeLocal(ownRemoved));
    resultOf(log.append(removeEvidence("5", "2024-05-02", "removed-in-log")));
    const Json refused = resultOf(log.append(removeEvidence("5", "2024-05-02", "removal-refused")));
    resultOf(log.saveResults([&] {
        OrderedMap<EntryResultUpdate> results;
        results.set(refused.at("uuid").get<std::string>(), { "check", {} });
        return results;
    }()));

    struct Case
    {
        const char *name;
        std::string uuid;
        QByteArray bytes;
        bool stored;
    };
    // The cases share one store and run in this order: "the same again" is refused only because
    // the case before it stored "fresh".
    const Case cases[] = {
        { "a new photo", "fresh", bytes, true },
        { "the same again", "fresh", bytes, false },
        { "bytes of another digest", "other-bytes", bytes + "!", false },
        { "a live own row's uuid", ownLive, bytes, false },
        { "a removed own row's uuid", ownRemoved, bytes, true },
        { "removed in the log", "removed-in-log", bytes, false },
        { "a removal the server did not write", "removal-refused", bytes, true },
        { "an unusable uuid", "../fresh", bytes, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The item lists photoDigest in each case, so the added "!" is enough to make the bytes
        // fail the digest check.
        Json item = listedItem(c.uuid);
        const bool stored = resultOf(store.saveServerPhoto("deck", serverItem(item), c.bytes));
        // Refused bytes are reported as false, not as an error.
        EXPECT_EQ(stored, c.stored);
        if (c.stored) {
            // For the removed own row this means a full takeover: the origin turns from own to
            // server, the removed mark is cleared and the link to its log entry is dropped.
            EXPECT_EQ(row(c.uuid)->origin, "server");
            EXPECT_FALSE(row(c.uuid)->removed);
            EXPECT_EQ(row(c.uuid)->entryUuid, std::nullopt);
            // The size stored is that of the bytes received, 12 here, not the 100 in the list.
            EXPECT_EQ(row(c.uuid)->bytes, c.bytes.size());
            EXPECT_EQ(resultOf(store.read(c.uuid)), c.bytes);
        }
    }
    // Joined to the evidence directory, "../fresh" would name a file one level up, so this is
    // where a wrongly accepted uuid would leave its trace.
    EXPECT_FALSE(std::filesystem::exists(store.directory().parent_path() / "fresh.kev"));
    EXPECT_FALSE(row("other-bytes").has_value());
    EXPECT_EQ(row(ownLive)->origin, "own");
}

TEST_F(EvidenceStoreTest, HostileListsGiveTheirOwnErrorOrNothingNeverACrash)
{
    const std::string own = addOwn();
    // The row must count as seen, or its absence from the list below would not remove it.
    db->connection().prepare(R"(UPDATE "evidence_files" SET "seen_on_server" = 1;)").run();
    Json deep = Json::array();
    for (int i = 0; i < 200; ++i)
        deep = Json::array({ deep });
    // One unusable element must not spoil the rest of the list. Dropped are elements that are not
    // objects and items with a uuid that is no text, is 65 characters long or holds characters
    // such as a slash, a space or a non-ASCII letter.
    const std::vector<Json> hostile = {
        "a text",
        42,
        nullptr,
        deep,
        Json::array({ listedItem("in-a-list") }),
        [] {
            Json item = listedItem("x");
            item["uuid"] = 7;
            return item;
        }(),
        listedItem("../../etc/passwd"),
        listedItem("a/b"),
        listedItem(std::string(65, 'a')),
        listedItem("sp ace"),
        listedItem("\xc3\xbc"),
        [] {
            // The kind is compared exactly, so capitals make the item unusable instead of being
            // folded.
            Json item = listedItem("kind-capitals");
            item["kind"] = "PHOTO";
            return item;
        }(),
        [] {
            Json item = listedItem("file-as-text");
            // Only a JSON true counts as having a file; the text "true" does not.
            item["has_file"] = "true";
            return item;
        }(),
        [] {
            Json item = listedItem("huge-size");
            // 18446744073709551615 doesn't fit a signed 64-bit number. It must not wrap to a
            // negative size or count as over the photo limit, and the item stays on offer.
            item["bytes"] = std::numeric_limits<std::uint64_t>::max();
            return item;
        }(),
        [] {
            Json item = listedItem("size-as-text");
            item["bytes"] = "100";
            return item;
        }(),
        [] {
            Json item = listedItem("digest-as-number");
            item["sha256"] = 123;
            return item;
        }(),
        [&deep] {
            Json item = listedItem("task-nested");
            // A nested task key drops the item, unlike a bad size or digest, which leaves it on
            // offer.
            item["task_key"] = deep;
            return item;
        }(),
        listedItem("sound"),
    };
    const PackageView package = packageWith(hostile);
    const std::vector<ListedEvidence> missing = store.missingPhotos(package);
    std::vector<std::string> offered;
    for (const ListedEvidence &listed : missing)
        offered.push_back(listed.item.uuid);
    // A size that is not a whole number of 64 bits reads as absent, 0; the digest check of the
    // download decides about those.
    ASSERT_EQ(offered, (std::vector<std::string> { "huge-size", "size-as-text", "digest-as-number", "sound" }));
    // Without a listed digest no bytes match.
    EXPECT_FALSE(resultOf(store.saveServerPhoto("deck", missing[2].item, QByteArray())));
    // A list with bad elements is still a list. The own row was seen and is not in it, so it is
    // marked as removed, just as with a well-formed list.
    resultOf(store.reconcile(package));
    EXPECT_TRUE(row(own)->removed);

    // A list of the wrong kind is no list at all.
    for (const Json &notAList : { Json("text"), Json(3.5), Json::object({ { "uuid", "x" } }), Json(true) }) {
        Json document = test::basePackage();
        document["book_state"]["deck"]["evidence"] = notAList;
        EXPECT_TRUE(store.missingPhotos(PackageView(document)).empty());
    }

    // Books that are not a map are the package's own error, and nothing changes.
    Json broken = test::basePackage();
    broken["books"] = Json::array({ "deck" });
    const EvidenceRows before = store.rows();
    // The exception has to come before the first change, which the comparison with `before` at the
    // end confirms.
    EXPECT_THROW(resultOf(store.reconcile(PackageView(broken))), json::DocumentError);
    EXPECT_THROW(store.missingPhotos(PackageView(broken)), json::DocumentError);
    EXPECT_EQ(store.rows(), before);
}

TEST_F(EvidenceStoreTest, SweepKeepsLiveFilesAndLeavesDirectoriesAndLinksAlone)
{
    store.sweep(); // no directory yet
    const std::string live = addOwn();
    const std::string removed = addOwn();
    const std::filesystem::path removedFile = fileOf(removed);
    const std::filesystem::path copyOfRemoved = store.directory().parent_path() / "removed-copy";
    // The copy is taken before removeLocal deletes the file, then put back. That yields a file
    // whose row is marked as removed, which sweep has to clear away.
    std::filesystem::copy_file(removedFile, copyOfRemoved);
    resultOf(store.removeLocal(removed));
    // copy_file without options fails when the target exists, so this line also needs removeLocal
    // to have deleted the file.
    std::filesystem::copy_file(copyOfRemoved, removedFile);

    const std::filesystem::path outsideTarget = store.directory().parent_path() / "outside.kev";
    writeFile(outsideTarget, "not ours");
    writeFile(store.directory() / (live + ".kev.tmp"), "leftover");
    writeFile(store.directory() / "notes.txt", "unrelated");
    writeFile(store.directory() / "nested" / "inner.kev", "below");
    std::filesystem::create_symlink(outsideTarget, store.directory() / "link.kev");
    // The target "gone" does not exist. A check that follows links would see nothing here, yet the
    // link itself has to stay.
    std::filesystem::create_symlink(store.directory() / "gone", store.directory() / "dangling");

    store.sweep();
    // Gone are the restored file of the removed row, the .tmp file, even though it bears a live
    // uuid, and notes.txt. Directories and links stay whatever their names, and nothing below
    // "nested" is touched.
    EXPECT_EQ(filesThere(), (std::set<std::string> { live + ".kev", "nested", "link.kev", "dangling" }));
    EXPECT_TRUE(std::filesystem::exists(store.directory() / "nested" / "inner.kev"));
    EXPECT_TRUE(std::filesystem::exists(outsideTarget));
    EXPECT_EQ(resultOf(store.read(live)), QByteArray("photo bytes"));
}

TEST_F(EvidenceStoreTest, DeleteAllRemovesTheDirectoryButNotTheRows)
{
    store.deleteAll(); // nothing there yet
    const std::string uuid = addOwn();
    const std::filesystem::path outside = store.directory().parent_path() / "kept";
    writeFile(outside, "outside");
    // The link leads out of the directory. Deleting must take the link and not follow it, or the
    // file "kept" would be lost as well.
    std::filesystem::create_symlink(outside, store.directory() / "link");
    store.deleteAll();
    EXPECT_FALSE(std::filesystem::exists(store.directory()));
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_TRUE(row(uuid).has_value());
    // With the row still there and its file gone, read gives an empty optional rather than an
    // error.
    EXPECT_EQ(resultOf(store.read(uuid)), std::nullopt);
}

} // namespace
} // namespace kelvora
