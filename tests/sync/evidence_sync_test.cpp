/*
 * Drives EvidenceSync with an evidence store and a transport against a fake service, and checks
 * which files go up or come down, in what order, and what each answer leaves in the rows and the
 * log. pass() runs one pass to its end and returns its counts, while start(), stop() and idle()
 * drive the loop around such passes. A held PUT freezes a pass in the middle, so that a test can
 * change a row, the server address or the loop's state before the answer arrives.
 */
#include "sync/evidence_sync.h"

#include "api/api_test_fixture.h"
#include "api/evidence_transport.h"
#include "evidence/evidence_store_fixture.h"
#include "protocol/digest.h"
#include "store/evidence_cipher.h"
#include "support/base_package.h"
#include "support/fake_connectivity.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <filesystem>
#include <fstream>
#include <ostream>

namespace kelvora {

// GoogleTest finds this through the namespace of EvidencePass, so it has to stand outside the
// unnamed namespace below. A failed comparison then shows the counts by name.
void PrintTo(const EvidencePass &pass, std::ostream *out)
{
    *out << "{ uploaded " << pass.uploaded << ", refused " << pass.refused << ", waitingWifi " << pass.waitingWifi
         << ", deferred " << pass.deferred << ", downloaded " << pass.downloaded << ", givenUp " << pass.givenUp
         << (pass.interrupted ? ", interrupted }" : " }");
}

namespace {

using test::FakeAnswer;
using test::FakeEvidence;
using test::resultOf;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

class EvidenceSyncTest : public test::EvidenceStoreTest
{
protected:
    EvidenceSyncTest()
    {
        // Keeps a proxy set for the application or the machine from getting between the test and
        // its fake service.
        manager.setProxy(QNetworkProxy::NoProxy);
        fake.signIn("token-1", "device-a");
        sync.onChanged = [this] { ++changes; };
    }

    // Own evidence whose "evidence.add" the server has acknowledged and taken in.
    std::string known(EvidenceInput input = photo())
    {
        // The add is acknowledged first, because unacknowledged evidence is not offered for
        // upload. The service then gets the type, digest and size of the row, against which it
        // holds the upload, but no file: it knows of the evidence and still lacks its bytes.
        const std::string uuid = addOwn(std::move(input));
        ackEverything();
        const EvidenceFileRow own = *row(uuid);
        fake.addEvidence(uuid, { .mime = own.mime, .sha256 = own.sha256, .bytes = own.bytes });
        return uuid;
    }

    EvidencePass pass(bool downloads = true) { return resultOf(sync.runOnce(downloads)); }

    // The uuids in order of arrival since the last clearRequests(). A PUT counts whatever its
    // answer was, so a file that was deferred and sent again is listed twice.
    std::vector<std::string> putsInOrder() const
    {
        std::vector<std::string> uuids;
        for (const test::RecordedRequest &request : fake.requests()) {
            if (request.method == "PUT")
                uuids.push_back(request.route.substr(std::string("/evidence/").size()));
        }
        return uuids;
    }

    std::size_t getsSent() const
    {
        std::size_t gets = 0;
        for (const test::RecordedRequest &request : fake.requests())
            gets += request.method == "GET" && request.route.starts_with("/evidence/");
        return gets;
    }

    // Still to be sent: neither uploaded, refused nor removed. The uuid must have a row, since the
    // result is dereferenced unchecked.
    bool pending(const std::string &uuid)
    {
        const EvidenceFileRow own = *row(uuid);
        return !own.uploadedAt && !own.refused && !own.removed;
    }

    // The stored package lists these server photos under the deck book.
    void listServerPhotos(const std::vector<std::string> &uuids)
    {
        Json listing = Json::array();
        for (const std::string &uuid : uuids) {
            // The bytes are made from the uuid, and the same digest and size go into the package
            // and the service, so a download without a script passes its check.
            const std::string bytes = "server photo " + uuid;
            listing.push_back({ { "uuid", uuid },
                                { "task_key", "1.2" },
                                { "kind", "photo" },
                                { "mime", "image/jpeg" },
                                { "bytes", bytes.size() },
                                { "sha256", sha256Hex(bytes) },
                                { "has_file", true },
                                { "removable", false } });
            fake.addEvidence(uuid,
                             { .mime = "image/jpeg",
                               .sha256 = sha256Hex(bytes),
                               .bytes = std::int64_t(bytes.size()),
                               .removed = false,
                               .file = bytes });
        }
        Json package = test::basePackage();
        package["book_state"]["deck"]["evidence"] = listing;
        // The new list takes the place of the last one: photos of an earlier call that were not
        // downloaded are no longer asked for.
        resultOf(db->savePackage(package.dump(), now));
    }

    test::FakeOfflineApi fake;
    QNetworkAccessManager manager;
    test::TokenSource tokens;
    OfflineApi api { fake.baseUrl(), manager, [this] { return tokens.read(); }, 10s, 10s };
    EvidenceTransport transport { api };
    test::FakeConnectivity connectivity;
    // The date that the sync writes as ship_date into the removals it makes itself.
    QDateTime today { QDate(2024, 5, 3), QTime(10, 0) };
    int unmeteredAsked = 0;
    // Members are built in order and destroyed in reverse, so the transport, the connectivity and
    // the date outlive the sync that uses them. Both callbacks read their values at each call, and
    // a test can change them between passes.
    EvidenceSync sync { store, transport, *db,
                        [this] {
                            // Lets a test tell how often a pass looked at the connection, if at
                            // all.
                            ++unmeteredAsked;
                            return connectionUnmetered(connectivity);
                        },
                        [this] { return today; } };
    int changes = 0;
};

TEST_F(EvidenceSyncTest, UploadsPhotosFirstAndTheServerHoldsThePlainBytes)
{
    // The video is the oldest of the three and still goes last: the kind comes before the age, and
    // of two photos the older goes first.
    const std::string firstVideo = known(video("first video"));
    now += 10;
    const std::string photoA = known(photo("photo a"));
    now += 10;
    const std::string photoB = known(photo("photo b"));
    now += 10;

    const EvidencePass uploading = pass();
    EXPECT_EQ(uploading, (EvidencePass { .uploaded = 3 }));
    EXPECT_EQ(putsInOrder(), (std::vector<std::string> { photoA, photoB, firstVideo }));
    // However many files a pass uploads, it reports the change once.
    EXPECT_EQ(changes, 1);

    const std::map<std::string, QByteArray> original
        = { { firstVideo, "first video" }, { photoA, "photo a" }, { photoB, "photo b" } };
    const EvidenceCipher cipher(db->evidenceKey());
    for (const auto &[uuid, bytes] : original) {
        EXPECT_EQ(row(uuid)->uploadedAt, now);
        const std::optional<FakeEvidence> held = fake.evidence(uuid);
        ASSERT_TRUE(held && held->file);
        // The device keeps only the sealed file and sends what it opens to.
        std::ifstream sealedFile(fileOf(uuid), std::ios::binary);
        const QByteArray sealed
            = QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(sealedFile), {}));
        EXPECT_EQ(sealed.indexOf(bytes), -1);
        EXPECT_EQ(resultOf(cipher.open(sealed, uuid)), QByteArray::fromStdString(*held->file));
        EXPECT_EQ(QByteArray::fromStdString(*held->file), bytes);
    }

    // Uploaded rows must drop out of the list, or each pass would send them again and report a
    // change.
    fake.clearRequests();
    EXPECT_EQ(pass(), EvidencePass {});
    EXPECT_TRUE(putsInOrder().empty());
    EXPECT_EQ(changes, 1);
}

TEST_F(EvidenceSyncTest, OnlyAcknowledgedEvidenceIsOffered)
{
    const std::string sent = known();
    // The server may not know this uuid yet, so the file is held back until its add is
    // acknowledged.
    const std::string unsent = addOwn(photo("not acknowledged yet"));
    EXPECT_EQ(pass().uploaded, 1);
    EXPECT_EQ(putsInOrder(), std::vector<std::string> { sent });
    EXPECT_TRUE(pending(unsent));
}

TEST_F(EvidenceSyncTest, ANetworkErrorOnTheSecondOfThreeLeavesTheRestForTheNextPass)
{
    const std::string first = known(photo("first"));
    now += 1;
    const std::string second = known(photo("second"));
    now += 1;
    const std::string third = known(photo("third"));
    listServerPhotos({ "server-1" });

    fake.hold("PUT", "/evidence/" + first);
    QCoro::Task<EvidencePass> running = sync.runOnce();
    ASSERT_TRUE(fake.awaitHeld());
    // Whatever is sent after the first upload finds nobody listening.
    std::string closed;
    {
        // Starting a service and letting it go again gives an address in the right form at which
        // nothing answers.
        test::FakeOfflineApi gone;
        closed = gone.baseUrl();
    }
    // This touches only later requests: the first PUT is already out and still gets its answer
    // once it is released.
    api.setBaseUrl(closed);
    fake.release();
    const EvidencePass interrupted = resultOf(std::move(running));

    // The file that met the network error counts as neither refused nor deferred; `interrupted`
    // alone tells of it, and its row stays as it was.
    EXPECT_EQ(interrupted, (EvidencePass { .uploaded = 1, .interrupted = true }));
    EXPECT_TRUE(row(first)->uploadedAt);
    EXPECT_TRUE(pending(second));
    EXPECT_TRUE(pending(third));
    EXPECT_EQ(getsSent(), 0u) << "an interrupted pass downloads nothing";

    api.setBaseUrl(fake.baseUrl());
    fake.clearRequests();
    // The pass takes up the two uploads left over and, not being interrupted this time, goes on to
    // the download.
    EXPECT_EQ(pass(), (EvidencePass { .uploaded = 2, .downloaded = 1 }));
    EXPECT_EQ(putsInOrder(), (std::vector<std::string> { second, third }));
}

TEST_F(EvidenceSyncTest, StopDuringAnUploadRecordsNothingAndTheNextPassSendsItAgain)
{
    const std::string uuid = known();
    fake.hold("PUT", "/evidence/" + uuid);
    sync.start();
    ASSERT_TRUE(fake.awaitHeld());
    sync.stop();
    QCoro::Task<void> stopped = sync.idle();
    EXPECT_FALSE(stopped.isReady()) << "idle waits for the stopped loop's request";
    fake.release();
    resultOf(std::move(stopped));

    EXPECT_TRUE(pending(uuid)) << "the answer of a stopped loop is not recorded";
    // The server holds the file although the row still says pending. The next pass therefore sends
    // it a second time, and the answer must be taken as that of an ordinary upload.
    EXPECT_TRUE(fake.evidence(uuid)->file);
    EXPECT_EQ(changes, 0);

    fake.clearRequests();
    const EvidencePass again = pass();
    EXPECT_EQ(again, (EvidencePass { .uploaded = 1 }));
    EXPECT_EQ(putsInOrder(), std::vector<std::string> { uuid });
    EXPECT_TRUE(row(uuid)->uploadedAt);
}

TEST_F(EvidenceSyncTest, TheLoopRunsOneMorePassWhenStartedWhileRunning)
{
    const std::string first = known(photo("first"));
    fake.hold("PUT", "/evidence/" + first);
    sync.start();
    ASSERT_TRUE(fake.awaitHeld());
    // Added after the running pass made its list of uploads, so this row needs the further pass
    // that the starts below ask for.
    const std::string second = known(photo("second"));
    sync.start();
    sync.start();
    fake.release();
    resultOf(sync.idle());

    EXPECT_TRUE(row(first)->uploadedAt);
    EXPECT_TRUE(row(second)->uploadedAt);
    // One call from each pass: the first uploaded `first`, the next uploaded `second`.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(putsInOrder(), (std::vector<std::string> { first, second }));
}

// One answer of the server to an upload. `server` runs after known(), so it can alter what the
// service already has for the uuid. `expected` also settles what the test demands of the removal
// entry, the file and the change call.
struct AnswerCase
{
    const char *name;
    std::function<void(test::FakeOfflineApi &, const std::string &uuid)> server;
    EvidencePass expected;
    // The row's refusal code once the pass is done; none while it stays pending or is uploaded.
    std::optional<std::string> refused;
    bool uploaded;
};

void PrintTo(const AnswerCase &c, std::ostream *out)
{
    *out << c.name;
}

class EvidenceAnswerTest : public EvidenceSyncTest, public testing::WithParamInterface<AnswerCase>
{
};

TEST_P(EvidenceAnswerTest, EachAnswerIsRecorded)
{
    const AnswerCase &c = GetParam();
    const std::string uuid = known();
    c.server(fake, uuid);

    EXPECT_EQ(pass(), c.expected);
    const EvidenceFileRow after = *row(uuid);
    EXPECT_EQ(after.refused, c.refused);
    EXPECT_EQ(after.uploadedAt.has_value(), c.uploaded);
    // Giving up leaves three marks that must agree: the row is removed, the sealed file is gone
    // and the log has one evidence.remove entry. All three follow from `givenUp`, which is 0 or 1
    // for the single file of a case.
    const std::vector<StoredEntry> removals = entriesOfKind("evidence.remove");
    EXPECT_EQ(after.removed, c.expected.givenUp == 1);
    EXPECT_EQ(hasFile(uuid), c.expected.givenUp == 0);
    ASSERT_EQ(removals.size(), std::size_t(c.expected.givenUp));
    if (!removals.empty()) {
        EXPECT_EQ(removals[0].json->at("ship_date"), "2024-05-03");
        EXPECT_EQ(removals[0].json->at("payload").at("evidence_uuid"), uuid);
    }
    // An upload or a refusal alters the row and is reported once. A deferred file or an
    // interrupted pass leaves the row as it was, so there is nothing to report.
    EXPECT_EQ(changes, c.expected.uploaded + c.expected.refused > 0 ? 1 : 0);
}

FakeEvidence withDigest(std::string sha256)
{
    // 11 is the length of "other bytes", the text whose digest the mismatch case passes in.
    return { .mime = "image/jpeg", .sha256 = std::move(sha256), .bytes = 11 };
}

// The cases fall into four groups. Stored and removedThere count as uploaded; mismatch, tooBig and
// wrongType are refused and given up, as the same file would meet the same answer again; noRoom
// and notYetKnown are deferred and stay pending; serverError interrupts the pass.
INSTANTIATE_TEST_SUITE_P(
    Answers, EvidenceAnswerTest,
    testing::Values(AnswerCase { "stored", [](auto &, auto &) {}, { .uploaded = 1 }, std::nullopt, true },
                    AnswerCase { "removedThere",
                                 [](test::FakeOfflineApi &fake, const std::string &uuid) {
                                     FakeEvidence gone = *fake.evidence(uuid);
                                     // Evidence that is already removed at the server counts as
                                     // uploaded, so the device stops offering it and makes no
                                     // removal of its own.
                                     gone.removed = true;
                                     fake.addEvidence(uuid, gone);
                                 },
                                 { .uploaded = 1 },
                                 std::nullopt,
                                 true },
                    AnswerCase { "mismatch",
                                 [](test::FakeOfflineApi &fake, const std::string &uuid) {
                                     // The service now expects the digest of other bytes, which
                                     // the photo of the device cannot match.
                                     fake.addEvidence(uuid, withDigest(sha256Hex(std::string("other bytes"))));
                                 },
                                 { .refused = 1, .givenUp = 1 },
                                 "mismatch",
                                 false },
                    AnswerCase { "tooBig",
                                 [](test::FakeOfflineApi &fake, const std::string &uuid) {
                                     fake.script("PUT", "/evidence/" + uuid, FakeAnswer::error(413, "too large"));
                                 },
                                 { .refused = 1, .givenUp = 1 },
                                 "too_big",
                                 false },
                    AnswerCase { "wrongType",
                                 [](test::FakeOfflineApi &fake, const std::string &uuid) {
                                     FakeEvidence other = *fake.evidence(uuid);
                                     // The service has this evidence as a video while the device
                                     // sends a photo, so type and listing disagree.
                                     other.mime = "video/mp4";
                                     fake.addEvidence(uuid, other);
                                 },
                                 { .refused = 1, .givenUp = 1 },
                                 "wrong_type",
                                 false },
                    AnswerCase { "noRoom",
                                 [](test::FakeOfflineApi &fake, auto &) { fake.setEvidenceRoom(false); },
                                 { .deferred = 1 },
                                 std::nullopt,
                                 false },
                    AnswerCase { "notYetKnown",
                                 [](test::FakeOfflineApi &fake, const std::string &uuid) {
                                     // Here the server does not know the uuid yet, which can still
                                     // change, so the file waits instead of being refused.
                                     fake.script("PUT", "/evidence/" + uuid,
                                                 FakeAnswer::error(404, "unknown", "unknown"));
                                 },
                                 { .deferred = 1 },
                                 std::nullopt,
                                 false },
                    AnswerCase { "serverError",
                                 [](test::FakeOfflineApi &fake, const std::string &uuid) {
                                     // A 500 ends the pass as a network error does, and the row
                                     // stays pending for the next one.
                                     fake.script("PUT", "/evidence/" + uuid, FakeAnswer::error(500, "down"));
                                 },
                                 { .interrupted = true },
                                 std::nullopt,
                                 false }),
    [](const testing::TestParamInfo<AnswerCase> &info) { return info.param.name; });

TEST_F(EvidenceSyncTest, ARowRemovedDuringThePassIsNotGivenUpAfterwards)
{
    // The pass takes its list of uploads before the first one goes out; the user removes a row
    // of that list while the first upload is in flight.
    const struct
    {
        const char *name;
        // Removes the row whose upload is in flight, else the one after it (its file goes).
        bool removesTheOneInFlight;
        // The scripted refusal of the first PUT, or none where the service takes the file and
        // answers by itself.
        std::optional<FakeAnswer> answer;
    } cases[] = {
        { "the next one, whose file is then missing", false, std::nullopt },
        { "the one in flight, answered 409", true, FakeAnswer::error(409, "other bytes") },
        { "the one in flight, answered 413", true, FakeAnswer::error(413, "too large") },
        { "the one in flight, answered 415", true, FakeAnswer::error(415, "wrong type") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string first = known(photo("first"));
        now += 1;
        const std::string second = known(photo("second"));
        now += 1;
        // `removed` is the row the user takes away and `sent` the one that must still get through.
        // When the row in flight is removed, `first` gets the refusal and `second` uploads;
        // otherwise `first` uploads and `second` is passed over. Each case therefore ends with one
        // upload.
        const std::string removed = c.removesTheOneInFlight ? first : second;
        const std::string sent = c.removesTheOneInFlight ? second : first;
        if (c.answer)
            fake.script("PUT", "/evidence/" + first, *c.answer);
        // The log keeps the entries of the earlier cases, so the test compares with the count
        // before this one.
        const std::size_t removalsBefore = entriesOfKind("evidence.remove").size();
        changes = 0;

        fake.hold("PUT", "/evidence/" + first);
        QCoro::Task<EvidencePass> running = sync.runOnce();
        ASSERT_TRUE(fake.awaitHeld());
        // The pass still has this row in its list. It must look at the row again before it acts on
        // a missing file or a refusal, or it would give up evidence that is already removed and
        // log a second removal.
        resultOf(store.remove(removed, "5", "2024-05-03"));
        fake.release();

        EXPECT_EQ(resultOf(std::move(running)), (EvidencePass { .uploaded = 1 }));
        const std::vector<StoredEntry> removals = entriesOfKind("evidence.remove");
        EXPECT_EQ(removals.size(), removalsBefore + 1) << "the user's removal, and no second one";
        EXPECT_EQ(removals.at(removalsBefore).json->at("payload").at("evidence_uuid"), removed);
        EXPECT_TRUE(row(removed)->removed);
        // The refusal that came for a removed row is dropped, and so is the finding that its file
        // is missing: neither shows in the row or in the counts.
        EXPECT_EQ(row(removed)->refused, std::nullopt);
        EXPECT_TRUE(row(sent)->uploadedAt);
        EXPECT_EQ(changes, 1);
        fake.clearScripts();
    }
}

TEST_F(EvidenceSyncTest, ADeferredFileIsOfferedAgain)
{
    const std::string uuid = known();
    fake.setEvidenceRoom(false);
    EXPECT_EQ(pass().deferred, 1);
    fake.setEvidenceRoom(true);
    EXPECT_EQ(pass().uploaded, 1);
    // Deferring leaves the row unchanged, so the same file goes out once in each pass until the
    // server has room.
    EXPECT_EQ(putsInOrder(), (std::vector<std::string> { uuid, uuid }));
}

// One way to spoil the sealed file on disk, and whether the evidence is then lost for good or may
// be read by a later pass.
struct LocalFileCase
{
    const char *name;
    std::function<void(const std::filesystem::path &file)> damage;
    bool givenUp;
};

void PrintTo(const LocalFileCase &c, std::ostream *out)
{
    *out << c.name;
}

class EvidenceLocalFileTest : public EvidenceSyncTest, public testing::WithParamInterface<LocalFileCase>
{
};

TEST_P(EvidenceLocalFileTest, OnlyAFileThatIsGoneOrDamagedIsGivenUp)
{
    const std::string uuid = known();
    GetParam().damage(fileOf(uuid));

    const EvidencePass result = pass();
    // The file is read and opened before anything is sent, so a spoilt one causes no PUT.
    EXPECT_TRUE(putsInOrder().empty());
    const EvidenceFileRow after = *row(uuid);
    if (GetParam().givenUp) {
        // A deleted and a damaged file get the same code, "missing", since neither can give back
        // the bytes. The loss is final, so the evidence is also removed.
        EXPECT_EQ(result, (EvidencePass { .refused = 1, .givenUp = 1 }));
        EXPECT_EQ(after.refused, "missing");
        EXPECT_TRUE(after.removed);
        EXPECT_EQ(entriesOfKind("evidence.remove").size(), 1u);
    } else {
        EXPECT_EQ(result, (EvidencePass { .deferred = 1 }));
        EXPECT_TRUE(pending(uuid));
        EXPECT_TRUE(entriesOfKind("evidence.remove").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, EvidenceLocalFileTest,
    testing::Values(LocalFileCase { "deleted", [](const std::filesystem::path &file) { std::filesystem::remove(file); },
                                    true },
                    LocalFileCase { "damaged",
                                    [](const std::filesystem::path &file) {
                                        // The file can be read, but its contents do not open as a
                                        // sealed file, and no later pass can change that.
                                        std::ofstream(file, std::ios::binary | std::ios::trunc)
                                            << "KEV1 not sealed by us";
                                    },
                                    true },
                    LocalFileCase { "unreadable",
                                    [](const std::filesystem::path &file) {
                                        // Something exists under the name but cannot be read as a
                                        // file. That is treated as a hindrance that may pass, so
                                        // the evidence is deferred and keeps its row.
                                        std::filesystem::remove(file);
                                        std::filesystem::create_directory(file);
                                    },
                                    false }),
    [](const testing::TestParamInfo<LocalFileCase> &info) { return info.param.name; });

TEST_F(EvidenceSyncTest, AFifoInPlaceOfAFileWaitsWithoutHoldingUpThePass)
{
    const std::string blocked = known(photo("first"));
    now += 1;
    const std::string next = known(photo("second"));
    // Opening a FIFO to read normally blocks until someone opens it to write. A pass that opened
    // it like a plain file would stop here and never reach the second photo.
    const test::FifoInPlace fifo(fileOf(blocked));

    sync.start();
    resultOf(sync.idle());
    EXPECT_FALSE(fifo.released()) << "the pass waited for a writer";
    EXPECT_EQ(putsInOrder(), std::vector<std::string> { next });
    EXPECT_TRUE(pending(blocked));
    EXPECT_TRUE(entriesOfKind("evidence.remove").empty());
}

TEST_F(EvidenceSyncTest, AnAddTheServerAnsweredCheckIsMarkedRefusedAndNotSent)
{
    // The code of the first reason becomes the row's refusal and later reasons are ignored. With
    // no reasons, or with an empty code, it becomes "not_written".
    const struct
    {
        std::vector<Json> reasons;
        std::string code;
    } cases[] = {
        { { { { "code", "evidence_locked" }, { "detail", "locked" } }, { { "code", "second" } } }, "evidence_locked" },
        { {}, "not_written" },
        { { { { "code", "" } } }, "not_written" },
    };
    for (const auto &c : cases) {
        const std::string uuid = known();
        OrderedMap<EntryResultUpdate> verdicts;
        // The verdict is about the log entry that added the evidence, so its key is the row's
        // entryUuid and not the uuid of the evidence.
        verdicts.set(*row(uuid)->entryUuid, { .result = "check", .reasons = c.reasons });
        resultOf(log.saveResults(std::move(verdicts)));
        fake.clearRequests();
        changes = 0;

        EXPECT_EQ(pass(), (EvidencePass { .refused = 1 })) << c.code;
        EXPECT_EQ(row(uuid)->refused, c.code);
        // Refused without being given up: `givenUp` stays 0 and the row is not removed, unlike a
        // file refused at its upload.
        EXPECT_FALSE(row(uuid)->removed);
        EXPECT_TRUE(putsInOrder().empty());
        EXPECT_EQ(changes, 1);
    }
}

TEST(EvidenceFirstCodeTest, TakesTheFirstReasonsCodeOnlyWhenItIsText)
{
    // Only the first element is looked at, so {"code":"second"} behind an element without a code
    // gives none. The 100,000 nested lists must give no code without exhausting the stack. 1e400
    // is too large for a double, so that text counts as unreadable although its first code is
    // proper text.
    const struct
    {
        std::optional<std::string> stored;
        std::optional<std::string> code;
    } cases[] = {
        { std::nullopt, std::nullopt },
        { R"([{"code":"evidence_locked"},{"code":"other"}])", "evidence_locked" },
        { R"([])", std::nullopt },
        { R"([{"code":""}])", std::nullopt },
        { R"([{"code":7}])", std::nullopt },
        { R"(["evidence_locked"])", std::nullopt },
        { R"([{"detail":"no code"},{"code":"second"}])", std::nullopt },
        { R"({"code":"not a list"})", std::nullopt },
        { R"([{"code":"cut off")", std::nullopt },
        { "not json", std::nullopt },
        { std::string(100'000, '[') + std::string(100'000, ']'), std::nullopt },
        { R"([{"code":"big","n":1e400}])", std::nullopt },
    };
    // Cut to 40 characters, since one of the inputs is 200,000 characters long.
    for (const auto &c : cases)
        EXPECT_EQ(EvidenceSync::_firstCode(c.stored), c.code) << c.stored.value_or("null").substr(0, 40);
}

TEST_F(EvidenceSyncTest, VideosWaitForAnUnmeteredConnectionUnlessAllowedOnMobile)
{
    // The setting counts only when it is "1": "0" acts like no setting at all, and then the
    // connection decides. Photos go out in each case.
    const struct
    {
        bool unmetered;
        const char *videosOnMobile;
        bool videoSent;
    } cases[] = {
        { false, nullptr, false },
        { false, "0", false },
        { false, "1", true },
        { true, nullptr, true },
    };
    for (const auto &c : cases) {
        const std::string firstVideo = known(video("video one"));
        const std::string secondVideo = known(video("video two"));
        const std::string still = known(photo("photo"));
        connectivity.setUnmetered(c.unmetered);
        if (c.videosOnMobile)
            resultOf(db->setMeta("evidence_videos_mobile", c.videosOnMobile));
        else
            resultOf(db->deleteMeta("evidence_videos_mobile"));
        unmeteredAsked = 0;

        const EvidencePass result = pass();
        // The pointer is tested first because a string_view must not be made from null.
        const bool allowed = c.videosOnMobile && std::string_view(c.videosOnMobile) == "1";
        // One question serves the whole pass, though two videos depend on it, and there is none
        // when the setting already allows them.
        EXPECT_EQ(unmeteredAsked, allowed ? 0 : 1);
        EXPECT_TRUE(row(still)->uploadedAt);
        if (c.videoSent) {
            EXPECT_EQ(result, (EvidencePass { .uploaded = 3 }));
            EXPECT_TRUE(row(firstVideo)->uploadedAt);
        } else {
            EXPECT_EQ(result, (EvidencePass { .uploaded = 1, .waitingWifi = 2 }));
            EXPECT_TRUE(pending(firstVideo));
            EXPECT_TRUE(pending(secondVideo));
        }

        // Clear the videos left waiting, so the next case starts from its own.
        connectivity.setUnmetered(true);
        resultOf(db->deleteMeta("evidence_videos_mobile"));
        pass();
    }
}

TEST_F(EvidenceSyncTest, APassThatOnlyWaitsDoesNotReportAChange)
{
    known(video());
    connectivity.setUnmetered(false);
    EXPECT_EQ(pass(), (EvidencePass { .waitingWifi = 1 }));
    fake.setEvidenceRoom(false);
    known(photo());
    // The video of the first pass is still waiting and the photo now meets a server without room.
    // Neither row changes, so both passes stay silent.
    EXPECT_EQ(pass(), (EvidencePass { .waitingWifi = 1, .deferred = 1 }));
    EXPECT_EQ(changes, 0);
}

TEST_F(EvidenceSyncTest, DownloadsTheServersPhotosAndStopsAfterThreeFailuresInARow)
{
    // Per listed photo: the scripted answer of its download, or none for the real file.
    const FakeAnswer failing = FakeAnswer::error(500, "down");
    const FakeAnswer notThere = FakeAnswer::error(404, "gone");
    const FakeAnswer forbidden = FakeAnswer::error(403, "no");
    // These 20 bytes are fewer than the 23 listed ("server photo " and a uuid such as
    // "server-3-2"), so they arrive whole and fail only the check afterwards. That is no failure
    // of the connection: it resets the count.
    const FakeAnswer wrongBytes { .status = 200,
                                  .headers = { { "Content-Type", "application/octet-stream" } },
                                  .body = "not the listed photo" };
    // 4096 bytes pass the listed 23 while still arriving, so the download itself fails and adds to
    // the count.
    const FakeAnswer longerThanListed { .status = 200,
                                        .headers = { { "Content-Type", "application/octet-stream" } },
                                        .body = std::string(4096, 'x') };
    using Answers = std::vector<std::optional<FakeAnswer>>;
    // Three failures in a row end the downloads. In "404 does not reset" the count goes 1, 2,
    // stays at 2 over the 404 and reaches 3 at the fourth photo, so the fifth is not asked: 4
    // asked, none downloaded. In "a success resets" it goes 1, 2, 0, 1, 2, and the sixth photo is
    // still fetched. A 403 stops at once.
    const struct
    {
        const char *name;
        Answers answers;
        std::int64_t downloaded;
        std::size_t asked;
    } cases[] = {
        { "all good", { std::nullopt, std::nullopt }, 2, 2 },
        { "three failures stop", { failing, failing, failing, std::nullopt }, 0, 3 },
        { "a success resets", { failing, failing, std::nullopt, failing, failing, std::nullopt }, 2, 6 },
        { "a photo not stored resets", { failing, failing, wrongBytes, failing, failing, std::nullopt }, 1, 6 },
        { "a photo longer than listed fails as it arrives", { failing, failing, longerThanListed, std::nullopt }, 0, 3 },
        { "404 skips, counting nothing", { failing, notThere, failing, std::nullopt }, 1, 4 },
        { "404 does not reset", { failing, failing, notThere, failing, std::nullopt }, 0, 4 },
        { "forbidden stops", { std::nullopt, forbidden, std::nullopt }, 1, 2 },
    };
    int run = 0;
    for (const auto &c : cases) {
        std::vector<std::string> uuids;
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            // The run number keeps the uuids of the cases apart, so a photo stored in one case is
            // not taken as already there in the next.
            uuids.push_back("server-" + std::to_string(run) + "-" + std::to_string(i));
            if (c.answers[i])
                fake.script("GET", "/evidence/" + uuids.back(), *c.answers[i]);
        }
        ++run;
        listServerPhotos(uuids);
        fake.clearRequests();

        // Downloads that stop early do not mark the pass as interrupted; only `downloaded` tells
        // how far it got.
        EXPECT_EQ(pass(), EvidencePass { .downloaded = c.downloaded }) << c.name;
        EXPECT_EQ(getsSent(), c.asked) << c.name;
        fake.clearScripts();
    }
}

TEST_F(EvidenceSyncTest, NoDownloadsWhenAskedForNoneOrWhileSwitching)
{
    listServerPhotos({ "server-1" });
    EXPECT_EQ(pass(false), EvidencePass {});
    // This key in the meta table holds downloads back even though pass() asks for them by default;
    // deleting it lets them go on.
    resultOf(db->setMeta("switching", "1"));
    EXPECT_EQ(pass(), EvidencePass {});
    EXPECT_EQ(getsSent(), 0u);

    resultOf(db->deleteMeta("switching"));
    EXPECT_EQ(pass(), EvidencePass { .downloaded = 1 });
    // The two passes that fetched nothing made no change call, so the only one comes from the
    // download.
    EXPECT_EQ(changes, 1);
}

TEST_F(EvidenceSyncTest, WithNoPackageAGiveUpTakesTheVersionOfTheAdd)
{
    const std::string uuid = known();
    std::filesystem::remove(fileOf(uuid));
    EXPECT_EQ(pass(), (EvidencePass { .refused = 1, .givenUp = 1 }));
    const std::vector<StoredEntry> removals = entriesOfKind("evidence.remove");
    ASSERT_EQ(removals.size(), 1u);
    // known() stores no package, so there is no current book version to take, and the removal uses
    // the "5" of the add.
    EXPECT_EQ(removals[0].json->at("book_version"), "5");
}

} // namespace
} // namespace kelvora
