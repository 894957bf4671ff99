/*
 * Drives an evidence store through adding, reading, removing, counting and marking evidence, and
 * checks that three places stay in step: the sealed file in the store's directory, the entry in
 * the log and the row in "evidence_files". The fixture hands out predictable uuids and a settable
 * clock, so tests can name a file before it exists and compare whole rows. Several tests run a
 * table of cases against one store, so their checks compare against a count taken earlier or use a
 * fresh uuid. Failures are set up from outside, with a trigger, a planted file or a hand-made row,
 * and the tests then look at what was left behind.
 */
#include "evidence/evidence_store.h"

#include "evidence/evidence_store_fixture.h"
#include "protocol/digest.h"
#include "protocol/text.h"
#include "db/sqlite.h"

#include <sys/stat.h>

#include <functional>
#include <memory>

namespace kelvora {
namespace {

using test::EvidenceStoreTest;
using test::resultOf;
using test::rowCount;

mode_t modeOf(const std::filesystem::path &path)
{
    // Zeroed because EXPECT_EQ lets the function go on after a failed stat: the result is then
    // mode 0, not an indeterminate value.
    struct stat status
    {
    };
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // The mask drops the file type bits of st_mode, which would otherwise make a plain file's mode
    // differ from 0600.
    return status.st_mode & 0777;
}

// The order of the uuids is part of the check: the evidence takes number 1 and its log entry
// number 2, so the store must draw the file's uuid before it appends.
TEST_F(EvidenceStoreTest, AddOwnWritesTheSealedFileTheEntryAndTheRowTogether)
{
    const QByteArray bytes("the photo's bytes");
    const std::string uuid = addOwn(photo(bytes));
    EXPECT_EQ(uuid, uuidNumber(1));

    // Comparing the whole set also shows that no ".tmp" file stays beside the finished one.
    EXPECT_EQ(filesThere(), (std::set<std::string> { uuid + ".kev" }));
    EXPECT_EQ(modeOf(store.directory()), 0700u);
    EXPECT_EQ(modeOf(fileOf(uuid)), 0600u);
    std::ifstream file(fileOf(uuid), std::ios::binary);
    // Read around the store, to see the bytes on disk: the marker must stand in front and the
    // plain text must not appear, while store.read below gives it back.
    const std::string sealed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(sealed.substr(0, 4), "KEV1");
    EXPECT_EQ(sealed.find("the photo's bytes"), std::string::npos);
    EXPECT_EQ(resultOf(store.read(uuid)), bytes);

    const std::vector<StoredEntry> added = entriesOfKind("evidence.add");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added.front().uuid, uuidNumber(2));
    const Json &payload = added.front().json->at("payload");
    EXPECT_EQ(payload.at("evidence_uuid"), uuid);
    // Hash and length describe the plain bytes, not the sealed file, which is longer by at least
    // its marker.
    EXPECT_EQ(payload.at("sha256"), sha256Hex("the photo's bytes"));
    EXPECT_EQ(payload.at("bytes"), bytes.size());

    // Comparing the whole row means a column that changes its default fails here too. The entry's
    // uuid links the row to the log, and createdAt comes from the fixture's clock.
    EXPECT_EQ(row(uuid),
              (EvidenceFileRow { .uuid = uuid,
                                 .origin = "own",
                                 .book = "deck",
                                 .taskKey = "1.1",
                                 .kind = "photo",
                                 .mime = "image/jpeg",
                                 .bytes = bytes.size(),
                                 .sha256 = sha256Hex("the photo's bytes"),
                                 .entryUuid = uuidNumber(2),
                                 .uploadedAt = std::nullopt,
                                 .refused = std::nullopt,
                                 .removed = false,
                                 .seenOnServer = false,
                                 .createdAt = now }));
}

// Rejection has to come before the first write, so the file, the entry and the row are each looked
// for after the throw.
TEST_F(EvidenceStoreTest, AddOwnWritesNothingForARejectedDraft)
{
    struct Case
    {
        const char *name;
        EvidenceInput input;
        std::string task;
    };
    // The video is one byte over 8,388,608. Task "1.1" is given in the cases that are about the
    // input, so a missing task cannot be what refuses them.
    const Case cases[] = {
        { "no task key", photo(), "" },
        { "a photo as PNG", { "photo", "image/png", "png", QDateTime::currentDateTime() }, "1.1" },
        { "an empty photo", photo(QByteArray()), "1.1" },
        { "an audio kind", { "audio", "audio/mpeg", "x", QDateTime::currentDateTime() }, "1.1" },
        { "a video over its limit", video(QByteArray(8'388'609, 'v')), "1.1" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(addOwn(c.input, c.task), ArgumentError);
        // The cases share one store, so anything a rejected draft left behind would also fail the
        // cases after it.
        EXPECT_TRUE(filesThere().empty());
        EXPECT_EQ(rowCount(*db, "entries"), 0);
        EXPECT_EQ(rowCount(*db, "evidence_files"), 0);
    }
}

TEST_F(EvidenceStoreTest, AFailingTransactionLeavesNoFileEntryOrRow)
{
    // The row's insert fails after the entry was appended in the same transaction.
    db->connection().exec(R"(CREATE TRIGGER "refuse_evidence" BEFORE INSERT ON "evidence_files" )"
                          R"(BEGIN SELECT RAISE(ABORT, 'no room for evidence'); END;)");
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction open in SQLite.
    // The entry appended before it goes away only if the store rolls the whole transaction back,
    // and the file, which no rollback covers, has to be cleared separately.
    EXPECT_THROW(addOwn(), sql::SqliteError);
    EXPECT_TRUE(filesThere().empty());
    EXPECT_EQ(rowCount(*db, "entries"), 0);
    EXPECT_EQ(rowCount(*db, "evidence_files"), 0);
    // Asked of the log as well as of the table, so a log that still reported the rolled-back entry
    // would be noticed.
    EXPECT_TRUE(log.all().empty());

    // With the trigger gone the same store must work again, which it could not do properly with a
    // transaction still open. One file and one entry also show that nothing of the failed attempt
    // came back.
    db->connection().exec(R"(DROP TRIGGER "refuse_evidence";)");
    const std::string uuid = addOwn();
    EXPECT_EQ(filesThere(), (std::set<std::string> { uuid + ".kev" }));
    EXPECT_EQ(log.all().size(), 1u);
}

TEST_F(EvidenceStoreTest, AddOwnReplacesALeftoverTemporaryFile)
{
    // Number 1 is the next uuid to be handed out, so this is the temporary path the coming add
    // will use.
    writeFile(fileOf(uuidNumber(1)).string() + ".tmp", "left by a crash");
    // The leftover gets mode 0777, so the 0600 expected below cannot be met by writing into the
    // old file and keeping its mode.
    std::filesystem::permissions(fileOf(uuidNumber(1)).string() + ".tmp", std::filesystem::perms::all);
    const std::string uuid = addOwn(photo("fresh"));
    EXPECT_EQ(filesThere(), (std::set<std::string> { uuid + ".kev" }));
    EXPECT_EQ(modeOf(fileOf(uuid)), 0600u);
    EXPECT_EQ(resultOf(store.read(uuid)), QByteArray("fresh"));
}

// The three ways to remove share the effect on file and row but differ in the rest: a local
// removal writes no entry, and only giving up records a refusal code.
TEST_F(EvidenceStoreTest, RemovalsMarkTheRowDeleteTheFileAndWriteTheirEntry)
{
    struct Case
    {
        const char *name;
        std::function<void(EvidenceStore &, const EvidenceFileRow &)> remove;
        bool writesEntry;
        std::optional<std::string> refused;
    };
    const Case cases[] = {
        { "by the user",
          [](EvidenceStore &s, const EvidenceFileRow &r) { resultOf(s.remove(r.uuid, "6", "2024-05-04")); }, true,
          std::nullopt },
        { "locally", [](EvidenceStore &s, const EvidenceFileRow &r) { resultOf(s.removeLocal(r.uuid)); }, false,
          std::nullopt },
        { "given up",
          [](EvidenceStore &s, const EvidenceFileRow &r) {
              // True tells the caller that this call did the removal; a row already removed or
              // gone gives false.
              EXPECT_TRUE(resultOf(s.giveUp(r, "mismatch", "6", "2024-05-04")));
          },
          true, "mismatch" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string uuid = addOwn();
        // A second piece of evidence shows that a removal touches only the uuid it was given.
        const std::string kept = addOwn();
        // Entries pile up over the cases. The count goes from 0 to 1 for the user's removal, stays
        // 1 for the local one and reaches 2 for the one given up, so only the difference can be
        // checked.
        const std::size_t removalsBefore = entriesOfKind("evidence.remove").size();
        c.remove(store, *row(uuid));

        EXPECT_FALSE(hasFile(uuid));
        EXPECT_TRUE(hasFile(kept));
        EXPECT_TRUE(row(uuid)->removed);
        EXPECT_EQ(row(uuid)->refused, c.refused);
        EXPECT_FALSE(row(kept)->removed);
        const std::vector<StoredEntry> removals = entriesOfKind("evidence.remove");
        ASSERT_EQ(removals.size(), removalsBefore + (c.writesEntry ? 1 : 0));
        if (c.writesEntry) {
            const Json &entry = *removals.back().json;
            // The payload is compared whole: the code "mismatch" belongs in the row's refused
            // column and must not reach the entry.
            EXPECT_EQ(entry.at("payload"), Json({ { "evidence_uuid", uuid } }));
            EXPECT_EQ(entry.at("ship_date"), "2024-05-04");
            EXPECT_EQ(entry.at("book_version"), "6");
        }
    }
}

// A later removal must go by the row as stored, not by the copy its caller holds, or one piece of
// evidence would get two removal entries.
TEST_F(EvidenceStoreTest, ARowAlreadyRemovedIsRemovedOnceWithOneEntry)
{
    struct Case
    {
        const char *name;
        // The second removal, of a row the first one has removed.
        std::function<void(EvidenceStore &, const EvidenceFileRow &)> again;
    };
    const Case cases[] = {
        { "by the user again",
          [](EvidenceStore &s, const EvidenceFileRow &r) { resultOf(s.remove(r.uuid, "6", "2024-05-05")); } },
        { "locally", [](EvidenceStore &s, const EvidenceFileRow &r) { resultOf(s.removeLocal(r.uuid)); } },
        { "given up",
          [](EvidenceStore &s, const EvidenceFileRow &r) {
              EXPECT_FALSE(resultOf(s.giveUp(r, "missing", "6", "2024-05-05")));
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string uuid = addOwn();
        // The row as a caller read it before the user removed it.
        const EvidenceFileRow before = *row(uuid);
        const std::size_t removalsBefore = entriesOfKind("evidence.remove").size();
        resultOf(store.remove(uuid, "6", "2024-05-04"));
        c.again(store, before);

        // One more entry for the two removals together, the one from the first.
        EXPECT_EQ(entriesOfKind("evidence.remove").size(), removalsBefore + 1);
        // Giving up too late must not put "missing" on a row the user had already removed.
        EXPECT_EQ(row(uuid)->refused, std::nullopt);
        EXPECT_TRUE(row(uuid)->removed);
    }
}

TEST_F(EvidenceStoreTest, AGiveUpOfARowClearedMeanwhileWritesNothing)
{
    const EvidenceFileRow before = *row(addOwn());
    db->connection().exec(R"(DELETE FROM "evidence_files";)");
    // With no row left to mark, giving up reports false and must neither log a removal nor put the
    // row back.
    EXPECT_FALSE(resultOf(store.giveUp(before, "missing", "6", "2024-05-04")));
    EXPECT_TRUE(entriesOfKind("evidence.remove").empty());
    EXPECT_TRUE(store.rows().empty());
}

TEST_F(EvidenceStoreTest, RemoveRefusesABadDayBeforeWritingAnything)
{
    const std::string uuid = addOwn();
    // The month lacks its leading zero. The day has to be checked before the file is deleted,
    // because a deleted file does not return when a transaction rolls back.
    EXPECT_THROW(resultOf(store.remove(uuid, "5", "2024-5-04")), ArgumentError);
    EXPECT_TRUE(hasFile(uuid));
    EXPECT_FALSE(row(uuid)->removed);
    EXPECT_TRUE(entriesOfKind("evidence.remove").empty());
}

TEST_F(EvidenceStoreTest, GiveUpTakesTheBookVersionOfTheAddEntryWhenNoneIsGiven)
{
    const std::string uuid = addOwn();
    // The empty book version makes giveUp follow the row's entryUuid to the add entry and take the
    // version from there, "5" here.
    EXPECT_TRUE(resultOf(store.giveUp(*row(uuid), "missing", "", "2024-05-04")));
    EXPECT_EQ(entriesOfKind("evidence.remove").back().json->at("book_version"), "5");

    // A row whose entry is gone has no book version to give up with: the entry's shape check
    // refuses the removal and nothing changes, so the caller can only mark the row refused.
    EvidenceFileRow orphan = *row(addOwn());
    // Changes only the copy in memory; the stored row keeps its real entry. The throw below
    // therefore shows that giveUp looks up the entry through the row it is handed.
    orphan.entryUuid = "no-such-entry";
    EXPECT_THROW(resultOf(store.giveUp(orphan, "missing", "", "2024-05-04")), EntryShapeError);
    EXPECT_EQ(row(orphan.uuid)->refused, std::nullopt);
    EXPECT_FALSE(row(orphan.uuid)->removed);
    EXPECT_TRUE(hasFile(orphan.uuid));
    // The one entry is from the first half of the test; the refused removal added none.
    EXPECT_EQ(entriesOfKind("evidence.remove").size(), 1u);
}

// Committing a removal and deleting a file are separate steps: the entry is written even for a
// uuid with no row, but a uuid that is unusable must never be turned into a path to delete.
TEST_F(EvidenceStoreTest, RemovingAnUnusableUuidCommitsItsEntryAndTouchesNoFile)
{
    // A file where a path built from the uuid would point, outside the directory.
    const std::filesystem::path outside = store.directory().parent_path() / "escape.kev";
    writeFile(outside, "not evidence");
    EXPECT_NO_THROW(resultOf(store.remove("../escape", "5", "2024-05-04")));
    EXPECT_TRUE(std::filesystem::exists(outside));
    ASSERT_EQ(entriesOfKind("evidence.remove").size(), 1u);
    EXPECT_EQ(entriesOfKind("evidence.remove").front().json->at("payload").at("evidence_uuid"), "../escape");
}

// Opening a FIFO for reading normally blocks until a writer comes, so the read must not only fail
// but fail without hanging.
TEST_F(EvidenceStoreTest, ReadRefusesWhatIsNotAPlainFileWithoutWaitingOnIt)
{
    struct Case
    {
        const char *name;
        // Puts something else where the file was; may give a FIFO to watch.
        std::function<std::unique_ptr<test::FifoInPlace>(const std::filesystem::path &file)> replace;
    };
    const Case cases[] = {
        { "a FIFO", [](const std::filesystem::path &file) { return std::make_unique<test::FifoInPlace>(file); } },
        { "a link to the file moved elsewhere",
          [](const std::filesystem::path &file) {
              // One level above the store's directory. The link's target keeps its good content,
              // so a read that followed the link would succeed and the test would notice.
              const std::filesystem::path elsewhere = file.parent_path().parent_path() / file.filename();
              std::filesystem::rename(file, elsewhere);
              std::filesystem::create_symlink(elsewhere, file);
              return std::unique_ptr<test::FifoInPlace>();
          } },
        { "a directory",
          [](const std::filesystem::path &file) {
              std::filesystem::remove(file);
              std::filesystem::create_directory(file);
              return std::unique_ptr<test::FifoInPlace>();
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string uuid = addOwn();
        // Held until the end of the case, because the FIFO is asked after the read whether it had
        // to be released.
        const std::unique_ptr<test::FifoInPlace> fifo = c.replace(fileOf(uuid));
        // The error type sets these apart from a missing file, which gives an empty result, and
        // from damaged content, which throws EvidenceCorrupt.
        EXPECT_THROW(resultOf(store.read(uuid)), std::filesystem::filesystem_error);
        if (fifo) {
            EXPECT_FALSE(fifo->released()) << "the read waited for a writer";
        }
    }
}

TEST_F(EvidenceStoreTest, ReadGivesNothingForNoFileAndRefusesDamagedForeignOrUnusable)
{
    EXPECT_EQ(resultOf(store.read(uuidNumber(77))), std::nullopt);

    const std::string first = addOwn(photo("first"));
    const std::string second = addOwn(photo("second"));
    // The copy is an undamaged sealed file, but it was sealed for another uuid, so an intact seal
    // alone is not enough for a read.
    std::filesystem::copy_file(fileOf(first), fileOf(second), std::filesystem::copy_options::overwrite_existing);
    EXPECT_THROW(resultOf(store.read(second)), EvidenceCorrupt);

    // Opening for both reading and writing keeps the content, so only the byte at offset 20, past
    // the four-byte marker, is overwritten.
    std::fstream damaged(fileOf(first), std::ios::in | std::ios::out | std::ios::binary);
    damaged.seekp(20);
    damaged.put('\x5a');
    damaged.close();
    EXPECT_THROW(resultOf(store.read(first)), EvidenceCorrupt);

    // "short" passes as a uuid, so the read gets as far as the file and finds a marker with
    // nothing behind it.
    writeFile(fileOf("short"), "KEV1");
    EXPECT_THROW(resultOf(store.read("short")), EvidenceCorrupt);

    // Refused for being empty, for characters outside the accepted set or for length: 65 is one
    // more than the 64 accepted below.
    for (const std::string &uuid : std::vector<std::string> { "", "../evidence/x", "a b", std::string(65, 'a'), "ü" }) {
        SCOPED_TRACE(uuid);
        try {
            resultOf(store.read(uuid));
            ADD_FAILURE() << "read";
        } catch (const ArgumentError &error) {
            EXPECT_EQ(error.what(), "not a usable evidence uuid: " + uuid);
        }
    }
    EXPECT_TRUE(EvidenceStore::usable(std::string(64, 'a')));
    EXPECT_TRUE(EvidenceStore::usable("AZaz09-"));
}

TEST_F(EvidenceStoreTest, CountsOwnRowsNotYetSentByWhetherTheyCarryARefusal)
{
    // Rows go straight into the table, without file or entry, because counting depends on their
    // columns alone.
    const auto put = [&](std::string uuid, std::string origin, std::optional<std::int64_t> uploadedAt, bool removed,
                         std::optional<std::string> refused) {
        EvidenceFileRow r = test::evidenceRow(std::move(uuid), std::move(origin), uploadedAt, removed);
        r.refused = std::move(refused);
        insertRow(db->connection(), r);
    };
    EXPECT_EQ(store.counts(), (EvidenceCounts { 0, 0 }));
    put("waiting-1", "own", std::nullopt, false, std::nullopt);
    put("waiting-2", "own", std::nullopt, false, std::nullopt);
    put("refused", "own", std::nullopt, false, "check");
    put("uploaded", "own", 1, false, std::nullopt);
    put("removed", "own", std::nullopt, true, "missing");
    put("server", "server", std::nullopt, false, std::nullopt);
    // The first number is the two waiting rows, the second the one marked "check". The removed row
    // also carries a refusal but is not counted, nor are the uploaded row and the server's.
    EXPECT_EQ(store.counts(), (EvidenceCounts { 2, 1 }));
}

TEST_F(EvidenceStoreTest, PendingUploadsAreAcknowledgedOwnRowsPhotosFirstOldestFirst)
{
    // Entries to point rows at; every one of them acknowledged but the last.
    std::vector<std::string> entryIds;
    // Ten entries for the ten calls of put below, one each.
    for (int i = 0; i < 10; ++i) {
        const Json entry = resultOf(log.append({ .kind = "task.done",
                                                 .day = "2024-05-01",
                                                 .payload = { { "book", "deck" }, { "task_no", "1.1" } },
                                                 .bookVersion = "5" }));
        entryIds.push_back(entry.at("uuid").get<std::string>());
    }
    // Has to run before the next append, which must stay unacknowledged.
    ackEverything();
    const Json unacked = resultOf(log.append({ .kind = "task.done",
                                               .day = "2024-05-01",
                                               .payload = { { "book", "deck" }, { "task_no", "1.1" } },
                                               .bookVersion = "5" }));

    int next = 0;
    const auto put = [&](std::string uuid, std::string kind, std::int64_t createdAt,
                         const std::function<void(EvidenceFileRow &)> &change = {}) {
        EvidenceFileRow r = test::evidenceRow(std::move(uuid), "own", std::nullopt, false);
        r.kind = std::move(kind);
        r.createdAt = createdAt;
        // Using at() makes an eleventh call throw instead of reading past the list.
        r.entryUuid = entryIds.at(std::size_t(next++));
        // Runs last, so a case can override the acknowledged entry that the row was just given.
        if (change)
            change(r);
        insertRow(db->connection(), r);
    };
    put("video-old", "video", 100);
    put("photo-new", "photo", 300);
    put("photo-old", "photo", 200);
    put("video-new", "video", 400);
    // This row and the five after it are photos created at time 1, older than the expected ones.
    // If a filter let one through, it would come out at the head of the list.
    put("unacknowledged", "photo", 1, [&](EvidenceFileRow &r) { r.entryUuid = unacked.at("uuid").get<std::string>(); });
    put("entry-missing", "photo", 1, [](EvidenceFileRow &r) { r.entryUuid = "no-such-entry"; });
    put("no-entry", "photo", 1, [](EvidenceFileRow &r) { r.entryUuid.reset(); });
    put("refused", "photo", 1, [](EvidenceFileRow &r) { r.refused = "check"; });
    put("removed", "photo", 1, [](EvidenceFileRow &r) { r.removed = true; });
    put("uploaded", "photo", 1, [](EvidenceFileRow &r) { r.uploadedAt = 5; });
    insertRow(db->connection(), test::evidenceRow("server", "server", std::nullopt, false));

    std::vector<std::string> order;
    for (const EvidenceFileRow &r : store.pendingUploads())
        order.push_back(r.uuid);
    // Kind outranks age: the photos of 200 and 300 come before the video of 100, though that is
    // the oldest row expected. The insertion order differs too, so it cannot pass for sorting.
    EXPECT_EQ(order, (std::vector<std::string> { "photo-old", "photo-new", "video-old", "video-new" }));
}

TEST_F(EvidenceStoreTest, MarkUploadedAndMarkRefusedSetTheirColumnOnly)
{
    const std::string uuid = addOwn();
    EvidenceFileRow expected = *row(uuid);
    // Moves the clock on so that uploadedAt cannot be mistaken for createdAt.
    now += 60;
    resultOf(store.markUploaded(uuid));
    expected.uploadedAt = now;
    EXPECT_EQ(row(uuid), expected);
    resultOf(store.markRefused(uuid, "too_big"));
    expected.refused = "too_big";
    // The upload time set before must survive the refusal, since expected still carries it.
    EXPECT_EQ(row(uuid), expected);
    EXPECT_TRUE(hasFile(uuid));
}

} // namespace
} // namespace kelvora
