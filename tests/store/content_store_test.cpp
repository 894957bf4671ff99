/*
 * Runs ContentStore against a real database file. An answer goes in through save and comes back
 * through head, read and missing; pictures go in through savePicture and come back through picture
 * until prune drops them. To separate what the store did from what it reports, the tests also read
 * the table rows themselves and plant rows the store would refuse. The second half turns on the
 * disk reserve, a file that content writes ensure before they start and that is given up when the
 * disk is full, after which those writes are refused. Store calls that write return tasks, and
 * resultOf runs each to its end or rethrows its error.
 */
#include "store/content_store.h"

#include "db/app_database.h"
#include "store/gzip.h"
#include "db/rows.h"
#include "db/sqlite.h"
#include "support/fixtures.h"
#include "support/held_pool.h"
#include "support/task_result.h"
#include "support/test_app_database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::resultOf;

// The digests the fixture lists, of the bytes "shared-1b", "shared-2" and "ship-1".
const std::string shared1 = "479dcdc12873e0da7122c317d5fbd5a20ada2ef56e8284d12da1cae9147fb051";
// An outdated digest for picture (shared, 1). Tests plant it in a stored row, where it must differ
// from shared1, the digest the content lists for the same picture.
const std::string shared1Old = "f3a3cc0537c431d5f6a1acfe88fa741faa555e75b7f7f85c6d5d5477e1302fad";
const std::string shared2 = "7109edc571b4685fe50097e7db223253270cc76ea02fb3e09aaf8673f766bf03";
const std::string ship1 = "8ed87faf0f2d0f171748531c764ae61d21aa477d60ff4c974085a72083c61666";

// Passes the length explicitly, so a NUL inside the text would be kept rather than end the copy.
QByteArray bytes(std::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

// A content answer with a material nested 200,000 lists deep: a 400 KB body.
QByteArray deepAnswer()
{
    // The brackets balance and the five objects around them are closed, so the body is valid JSON
    // and nothing but its depth gives a reader cause to refuse it.
    constexpr int depth = 200000;
    return QByteArray(R"({"version":"v","books":{"deck":{"tasks":{"1.1":{"shared":)") + QByteArray(depth, '[')
        + QByteArray(depth, ']') + "}}}}}";
}

QByteArray sample()
{
    return bytes(test::fixtureText("content_sample.json"));
}

// toHex writes lower-case digits, the form savePicture demands: the same digest in upper case is
// refused.
std::string digestOf(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString();
}

// A live test that answers yes `times` times, then no.
ContentStore::Live yesTimes(int times)
{
    // The count sits behind a shared pointer because Live may be copied, and the copies must draw
    // on one count. With times = 1 the first call sees 1 and says yes, the second sees 0 and says
    // no, and later calls see negative numbers and go on saying no.
    auto left = std::make_shared<int>(times);
    return [left] { return (*left)-- > 0; };
}

class ContentStoreTest : public testing::Test
{
protected:
    // Gives nothing when no content was ever saved. Tests that call value() on the result rely on
    // an earlier save, and would fail with an exception without one.
    std::optional<ContentRow> row()
    {
        sql::Statement statement = db->connection().prepare(R"(SELECT * FROM "content";)");
        if (!statement.step())
            return std::nullopt;
        return ContentRow::read(statement);
    }

    std::vector<ContentPictureRow> pictureRows()
    {
        // The order is fixed so that a test can compare the whole list with a literal: "shared"
        // sorts before "ship", then ids ascend.
        sql::Statement statement
            = db->connection().prepare(R"(SELECT * FROM "content_pictures" ORDER BY "kind", "id";)");
        std::vector<ContentPictureRow> rows;
        while (statement.step())
            rows.push_back(ContentPictureRow::read(statement));
        return rows;
    }

    // Writes the row directly, without savePicture's digest check and without touching the
    // reserve. This is how a test gets a picture whose bytes do not match its digest, such as the
    // default "x".
    void putPicture(const std::string &kind, std::int64_t id, const std::string &sha256, const QByteArray &data = "x")
    {
        upsertRow(db->connection(), ContentPictureRow { kind, id, sha256, data });
    }

    // What _pack made of the answer's pictures, as stored.
    std::string storedPictures(const std::string &answer)
    {
        // Saving replaces the row of the call before, so a test can run many answers through one
        // store and read back the list of the latest.
        resultOf(store.save(bytes(answer), {}));
        return row().value().pictures;
    }

    QString reserveFile() { return db->reserve().file(); }

    // The file must be exactly size() bytes long to count as whole. Making it beforehand also
    // means that a later write finds the reserve ready and has no need to create it.
    void makeReserveWhole()
    {
        QFile file(reserveFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(QByteArray(qsizetype(db->reserve().size()), '\0')), db->reserve().size());
    }

    // From here on the database file cannot grow.
    void capFileSize()
    {
        // The limit is set to the present page count: a file of 30 pages may keep 30 but not get a
        // 31st. Space already free inside the file stays usable, so a test must write more than
        // could fit there. The limit belongs to this connection and is not stored in the file.
        sql::Statement pages = db->connection().prepare("PRAGMA page_count;");
        pages.step();
        db->connection().exec("PRAGMA max_page_count = " + std::to_string(pages.int64(0)) + ";");
    }

    // Declared before store, which is built from *db: members are destroyed in reverse order, so
    // the store goes while its database still exists.
    test::TestAppDatabase db;
    ContentStore store { *db };
};

TEST_F(ContentStoreTest, SaveKeepsTheAnswerExactlyAsReceivedInGzip)
{
    // Leading tab, uneven spaces, 2.50, an escaped letter and a closing CRLF would all change if
    // the answer were parsed and written out again, so equal bytes prove that the received text
    // itself was stored.
    const std::string answer = "\t{ \"version\" :\"c-7\",\n  \"books\": {\"deck\": {\"tasks\": {\"1.1\": "
                               "{\"shared\": {\"instructions_et\": \"Õppe\u00a0käik — ⚓ 航海\"}}}}},"
                               "  \"ratio\": 2.50, \"escaped\": \"\\u00d5\" }\r\n";
    // The devices are given as b, a and expected back as a, b: the acked text has sorted keys, so
    // equal maps give equal text.
    resultOf(store.save(bytes(answer), { { "device-b", 3 }, { "device-a", 7 } }));

    const ContentRow stored = row().value();
    EXPECT_EQ(stored.id, 1);
    EXPECT_EQ(stored.version, "c-7");
    ASSERT_GE(stored.jsonGz.size(), 10);
    // 1f 8b opens a gzip stream and 08 names deflate as its method. This tells gzip from a bare
    // zlib stream, which would hold the same data under another header.
    EXPECT_EQ(stored.jsonGz.left(3), QByteArray("\x1f\x8b\x08"));
    EXPECT_EQ(gunzip(stored.jsonGz), bytes(answer));
    EXPECT_EQ(stored.pictures, "[]");
    EXPECT_EQ(stored.acked, R"({"device-a":7,"device-b":3})");

    const AckedSeqs acked { { "device-a", 7 }, { "device-b", 3 } };
    EXPECT_EQ(store.head(), (ContentHead { "c-7", acked }));
    const std::optional<StoredContent> read = resultOf(store.read());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->version, "c-7");
    EXPECT_EQ(read->acked, acked);
    EXPECT_EQ(read->json, Json::parse(answer));
    EXPECT_TRUE(read->json["ratio"].is_number_float());

    // A second save overwrites the single row. Its empty map also replaces the acknowledged
    // numbers of c-7 instead of being merged with them.
    resultOf(store.save(bytes(R"({"version":"c-8","books":{}})"), {}));
    EXPECT_EQ(test::rowCount(*db, "content"), 1);
    EXPECT_EQ(store.head(), (ContentHead { "c-8", {} }));
}

TEST_F(ContentStoreTest, NoContentReadsAsNothing)
{
    EXPECT_EQ(store.head(), std::nullopt);
    EXPECT_EQ(resultOf(store.read()), std::nullopt);
    EXPECT_TRUE(store.missing().empty());
}

TEST_F(ContentStoreTest, ADamagedRowFailsToReadWithItsDecodersError)
{
    // Goes around save, which would refuse these texts, so that read meets damage already in the
    // table.
    const auto storeRow = [&](const QByteArray &jsonGz) {
        upsertRow(db->connection(), ContentRow { singleRowId, "v", jsonGz, "[]", "{}" });
    };
    storeRow("not gzip at all");
    EXPECT_THROW(resultOf(store.read()), GzipError);
    // Cuts off the last four bytes, which are the length field of the gzip trailer. The compressed
    // data is still whole, so the stream must be refused for its incomplete end alone.
    storeRow(gzip(R"({"version":"v","books":{}})").chopped(4));
    EXPECT_THROW(resultOf(store.read()), GzipError);
    // These are intact gzip, so the error has to come from the step after it: cut-off JSON, a list
    // at the top, a number too large for a double, and extreme nesting.
    for (const QByteArray &text : { QByteArray("{\"version\":"), QByteArray("[1, 2]"),
                                    QByteArray(R"({"version":"v","books":{},"big":1e400})"), deepAnswer() }) {
        SCOPED_TRACE(text.left(60).toStdString());
        storeRow(gzip(text));
        EXPECT_THROW(resultOf(store.read()), ContentFormatError);
    }
}

TEST_F(ContentStoreTest, AnAnswerOfTheWrongShapeIsNotAContentAnswerAndChangesNothing)
{
    resultOf(store.save(sample(), { { "device-a", 1 } }));
    const ContentRow before = row().value();

    // Each answer is valid JSON with one thing wrong in its shape. One bad book is enough to
    // refuse the whole answer: in the "engine" case "deck" is fine, but "engine" has no tasks.
    for (const char *answer : {
             R"({"version":"","books":{}})",
             R"({"version":3,"books":{}})",
             R"({"books":{}})",
             R"({"version":"v"})",
             R"({"version":"v","books":null})",
             R"({"version":"v","books":[{"tasks":{}}]})",
             R"({"version":"v","books":{"deck":{"tasks":{}},"engine":{}}})",
             R"({"version":"v","books":{"deck":{"tasks":[]}}})",
             R"({"version":"v","books":{"deck":"a text"}})",
             R"([{"version":"v","books":{}}])",
         }) {
        SCOPED_TRACE(answer);
        try {
            resultOf(store.save(bytes(answer), {}));
            // Reached only if save did not throw. The try block is used in place of EXPECT_THROW
            // because the message is checked as well as the type.
            ADD_FAILURE() << "saved";
        } catch (const ContentFormatError &error) {
            EXPECT_STREQ(error.what(), "not a content answer");
        }
    }
    // These fail before the shape can be judged: empty text, cut-off JSON, a byte that is not
    // UTF-8, a number beyond a double, and extreme nesting. Only the error type is checked here,
    // not the message.
    for (const QByteArray &answer : { QByteArray(""), QByteArray("{\"version\":\"v\","),
                                      QByteArray("{\"version\":\"v\xff\",\"books\":{}}"),
                                      QByteArray(R"({"version":"v","books":{},"big":1e400})"), deepAnswer() }) {
        SCOPED_TRACE(answer.left(60).toStdString());
        EXPECT_THROW(resultOf(store.save(answer, {})), ContentFormatError);
    }
    EXPECT_EQ(row(), before);
}

TEST_F(ContentStoreTest, AVersionThatCannotGoBackIntoAHeaderIsRefused)
{
    resultOf(store.save(sample(), {}));
    const ContentRow before = row().value();
    // The raw strings hold JSON escapes, not real control characters, so the answer is valid JSON
    // and the line break or NUL appears when the version is decoded. A check on the received bytes
    // would miss it.
    for (const char *version : { R"(v1\r\nX-Evil: 1)", R"(v1\n)", R"(\rv1)", R"(v\u00001)" }) {
        SCOPED_TRACE(version);
        const std::string answer = std::string(R"({"version":")") + version + R"(","books":{}})";
        try {
            resultOf(store.save(bytes(answer), {}));
            ADD_FAILURE() << "saved";
        } catch (const ContentFormatError &error) {
            EXPECT_STREQ(error.what(), "the content version holds a line break or NUL");
        }
    }
    EXPECT_EQ(row(), before);
    // A tab is let through: the rule covers line breaks and NUL, not control characters in
    // general.
    resultOf(store.save(bytes(R"({"version":"v1\tX","books":{}})"), {}));
    EXPECT_EQ(store.head()->version, "v1\tX");
}

TEST_F(ContentStoreTest, ThePictureListNamesEachKindAndIdOnceInFirstOrderWithTheLastDigest)
{
    // The fixture lists (shared, 1) twice, an id that is a text, a stray text, tasks that are a
    // list or whose "shared" is a text, and a book without pictures.
    EXPECT_EQ(storedPictures(test::fixtureText("content_sample.json")),
              R"([["shared",1,")" + shared1 + R"("],["shared",2,")" + shared2 + R"("],["ship",1,")" + ship1 + R"("]])");

    // The task is placed under number "1" of the book "deck"; pictures is the exact text expected
    // in the row.
    struct Case
    {
        const char *name;
        const char *task;
        const char *pictures;
    };
    // In the repeated-id case the list runs 1 a, 2 b, 1 c. The third item finds id 1 already in
    // first place and changes its digest there, giving 1 c, 2 b. Items with a wrong type are
    // skipped without failing the save, and 3.0 counts as a wrong type because it is read as a
    // floating-point number.
    const std::vector<Case> cases = {
        { "shared before ship, whatever the task's key order",
          R"({"ship":{"pictures":[{"id":5,"sha256":"b"}]},"shared":{"pictures":[{"id":5,"sha256":"a"}]}})",
          R"([["shared",5,"a"],["ship",5,"b"]])" },
        { "a repeated id keeps its place and takes the last digest",
          R"({"shared":{"pictures":[{"id":1,"sha256":"a"},{"id":2,"sha256":"b"},{"id":1,"sha256":"c"}]}})",
          R"([["shared",1,"c"],["shared",2,"b"]])" },
        { "ids that are not whole numbers and digests that are not texts",
          R"({"shared":{"pictures":[{"id":"3","sha256":"a"},{"id":3.0,"sha256":"b"},{"id":4,"sha256":4},)"
          R"({"sha256":"c"},{"id":null,"sha256":"d"},{"id":6,"sha256":"e"}]}})",
          R"([["shared",6,"e"]])" },
        { "pictures that are not a list", R"({"shared":{"pictures":{"id":1,"sha256":"a"}},"ship":{"pictures":"a"}})",
          "[]" },
        { "a task that is a list", R"([{"shared":{"pictures":[{"id":1,"sha256":"a"}]}}])", "[]" },
        { "materials that are texts", R"({"shared":"a text","ship":["a list"]})", "[]" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(storedPictures(std::string(R"({"version":"v","books":{"deck":{"tasks":{"1":)") + c.task + "}}}}"),
                  c.pictures);
    }
    EXPECT_EQ(storedPictures(R"({"version":"v","books":{}})"), "[]");
}

TEST_F(ContentStoreTest, MissingPicturesAreTheListedOnesNotStoredWithTheListedDigest)
{
    resultOf(store.save(sample(), {}));
    EXPECT_EQ(
        store.missing(),
        (std::vector<ContentPicture> { { "shared", 1, shared1 }, { "shared", 2, shared2 }, { "ship", 1, ship1 } }));

    // Storing (shared, 2) with the listed digest takes it off the missing list.
    ASSERT_TRUE(resultOf(store.savePicture({ "shared", 2, shared2 }, "shared-2")));
    // A row for (shared, 1) exists now, but under the old digest, so the picture still counts as
    // missing and a lookup with the new digest finds nothing.
    putPicture("shared", 1, shared1Old, "shared-1");
    EXPECT_EQ(store.missing(), (std::vector<ContentPicture> { { "shared", 1, shared1 }, { "ship", 1, ship1 } }));
    EXPECT_EQ(store.picture("shared", 1, shared1), std::nullopt);
    EXPECT_EQ(store.picture("shared", 2, shared2), QByteArray("shared-2"));
    // The digest is one the store holds, but under (shared, 2): a lookup must match kind, id and
    // digest together.
    EXPECT_EQ(store.picture("ship", 2, shared2), std::nullopt);

    // Replaces the outdated row of the same kind and id, so the picture leaves the missing list
    // and the new bytes are served.
    ASSERT_TRUE(resultOf(store.savePicture({ "shared", 1, shared1 }, "shared-1b")));
    EXPECT_EQ(store.missing(), (std::vector<ContentPicture> { { "ship", 1, ship1 } }));
    EXPECT_EQ(store.picture("shared", 1, shared1), QByteArray("shared-1b"));
}

TEST_F(ContentStoreTest, APictureIsStoredOnlyWithExactlyItsDigest)
{
    const QByteArray data = "shared-2";
    std::string upper = shared2;
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    // Near misses of the right digest: wrong case, another picture's digest, empty, one digit
    // short, and a trailing space. The comparison is exact, with no trimming or case folding.
    for (const std::string &digest : { upper, ship1, std::string(), shared2.substr(0, 63), shared2 + " " }) {
        SCOPED_TRACE(digest);
        EXPECT_FALSE(resultOf(store.savePicture({ "shared", 2, digest }, data)));
    }
    EXPECT_TRUE(pictureRows().empty());
    // The digest is checked before the reserve is ensured, so a refused picture leaves no file
    // behind.
    EXPECT_FALSE(QFileInfo::exists(reserveFile()));

    EXPECT_TRUE(resultOf(store.savePicture({ "shared", 2, shared2 }, data)));
    EXPECT_EQ(pictureRows(), (std::vector<ContentPictureRow> { { "shared", 2, shared2, data } }));
    // The write made the reserve first.
    EXPECT_TRUE(db->reserve().whole());
}

TEST_F(ContentStoreTest, ASpentReserveRefusesEveryWriteButAWrongDigestIsRefusedFirst)
{
    resultOf(store.save(sample(), {}));
    const ContentRow before = row().value();
    db->reserve().spend();

    // Returns false where the next line throws. The digest is judged first, so a caller learns
    // that the bytes are wrong even when nothing could be stored anyway.
    EXPECT_FALSE(resultOf(store.savePicture({ "shared", 2, ship1 }, "shared-2")));
    EXPECT_THROW(resultOf(store.savePicture({ "shared", 2, shared2 }, "shared-2")), ContentStorageFull);
    EXPECT_THROW(resultOf(store.save(sample(), {})), ContentStorageFull);
    // Uses the stored version, so the confirm would have changed the row; otherwise an unchanged
    // row would prove nothing.
    EXPECT_THROW(resultOf(store.confirm(before.version, { { "device-a", 9 } })), ContentStorageFull);
    EXPECT_THROW(resultOf(store.prune()), ContentStorageFull);
    EXPECT_EQ(row(), before);
    EXPECT_TRUE(pictureRows().empty());
    EXPECT_STREQ(ContentStorageFull().what(), "ContentStorageFull");
}

TEST_F(ContentStoreTest, AReserveThatCannotBeMadeRefusesTheWriteOfALiveCaller)
{
    // A directory with something in it now stands at the reserve's path, so a plain file cannot be
    // put there. The store must treat this like a full disk: the reserve counts as spent and the
    // picture is not written.
    ASSERT_TRUE(QDir().mkpath(reserveFile() + QStringLiteral("/occupied")));
    EXPECT_THROW(resultOf(store.savePicture({ "shared", 2, shared2 }, "shared-2")), ContentStorageFull);
    EXPECT_TRUE(db->reserve().spent());
    EXPECT_TRUE(pictureRows().empty());
}

TEST_F(ContentStoreTest, AFullDiskGivesUpTheReserveOnceAndKeepsTheOldContent)
{
    resultOf(store.save(bytes(R"({"version":"c-1","books":{}})"), {}));
    const ContentRow before = row().value();
    int told = 0;
    db->reserve().setOnSpent([&] { ++told; });
    // The reserve is whole before the limit is set, so the save gets past its ensure step and
    // fails inside the database write.
    makeReserveWhole();
    capFileSize();

    // Digits of a random-looking sequence barely compress, so the row needs new pages.
    std::string filler;
    // Unsigned arithmetic wraps around by definition, so the digits are the same on every run and
    // platform.
    for (unsigned value = 1; filler.size() < 200'000; value = value * 1103515245u + 12345u)
        filler += std::to_string(value);
    const std::string big = R"({"version":"c-2","books":{},"filler":")" + filler + R"("})";
    EXPECT_THROW(resultOf(store.save(bytes(big), {})), ContentStorageFull);
    EXPECT_TRUE(db->reserve().spent());
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(QFileInfo::exists(reserveFile()));
    EXPECT_EQ(row(), before);

    // The reserve is already spent, so this call is refused at the start and the callback is not
    // told a second time.
    EXPECT_THROW(resultOf(store.savePicture({ "shared", 2, shared2 }, "shared-2")), ContentStorageFull);
    EXPECT_EQ(told, 1);
}

// keep gives up the reserve on a full disk and runs the body again in the room that freed:
// that room is for the entry log, so a content write refuses its retry.
TEST_F(ContentStoreTest, TheRetryAfterAFullDiskIsRefused)
{
    resultOf(store.save(bytes(R"({"version":"c-1","books":{}})"), { { "device-a", 1 } }));
    // An unlisted picture, which prune would delete if it ran. Finding it still there at the end
    // shows that prune was refused.
    putPicture("shared", 9, "unlisted", QByteArray(200'000, 'p'));
    const ContentRow before = row().value();
    // About 400 KB of acked text once written out, far more than the capped file can take in.
    AckedSeqs many;
    for (int device = 0; device < 20'000; ++device)
        many.emplace("device-" + std::to_string(device), device);
    int told = 0;
    // Lifts the limit at the moment the reserve is given up, so a second run of the body would
    // succeed. The exception and the unchanged row can then come only from the refusal of that
    // run.
    db->reserve().setOnSpent([&] {
        ++told;
        db->connection().exec("PRAGMA max_page_count = 1000000;");
    });
    makeReserveWhole();
    capFileSize();

    EXPECT_THROW(resultOf(store.confirm("c-1", many)), ContentStorageFull);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(row(), before);
    // Spent now: every later content write is refused before it starts.
    EXPECT_THROW(resultOf(store.prune()), ContentStorageFull);
    EXPECT_EQ(pictureRows().size(), 1u);
}

TEST_F(ContentStoreTest, AWriteThatIsNoLongerLiveWritesNothing)
{
    resultOf(store.save(sample(), { { "device-a", 1 } }));
    const ContentRow before = row().value();
    makeReserveWhole();

    // Stops before the write, while the reserve is ensured, and inside the transaction.
    for (int times = 0; times <= 2; ++times) {
        SCOPED_TRACE(times);
        // Every call gets a fresh yesTimes because asking uses it up. With times = 2 the first two
        // questions pass and the third, inside the transaction, stops the write and rolls it back.
        EXPECT_FALSE(resultOf(store.savePicture({ "shared", 2, shared2 }, "shared-2", yesTimes(times))));
        resultOf(store.save(bytes(R"({"version":"c-new","books":{}})"), { { "device-a", 5 } }, yesTimes(times)));
        if (times < 2) // confirm needs no reserve and asks only twice
            resultOf(store.confirm(before.version, { { "device-a", 5 } }, yesTimes(times)));
        EXPECT_EQ(row(), before);
        EXPECT_TRUE(pictureRows().empty());
        // The reserve was whole before the call: it is not the call's to give back.
        EXPECT_TRUE(db->reserve().whole());
    }
}

TEST_F(ContentStoreTest, AStoppedWriteGivesBackTheReserveItsEnsureMadeUnlessALiveWriteWaitedForIt)
{
    for (const bool liveWriteJoins : { false, true }) {
        SCOPED_TRACE(liveWriteJoins ? "a live write waits too" : "alone");
        // While the pool is held the call cannot finish, which the isReady check below confirms.
        // That gives the test a moment to change live in the middle of the write.
        test::HeldPool pool;
        bool live = true;
        // The test captures live by reference, so the flip to false below is seen by a call that
        // has already begun.
        auto stopped = store.savePicture({ "shared", 2, shared2 }, "shared-2", [&] { return live; });
        std::optional<QCoro::Task<bool>> joined;
        // The second write has no live test and so stays wanted. It waits for the same ensure, and
        // the reserve must then outlast the stopped call.
        if (liveWriteJoins)
            joined = store.savePicture({ "ship", 1, ship1 }, "ship-1");
        ASSERT_FALSE(stopped.isReady());
        live = false;
        pool.release();

        EXPECT_FALSE(resultOf(std::move(stopped)));
        if (joined) {
            EXPECT_TRUE(resultOf(std::move(*joined)));
        }
        EXPECT_EQ(store.picture("shared", 2, shared2), std::nullopt);
        EXPECT_EQ(store.picture("ship", 1, ship1).has_value(), liveWriteJoins);
        // Alone, the stopped write removes the reserve its own ensure made. With a second writer
        // the reserve stays, since that write went ahead relying on it.
        EXPECT_EQ(db->reserve().whole(), liveWriteJoins);
        EXPECT_FALSE(QFileInfo::exists(reserveFile() + QStringLiteral(".tmp")));
        EXPECT_FALSE(db->reserve().spent());
        // The next round must again start without a reserve, or its ensure would have nothing to
        // make.
        db->reserve().deleteFile();
    }
}

TEST_F(ContentStoreTest, ConfirmReplacesTheAckedMapOfThatVersionOnly)
{
    resultOf(store.save(sample(), { { "device-a", 1 } }));
    const ContentRow before = row().value();
    // Removes the reserve made by the save above, so that the last check can show that confirm
    // does not make a new one.
    db->reserve().deleteFile();

    // The stored content has another version, so a late confirm for this one must change nothing.
    resultOf(store.confirm("c-2024-05-01", { { "device-a", 9 } }));
    EXPECT_EQ(row(), before);

    resultOf(store.confirm("c-2024-06-01", { { "device-a", 4 }, { "device-b", 2 } }));
    // Starts from the old row and changes one field, so the comparison also proves that confirm
    // leaves the content and its picture list alone.
    ContentRow expected = before;
    expected.acked = R"({"device-a":4,"device-b":2})";
    EXPECT_EQ(row(), expected);
    // A confirm brings no new data: it needs no reserve file.
    EXPECT_FALSE(QFileInfo::exists(reserveFile()));
}

TEST_F(ContentStoreTest, PruneDeletesThePicturesTheContentDoesNotList)
{
    // No content is stored yet, so no picture is listed and prune removes all four.
    putPicture("shared", 1, shared1Old);
    putPicture("shared", 3, "c");
    putPicture("ship", 1, ship1);
    putPicture("ship", 2, "d");
    resultOf(store.prune());
    EXPECT_TRUE(pictureRows().empty());

    resultOf(store.save(sample(), {}));
    putPicture("shared", 1, shared1Old);
    putPicture("shared", 3, "c");
    putPicture("ship", 1, ship1);
    putPicture("ship", 2, "d");
    resultOf(store.prune());
    // (shared, 1) stays although its digest is outdated: prune goes by kind and id, not by digest.
    // (shared, 3) and (ship, 2) are not listed and go.
    EXPECT_EQ(pictureRows(),
              (std::vector<ContentPictureRow> { { "shared", 1, shared1Old, "x" }, { "ship", 1, ship1, "x" } }));
}

TEST_F(ContentStoreTest, AckedSeqsAreTheHighestAcknowledgedSequencesWithoutConflict)
{
    struct Entry
    {
        const char *device;
        std::int64_t seq;
        bool acked;
        bool conflict;
    };
    // For device-a, 4 is not acknowledged and 3 is in conflict, which leaves 2. Device-b has no
    // entry that is both acknowledged and free of conflict, so it is absent from the map rather
    // than present with 0.
    const std::vector<Entry> entries = {
        { "device-a", 1, true, false },  { "device-a", 2, true, false }, { "device-a", 3, true, true },
        { "device-a", 4, false, false }, { "device-b", 1, true, true },  { "device-b", 2, false, false },
        { "device-c", 8, true, false },
    };
    for (const Entry &entry : entries) {
        const std::string uuid = std::string(entry.device) + "-" + std::to_string(entry.seq);
        const std::int64_t id = insertEntryRow(db->connection(), { entry.device, entry.seq, uuid, "k", "{}", "h", 1 });
        // The insert takes no marks, so they are set afterwards on the row it returned.
        db->connection()
            .prepare(R"(UPDATE "entries" SET "acked" = ?, "conflict" = ? WHERE "id" = ?;)")
            .bindAll(entry.acked, entry.conflict, id)
            .run();
    }
    EXPECT_EQ(store.ackedSeqs(), (AckedSeqs { { "device-a", 2 }, { "device-c", 8 } }));
}

TEST_F(ContentStoreTest, PicturesOfAnyBytesRoundTrip)
{
    QByteArray data;
    // 7 is odd, so any 256 steps in a row pass through all 256 byte values, NUL included. A
    // picture cut at a NUL or treated as text would not come back equal.
    for (int i = 0; i < 70'000; ++i)
        data.append(char(i * 7));
    const ContentPicture picture { "ship", 42, digestOf(data) };
    ASSERT_TRUE(resultOf(store.savePicture(picture, data)));
    EXPECT_EQ(store.picture("ship", 42, picture.sha256), data);
}

} // namespace
} // namespace kelvora
