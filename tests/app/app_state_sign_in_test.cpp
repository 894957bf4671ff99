/*
 * Checks signing in: how answers to the registration request become outcomes, which phase follows,
 * and what is stored. A successful sign-in writes token, expiry, e-mail and registered id together
 * and leads to setting a PIN, to the lock if a PIN exists, or stays on the home screen. A blocked
 * device id is replaced and registration tried once more. Another e-mail clears the old content,
 * but is refused before a request goes out while something of the old account is unsent. Results
 * are read from the state, the meta table and the request bodies.
 */
#include "app/app_state.h"

#include "db/app_database.h"
#include "db/meta_keys.h"
#include "db/sqlite.h"
#include "security/pin_guard.h"
#include "store/content_store.h"
#include "store/entry_log.h"
#include "evidence/evidence_store.h"
#include "support/app_fixture.h"
#include "support/task_result.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kelvora {
namespace {

using test::FakeAnswer;
using test::resultOf;

constexpr const char *email = "cadet@example.org";
constexpr const char *password = "correct horse";

// A body without the field gives an empty string; a body that is not JSON makes parse throw and
// fails the test.
std::string sentDevice(const test::RecordedRequest &request)
{
    return nlohmann::ordered_json::parse(request.body).value("device_uuid", "");
}

// A first start on the sign-in screen: the language chosen, nothing of an account stored.
class SignInTest : public ::testing::Test
{
protected:
    SignInTest() { startOn(app); }

    // The language is stored before init, which then finds no account and stops at the sign-in
    // screen. Static, so the table tests can prepare a fresh fixture for each case.
    static void startOn(test::AppFixture &fixture)
    {
        fixture.start();
        resultOf(fixture.services().db->setMeta(std::string(meta::lang), "et"));
        resultOf(fixture.state().init());
    }

    AppState &state() { return app.state(); }
    AppDatabase &db() { return *app.services().db; }
    std::vector<test::RecordedRequest> registrations() const { return app.fake.requestsTo("POST", "/device/register"); }

    // The document goes in through a separate store on the same database, so the state has to
    // refresh before it shows the content.
    void saveContent(const std::string &version)
    {
        ContentStore store(db());
        const nlohmann::ordered_json document = { { "version", version }, { "books", nlohmann::ordered_json::object() } };
        resultOf(store.save(QByteArray::fromStdString(document.dump()), {}));
        resultOf(state().refresh());
        ASSERT_TRUE(state().content().has_value());
    }

    // Leaves one entry in the log and returns its uuid, which the conflict case needs for marking.
    static std::string appendEntryTo(test::AppFixture &fixture)
    {
        const nlohmann::ordered_json entry = resultOf(fixture.services().log->append(
            { .kind = "task.done", .day = "2024-05-01", .payload = { { "book", "deck" }, { "task", "1.1" } }, .bookVersion = "3" }));
        return entry.at("uuid").get<std::string>();
    }

    test::AppFixture app;
};

// Rows with an answer replace the server's reply to the one registration; the others run against
// the fake's account. The status alone does not decide: a 403 gives terms with the code "terms",
// but wrong with the code "disabled". The rows for terms, another device, API off and network
// expect no message, although most of their answers carry a text.
TEST_F(SignInTest, EachServerAnswerGivesItsOutcome)
{
    const auto dropped = [] {
        FakeAnswer answer;
        answer.drop = true;
        return answer;
    };
    const struct
    {
        const char *name;
        std::optional<FakeAnswer> answer; // none: the stateful service answers
        std::string email;
        std::string password;
        std::string code;
        // The code the account demands. Set to "123456", it lets the typed " 123456 " through once
        // the blanks are cut, while an empty code gives needsCode.
        std::optional<std::string> accountCode;
        SignInOutcome outcome;
        std::optional<std::string> message;
        bool needsCode;
    } cases[] = {
        { "ok", {}, email, password, "", {}, SignInOutcome::ok, {}, false },
        { "ok, blanks around the e-mail", {}, "  cadet@example.org\t", password, "", {}, SignInOutcome::ok, {}, false },
        { "ok with the code, trimmed", {}, email, password, " 123456 ", "123456", SignInOutcome::ok, {}, false },
        { "needs code", {}, email, password, "", "123456", SignInOutcome::needsCode, {}, true },
        { "wrong password", {}, email, "wrong", "", {}, SignInOutcome::wrong, "Wrong e-mail or password.", false },
        // The password goes exactly as typed: blanks are part of it.
        { "password not trimmed", {}, email, " correct horse", "", {}, SignInOutcome::wrong, "Wrong e-mail or password.",
          false },
        { "other bad request", FakeAnswer::error(400, "email is required."), email, password, "", {}, SignInOutcome::wrong,
          "email is required.", false },
        { "other forbidden", FakeAnswer::error(403, "Account disabled.", "disabled"), email, password, "", {},
          SignInOutcome::wrong, "Account disabled.", false },
        { "locked", FakeAnswer::error(429, "Too many attempts, wait 5 minutes."), email, password, "", {},
          SignInOutcome::locked, "Too many attempts, wait 5 minutes.", false },
        { "terms", FakeAnswer::error(403, "Accept the terms first.", "terms"), email, password, "", {}, SignInOutcome::terms,
          {}, false },
        { "another device", FakeAnswer::error(409, "Active on another device."), email, password, "", {},
          SignInOutcome::anotherDevice, {}, false },
        { "api off", FakeAnswer::error(404, "Not found."), email, password, "", {}, SignInOutcome::apiOff, {}, false },
        { "network", dropped(), email, password, "", {}, SignInOutcome::network, {}, false },
        { "server error", FakeAnswer::error(500, "Down for maintenance."), email, password, "", {}, SignInOutcome::failed,
          "Down for maintenance.", false },
        { "too large", FakeAnswer::error(413, "Too large."), email, password, "", {}, SignInOutcome::failed, "Too large.",
          false },
        { "unexpected status", FakeAnswer::error(418, "Teapot."), email, password, "", {}, SignInOutcome::failed, "Teapot.",
          false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::AppFixture fixture;
        startOn(fixture);
        AppState &built = fixture.state();
        AppDatabase &database = *fixture.services().db;
        fixture.fake.setAccount(email, password, c.accountCode);
        if (c.answer)
            fixture.fake.script("POST", "/device/register", *c.answer);

        EXPECT_EQ(resultOf(built.signIn(c.email, c.password, c.code)), c.outcome);
        EXPECT_EQ(built.message(), c.message);
        EXPECT_EQ(built.needsCode(), c.needsCode);
        EXPECT_FALSE(built.busy());
        // Exactly one request is required before its body is read by index below.
        ASSERT_EQ(fixture.fake.requestsTo("POST", "/device/register").size(), 1u);
        const nlohmann::ordered_json sent =
            nlohmann::ordered_json::parse(fixture.fake.requestsTo("POST", "/device/register")[0].body);
        // The e-mail travels trimmed, so the row with blanks still sends the plain constant; the
        // password is compared as typed.
        EXPECT_EQ(sent.value("email", ""), email);
        EXPECT_EQ(sent.value("password", ""), c.password);
        EXPECT_EQ(sent.value("name", ""), "Kelvora app (linux)");
        // An empty optional equals no string, so this also shows that the id is stored even when
        // the sign-in fails.
        EXPECT_EQ(sent.value("device_uuid", ""), database.getMeta(meta::deviceUuid));
        // The typed password must not show up in a message. The search minds letter case: "wrong"
        // is not found in "Wrong e-mail or password."
        if (c.message) {
            EXPECT_EQ(c.message->find(c.password), std::string::npos);
        }
        if (c.outcome == SignInOutcome::ok) {
            EXPECT_EQ(database.getMeta(meta::token), fixture.fake.token());
            EXPECT_EQ(database.getMeta(meta::cadetEmail), email);
            EXPECT_EQ(built.cadetEmail(), email);
            EXPECT_EQ(database.getMeta(meta::registeredUuid), database.getMeta(meta::deviceUuid));
            // The expiry is stored as text and must be made of digits alone, so a sign, a blank or
            // a written date would fail.
            const std::optional<std::string> expires = database.getMeta(meta::tokenExpiresAt);
            ASSERT_TRUE(expires.has_value());
            EXPECT_FALSE(expires->empty());
            EXPECT_EQ(expires->find_first_not_of("0123456789"), std::string::npos);
            EXPECT_EQ(built.phase(), Phase::setPin);
        } else {
            EXPECT_EQ(database.getMeta(meta::token), std::nullopt);
            EXPECT_EQ(database.getMeta(meta::registeredUuid), std::nullopt);
            EXPECT_EQ(built.phase(), Phase::signIn);
        }
    }
}

TEST_F(SignInTest, AGoodSignInLeadsToTheLockWhenAPinIsSetAndKeepsHome)
{
    // The PIN exists before the sign-in, so the state goes to the lock instead of setPin. The
    // later sign-in from the home screen does not lock again.
    resultOf(app.services().pinGuard->setPin("2580"));
    ASSERT_EQ(resultOf(state().signIn(email, password)), SignInOutcome::ok);
    EXPECT_EQ(state().phase(), Phase::locked);

    ASSERT_TRUE(std::holds_alternative<PinOk>(resultOf(state().unlock("2580"))));
    ASSERT_EQ(state().phase(), Phase::home);
    ASSERT_EQ(resultOf(state().signIn(email, password)), SignInOutcome::ok);
    EXPECT_EQ(state().phase(), Phase::home);
}

// The first registration meets the block, the id is renewed, and the second carries the new id.
// ensureDeviceUuid is called beforehand so that the test has an id to block.
TEST_F(SignInTest, ABlockedDeviceRenewsItsIdOnceAndTriesOnce)
{
    const std::string old = resultOf(db().ensureDeviceUuid());
    app.fake.setDeviceStatus(old, "blocked");
    ASSERT_EQ(resultOf(state().signIn(email, password)), SignInOutcome::ok);
    const auto sent = registrations();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sentDevice(sent[0]), old);
    EXPECT_NE(sentDevice(sent[1]), old);
    EXPECT_EQ(db().getMeta(meta::deviceUuid), sentDevice(sent[1]));
    EXPECT_EQ(db().getMeta(meta::registeredUuid), sentDevice(sent[1]));
    EXPECT_EQ(db().getMeta(meta::blocked), std::nullopt);
}

TEST_F(SignInTest, BlockedTwiceIsWrongAfterOneRenewal)
{
    // Answers both tries alike, so a renewal that repeated itself would show up as more than two
    // requests.
    app.fake.scriptAlways("POST", "/device/register", FakeAnswer::error(403, "This device is blocked.", "blocked"));
    // These two marks must go when the id is renewed, even though the sign-in itself fails.
    resultOf(db().setMeta(std::string(meta::released), "1"));
    resultOf(db().setMeta(std::string(meta::switching), "1"));
    EXPECT_EQ(resultOf(state().signIn(email, password)), SignInOutcome::wrong);
    EXPECT_EQ(state().message(), "This device is blocked.");
    const auto sent = registrations();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sentDevice(sent[0]), sentDevice(sent[1]));
    // The new id is kept although its registration was refused.
    EXPECT_EQ(db().getMeta(meta::deviceUuid), sentDevice(sent[1]));
    EXPECT_EQ(db().getMeta(meta::blocked), std::nullopt);
    EXPECT_EQ(db().getMeta(meta::released), std::nullopt);
    EXPECT_EQ(db().getMeta(meta::switching), std::nullopt);
    EXPECT_FALSE(state().blocked());
    EXPECT_FALSE(state().released());
}

// A stored block concerns the current id if that id is the registered one; it is then renewed
// before anything is sent. If the two differ, the renewal has already happened and the current id
// is used. Either way one request is enough.
TEST_F(SignInTest, AStoredBlockRenewsBeforeTheFirstTryUnlessAlreadyRenewed)
{
    const struct
    {
        const char *name;
        bool registeredSame;
        bool renewed;
    } cases[] = {
        { "registered under the current id", true, true },
        { "already renewed, not yet registered", false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::AppFixture fixture;
        startOn(fixture);
        AppDatabase &database = *fixture.services().db;
        const std::string device = resultOf(database.ensureDeviceUuid());
        resultOf(database.setMeta(std::string(meta::registeredUuid), c.registeredSame ? device : "an-older-id"));
        resultOf(database.setMeta(std::string(meta::blocked), "1"));
        ASSERT_EQ(resultOf(fixture.state().signIn(email, password)), SignInOutcome::ok);
        const auto sent = fixture.fake.requestsTo("POST", "/device/register");
        ASSERT_EQ(sent.size(), 1u);
        // The comparison is true when the id sent is not the one stored beforehand.
        EXPECT_EQ(sentDevice(sent[0]) != device, c.renewed);
        EXPECT_EQ(database.getMeta(meta::blocked), std::nullopt);
    }
}

TEST_F(SignInTest, AnotherAccountClearsTheContentAndKeepsTheLanguage)
{
    ASSERT_EQ(resultOf(state().signIn(email, password)), SignInOutcome::ok);
    saveContent("v1");
    // Kept for comparison: dropping the content has to raise the generation.
    const std::int64_t generation = state().contentGeneration();

    // The same account in other letters and with blanks is no other account.
    app.fake.setAccount("Cadet@Example.ORG", password);
    ASSERT_EQ(resultOf(state().signIn(" Cadet@Example.ORG ", password)), SignInOutcome::ok);
    EXPECT_TRUE(state().content().has_value());
    EXPECT_TRUE(ContentStore(db()).head().has_value());

    // Here the e-mail really differs: the content leaves both memory and database, while the
    // language stays.
    app.fake.setAccount("second@example.org", "another secret");
    ASSERT_EQ(resultOf(state().signIn("second@example.org", "another secret")), SignInOutcome::ok);
    EXPECT_FALSE(state().content().has_value());
    EXPECT_FALSE(ContentStore(db()).head().has_value());
    EXPECT_GT(state().contentGeneration(), generation);
    EXPECT_EQ(db().getMeta(meta::lang), "et");
    EXPECT_EQ(db().getMeta(meta::cadetEmail), "second@example.org");
    EXPECT_EQ(state().cadetEmail(), "second@example.org");
}

TEST_F(SignInTest, AnotherAccountIsRefusedWhileAnythingOfTheOldIsUnsent)
{
    const struct
    {
        const char *name;
        void (*leave)(test::AppFixture &);
    } cases[] = {
        { "an unsent entry", [](test::AppFixture &fixture) { appendEntryTo(fixture); } },
        { "an entry in conflict",
          [](test::AppFixture &fixture) {
              resultOf(fixture.services().log->markConflicts({ appendEntryTo(fixture) }));
          } },
        { "own evidence not uploaded",
          [](test::AppFixture &fixture) {
              resultOf(fixture.services().evidence->addOwn(
                  "deck", "3", "the winch",
                  { .kind = "photo", .mime = "image/jpeg", .bytes = QByteArray("\xff\xd8\xff photo", 10),
                    .takenAt = fixture.timeline.now() },
                  "1.1"));
              // With every entry acknowledged the unsent count is 0, so the file not yet uploaded
              // is the one reason left to refuse.
              std::vector<std::string> uuids;
              for (const StoredEntry &entry : fixture.services().log->all())
                  uuids.push_back(entry.uuid);
              resultOf(fixture.services().log->markAcked(uuids));
              ASSERT_EQ(fixture.services().log->counts().unsent, 0);
          } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::AppFixture fixture;
        startOn(fixture);
        ASSERT_EQ(resultOf(fixture.state().signIn(email, password)), SignInOutcome::ok);
        c.leave(fixture);
        // Emptied after the first sign-in, so the empty record below proves that the refusal is
        // decided on the device, before the password goes out.
        fixture.fake.clearRequests();
        fixture.fake.setAccount("second@example.org", "another secret");

        EXPECT_EQ(resultOf(fixture.state().signIn("second@example.org", "another secret")), SignInOutcome::otherAccount);
        EXPECT_TRUE(fixture.fake.requests().empty());
        EXPECT_EQ(fixture.services().db->getMeta(meta::cadetEmail), email);
        EXPECT_FALSE(fixture.state().busy());
        // The same account signs in again as before.
        fixture.fake.setAccount(email, password);
        EXPECT_EQ(resultOf(fixture.state().signIn(email, password)), SignInOutcome::ok);
    }
}

// The trigger spells its key out in SQL, so that text has to match meta::registeredUuid.
TEST_F(SignInTest, TheSettingsOfAGoodSignInAreAllWrittenOrNone)
{
    // The last of the four writes fails inside the transaction.
    db().connection().exec(R"(CREATE TRIGGER "refuse_registered" BEFORE INSERT ON "meta" WHEN NEW."key" = 'registered_uuid' )"
                           R"(BEGIN SELECT RAISE(ABORT, 'refused'); END;)");
    // The failed write surfaces as an exception rather than an outcome, yet busy is reset and the
    // phase stays.
    EXPECT_ANY_THROW(resultOf(state().signIn(email, password)));
    EXPECT_FALSE(state().busy());
    EXPECT_EQ(state().phase(), Phase::signIn);
    // The three writes before the abort went through inside the transaction; finding none of them
    // shows the rollback.
    for (const std::string_view key : { meta::token, meta::tokenExpiresAt, meta::cadetEmail, meta::registeredUuid })
        EXPECT_EQ(db().getMeta(key), std::nullopt) << key;

    // With the trigger gone the same state signs in, so the failure left nothing behind that stops
    // a later try.
    db().connection().exec(R"(DROP TRIGGER "refuse_registered";)");
    ASSERT_EQ(resultOf(state().signIn(email, password)), SignInOutcome::ok);
    for (const std::string_view key : { meta::token, meta::tokenExpiresAt, meta::cadetEmail, meta::registeredUuid })
        EXPECT_TRUE(db().getMeta(key).has_value()) << key;
}

} // namespace
} // namespace kelvora
