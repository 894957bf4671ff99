/*
 * Checks the voyage, muster, familiarisation, task and officer draft builders, along with the IMO,
 * rank and signer helpers. Each builder gets a struct whose defaults form a good input and a small
 * function that passes the fields on, so a case names just what it changes. Refusals run on a
 * fresh copy and compare the message; some break two rules at once to fix which is reported first.
 * Accepted inputs must also pass the entry shape check, and built drafts are compared down to
 * payload key order. The last test holds inputs on which builder and shape check disagree.
 */
#include "signing/drafts.h"

#include "draft_cases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvora {
namespace {

using namespace std::string_literals;
using Json = nlohmann::ordered_json;
using test::Acceptance;
using test::expectAcceptances;
using test::expectDraft;
using test::expectRefusals;
using test::mapOf;
using test::Refusal;
using test::userSigner;
using test::withSignerRefusals;

// The update, confirm and sign-off builders accept a uuid like this one and must refuse ids of the
// form period:12.
const std::string kDeviceVoyage = "0c9f7a52-6a3e-4d1b-9f0e-2b7c4d5e6f70";
// 0xC3 opens a two-byte UTF-8 sequence, but the next byte is the letter v (0x76), not a
// continuation byte, so the text is malformed in the middle.
const std::string kInvalidUtf8 = "Kel\xC3vora";

TEST(Imo, TestsTheCheckDigitOfSevenAsciiDigits)
{
    // The first six digits are weighted 7 down to 2, and the last digit of the sum must equal the
    // seventh: 9074729 gives 63+0+35+16+21+4 = 139, so 9. Seven zeros sum to 0 and pass too.
    for (const char *imo : { "9074729", "0000000", "9176187" })
        EXPECT_TRUE(imoOk(imo)) << imo;
    // 9074728 and 1234568 have the right length but the wrong last digit; 1234568 sums to 77 and
    // would need a 7. The others fail on length or on a character that is not an ASCII digit, such
    // as the full-width nine.
    for (const char *imo : { "9074728", "907472", "90747290", "9074729\n", "", "907472a", "９074729", "1234568" })
        EXPECT_FALSE(imoOk(imo)) << imo;
    // The s suffix keeps the NUL, which makes a string of eight characters. As a C string in the
    // list above it would end after the seventh digit and be accepted.
    EXPECT_FALSE(imoOk("9074729\0"s));
}

TEST(Ranks, GivesTheDepartmentOfEveryOfferedRankAndNothingElse)
{
    // Order matters as well as content: the loop compares officerRanks with this table index by
    // index, so moving or adding a rank there needs the same change here.
    const std::vector<std::pair<std::string, std::string>> departments = {
        { "2nd Officer", "Deck" },         { "3rd Officer", "Deck" },
        { "4th Officer", "Deck" },         { "Officer of the Watch (deck)", "Deck" },
        { "AB (Able Seaman)", "Deck" },    { "2nd Engineer", "Engine" },
        { "3rd Engineer", "Engine" },      { "4th Engineer", "Engine" },
        { "Junior Engineer", "Engine" },   { "Electro-Technical Officer (ETO)", "Engine" },
        { "Engineer on watch", "Engine" }, { "Master", "Deck" },
        { "Chief Officer", "Deck" },       { "Chief Engineer", "Engine" },
    };
    // ASSERT ends the test on a size mismatch, before the loop could index past the end of
    // officerRanks.
    ASSERT_EQ(officerRanks.size(), departments.size());
    for (std::size_t i = 0; i < departments.size(); ++i) {
        EXPECT_EQ(officerRanks[i], departments[i].first);
        EXPECT_EQ(ranks::departmentOf(departments[i].first), departments[i].second) << departments[i].first;
    }
    // The lookup is exact: a different case, a trailing space or a shortened rank gives nullopt,
    // not a nearest match.
    for (const char *rank : { "master", "Master ", "Engineer", "", "Bosun" })
        EXPECT_EQ(ranks::departmentOf(rank), std::nullopt) << rank;
}

struct Proposal
{
    std::string voyageUuid = kDeviceVoyage;
    std::string shipName = "Kelvora Star";
    std::string imo = "9074729";
    std::string companyName = "Nordic Lines";
    // Empty is allowed; a company number that is given must have seven digits.
    std::string companyImo = "";
    std::string signOn = "2024-05-01";
    std::string signOffPlanned = "2024-08-31";
    std::string book = "deck";
    std::int64_t practice = 1;
    std::string bookVersion = "v7";
};

// Nine of the ten arguments are strings, so the compiler would not notice two of them swapped.
// Keep the order in step with proposeVoyage.
EntryDraft propose(const Proposal &p)
{
    return proposeVoyage(p.voyageUuid, p.shipName, p.imo, p.companyName, p.companyImo, p.signOn, p.signOffPlanned,
                         p.book, p.practice, p.bookVersion);
}

TEST(ProposeVoyage, RefusesTheFirstBrokenRule)
{
    // {} stands for a default Proposal, the good input each case starts from. A date must fit the
    // pattern to its last character: 2024-5-01 and 2024-08-31 with a line feed both fail, and the
    // line feed is repeated in the message.
    expectRefusals<Proposal>(
        {}, propose,
        {
            { "check digit", [](auto &p) { p.imo = "9074728"; }, "IMO check digit is wrong: 9074728" },
            { "six digits", [](auto &p) { p.imo = "907472"; }, "IMO check digit is wrong: 907472" },
            { "trailing line feed", [](auto &p) { p.imo = "9074729\n"; }, "IMO check digit is wrong: 9074729\n" },
            // what() is a C string: it ends at the NUL
            { "NUL is not cleaned from the IMO", [](auto &p) { p.imo = "9074729\0"s; },
              "IMO check digit is wrong: 9074729" },
            { "company IMO of six digits", [](auto &p) { p.companyImo = "123456"; },
              "company IMO is not 7 digits: 123456" },
            { "practice 3", [](auto &p) { p.practice = 3; }, "practice must be 1 or 2" },
            { "practice 0", [](auto &p) { p.practice = 0; }, "practice must be 1 or 2" },
            { "one-digit month", [](auto &p) { p.signOn = "2024-5-01"; }, "sign_on is not YYYY-MM-DD: 2024-5-01" },
            { "planned sign-off", [](auto &p) { p.signOffPlanned = "2024-08-31\n"; },
              "sign_off_planned is not YYYY-MM-DD: 2024-08-31\n" },
            { "sign-on before planned sign-off",
              [](auto &p) {
                  // Both dates are malformed and the message names sign_on, so that one must be
                  // checked first.
                  p.signOn = "x";
                  p.signOffPlanned = "y";
              },
              "sign_on is not YYYY-MM-DD: x" },
            { "IMO before practice",
              [](auto &p) {
                  // A practice of 5 is out of range too, but the IMO is what gets reported.
                  p.imo = "1";
                  p.practice = 5;
              },
              "IMO check digit is wrong: 1" },
            { "ship name not UTF-8", [](auto &p) { p.shipName = kInvalidUtf8; }, "ship_name is not valid UTF-8" },
        });
}

TEST(ProposeVoyage, LeavesTheFormsRulesToTheForm)
{
    // Dates are matched by form alone, so month 13 and day 45 go through, and the planned sign-off
    // is not compared with the sign-on. Blank names pass here, although updateVoyage refuses a
    // blank ship_name.
    expectAcceptances<Proposal>({}, propose,
                                {
                                    { "seven zeros", [](auto &p) { p.imo = "0000000"; } },
                                    { "company IMO without check digit", [](auto &p) { p.companyImo = "1234567"; } },
                                    { "practice 2", [](auto &p) { p.practice = 2; } },
                                    { "month 13, day 45", [](auto &p) { p.signOn = "2024-13-45"; } },
                                    { "blank names", [](auto &p) { p.shipName = p.companyName = " \u00A0"; } },
                                    { "sign-off before sign-on", [](auto &p) { p.signOffPlanned = "2024-01-01"; } },
                                });
}

TEST(ProposeVoyage, BuildsTheProposal)
{
    Proposal p;
    // Both NULs are dropped and nothing else: the space after the second one stays, which gives
    // "Kelvora Star". Without the s suffix the text would end at the leading NUL and be empty.
    p.shipName = "\0Kelvora\0 Star"s;
    p.companyImo = "1234567";
    p.practice = 2;
    // The expected draft sets no day and no signer, as a proposal has neither, and the book
    // version sits beside the payload, not in it. Line breaks in the raw string are JSON
    // whitespace and vanish in the parse, while key order is kept and compared.
    expectDraft(propose(p),
                { .kind = "voyage.propose",
                  .voyage = kDeviceVoyage,
                  .payload
                  = Json::parse(R"({"voyage_uuid":")" + kDeviceVoyage + R"(","ship_name":"Kelvora Star","imo":"9074729",
                     "company_name":"Nordic Lines","company_imo":"1234567","sign_on":"2024-05-01",
                     "sign_off_planned":"2024-08-31","book":"deck","practice":2})"),
                  .bookVersion = "v7" });
}

struct Update
{
    std::string voyageUuid = kDeviceVoyage;
    // The map is ordered, so the order in which a case lists its keys reaches the builder and
    // shows in its messages and in the payload.
    JsonFields fields = mapOf<Json>({ { "ship_name", "New name" } });
    std::string bookVersion = "v7";
};

EntryDraft update(const Update &u)
{
    return updateVoyage(u.voyageUuid, u.fields, u.bookVersion);
}

TEST(UpdateVoyage, RefusesTheFirstBrokenRule)
{
    const auto fields = [](std::initializer_list<std::pair<std::string, Json>> items) {
        // The map is built at once and captured by value, so the returned function owns its fields
        // and does not depend on the lifetime of the initializer list.
        return [map = mapOf<Json>(items)](Update &u) { u.fields = map; };
    };
    // An unknown key is reported before an invalid value, and the message lists the known keys as
    // well: ship_name and book give (ship_name, book). Values are then checked in the caller's
    // order, so sign_on = x is reported before imo = 1. U+00A0, U+3000 and U+FEFF count as blanks,
    // and a name of blanks or NULs is refused. Practice must be a JSON integer, 1 or 2: the text
    // "1" and the number 1.0 are both refused.
    expectRefusals<Update>(
        {}, update,
        {
            { "server voyage before its fields",
              [](auto &u) {
                  // The empty map alone would give "nothing to update", so this case fixes that
                  // the voyage id is checked first.
                  u.voyageUuid = "period:12";
                  u.fields = {};
              },
              "only a voyage proposed on a device: period:12" },
            { "empty uuid", [](auto &u) { u.voyageUuid = ""; }, "only a voyage proposed on a device: " },
            { "empty map", fields({}), "nothing to update" },
            { "book", fields({ { "ship_name", "A" }, { "book", "deck" } }), "unknown voyage field: (ship_name, book)" },
            { "unknown before invalid", fields({ { "imo", "1" }, { "sign_off_actual", "2024-01-01" } }),
              "unknown voyage field: (imo, sign_off_actual)" },
            { "blank ship name", fields({ { "ship_name", "  " } }), "correction ship_name is not valid:   " },
            { "no-break space", fields({ { "company_name", "\u00A0" } }),
              "correction company_name is not valid: \u00A0" },
            { "ideographic space", fields({ { "ship_name", "\u3000" } }), "correction ship_name is not valid: \u3000" },
            { "byte-order mark", fields({ { "ship_name", "\uFEFF" } }), "correction ship_name is not valid: \uFEFF" },
            { "NUL only", fields({ { "ship_name", "\0\0"s } }), "correction ship_name is not valid: " },
            { "check digit", fields({ { "imo", "9074728" } }), "correction imo is not valid: 9074728" },
            { "company IMO", fields({ { "company_imo", "123" } }), "correction company_imo is not valid: 123" },
            { "day", fields({ { "sign_on", "2024-1-01" } }), "correction sign_on is not valid: 2024-1-01" },
            { "practice as text", fields({ { "practice", "1" } }), "correction practice is not valid: 1" },
            { "practice 3", fields({ { "practice", 3 } }), "correction practice is not valid: 3" },
            { "practice 1.0", fields({ { "practice", 1.0 } }), "correction practice is not valid: 1.0" },
            { "null", fields({ { "ship_name", nullptr } }), "correction ship_name is not valid: null" },
            { "number as a name", fields({ { "ship_name", 7 } }), "correction ship_name is not valid: 7" },
            { "first in the caller's order", fields({ { "sign_on", "x" }, { "imo", "1" } }),
              "correction sign_on is not valid: x" },
            { "not UTF-8", fields({ { "ship_name", kInvalidUtf8 } }), "ship_name is not valid UTF-8" },
        });
}

TEST(UpdateVoyage, BuildsTheStrippedCopyInTheCallersOrder)
{
    Update u;
    // Practice comes first here but last in a proposal, so a builder that put the keys in an order
    // of its own would fail. The NUL goes, the leading space stays, and an empty company_imo is a
    // valid value.
    u.fields = mapOf<Json>({ { "practice", 2 }, { "ship_name", " New\0 name"s }, { "company_imo", "" } });
    const EntryDraft draft = update(u);
    // The voyage id must appear twice, as the draft's voyage and as voyage_uuid in the payload,
    // with the changed values one level down under "fields".
    expectDraft(draft,
                { .kind = "voyage.update",
                  .voyage = kDeviceVoyage,
                  .payload = Json::parse(R"({"voyage_uuid":")" + kDeviceVoyage
                                         + R"(","fields":{"practice":2,"ship_name":" New name","company_imo":""}})"),
                  .bookVersion = "v7" });
}

struct Confirmation
{
    std::string voyageUuid = kDeviceVoyage;
    // Having no corrections is valid here, unlike the empty map that updateVoyage refuses.
    JsonFields corrections = {};
    std::string day = "2024-05-02";
    Json signer = userSigner();
    std::string bookVersion = "v7";
};

EntryDraft confirm(const Confirmation &c)
{
    return confirmVoyage(c.voyageUuid, c.corrections, c.day, c.signer, c.bookVersion);
}

TEST(ConfirmVoyage, RefusesTheFirstBrokenRule)
{
    const auto corrections = [](std::initializer_list<std::pair<std::string, Json>> items) {
        return [map = mapOf<Json>(items)](Confirmation &c) { c.corrections = map; };
    };
    // The shared signer cases are added after these, so the builder is held to the same messages
    // as the other signed ones. A confirmation may correct the book, which an update may not:
    // (book, master) is refused because of master, though the message lists both keys. A blank
    // book is still refused.
    expectRefusals<Confirmation>(
        {}, confirm,
        withSignerRefusals<Confirmation>({
            { "server voyage", [](auto &c) { c.voyageUuid = "period:3"; },
              "only a voyage proposed on a device: period:3" },
            { "unknown key", corrections({ { "book", "deck" }, { "master", "X" } }),
              "unknown correction: (book, master)" },
            { "blank book", corrections({ { "book", " " } }), "correction book is not valid:  " },
            { "practice as text", corrections({ { "practice", "2" } }), "correction practice is not valid: 2" },
            { "corrections before the day",
              [](auto &c) {
                  // The empty day is wrong too; the message about imo shows that corrections are
                  // checked before the day.
                  c.corrections = mapOf<Json>({ { "imo", "1" } });
                  c.day = "";
              },
              "correction imo is not valid: 1" },
            { "day", [](auto &c) { c.day = "2024-05-1"; }, "day is not YYYY-MM-DD: 2024-05-1" },
            { "day before signer",
              [](auto &c) {
                  // The null signer would be refused as well, so with the case above the order is
                  // corrections, day, signer.
                  c.day = "2024-05-02\n";
                  c.signer = nullptr;
              },
              "day is not YYYY-MM-DD: 2024-05-02\n" },
        }));
}

TEST(ConfirmVoyage, TakesAnyMethodTextAsTheBuilderRuleSays)
{
    // A user number below zero and a signer with a third key satisfy both the builder and the
    // shape check, so neither may be tightened without changing these cases.
    expectAcceptances<Confirmation>(
        {}, confirm,
        {
            { "officer signer",
              [](auto &c) { c.signer = Json::parse(R"({"officer":"o-1","method":"offline_pin"})"); } },
            { "negative user", [](auto &c) { c.signer = userSigner(-1); } },
            { "extra keys", [](auto &c) { c.signer["extra"] = 1; } },
            { "book",
              [](auto &c) {
                  c.corrections = mapOf<Json>({ { "book", "engine" } });
              } },
        });
}

TEST(ConfirmVoyage, BuildsTheConfirmationWithItsCorrections)
{
    Confirmation c;
    // The corrections go in as JSON, not as a quoted string, so "{}" becomes an empty object. An
    // empty map must still give the corrections key.
    const auto payload = [](const std::string &corrections) {
        return Json::parse(R"({"voyage_uuid":")" + kDeviceVoyage + R"(","corrections":)" + corrections + "}");
    };
    EntryDraft expected { .kind = "voyage.confirm",
                          .voyage = kDeviceVoyage,
                          .day = "2024-05-02",
                          .signer = userSigner(),
                          .payload = payload("{}"),
                          .bookVersion = "v7" };
    expectDraft(confirm(c), expected);

    // Only the payload changes between the two comparisons; day, signer and book version must come
    // out the same. The NUL between A and B is dropped, which gives AB, and the keys keep the
    // caller's order: book, imo, company_name.
    c.corrections = mapOf<Json>({ { "book", "engine" }, { "imo", "0000000" }, { "company_name", "A\0B"s } });
    expected.payload = payload(R"({"book":"engine","imo":"0000000","company_name":"AB"})");
    expectDraft(confirm(c), expected);
}

struct SignOff
{
    std::string voyageUuid = kDeviceVoyage;
    std::string signOffActual = "2024-08-30";
    std::string day = "2024-08-30";
    Json signer = userSigner();
    std::string bookVersion = "v7";
};

EntryDraft signOff(const SignOff &s)
{
    return signOffVoyage(s.voyageUuid, s.signOffActual, s.day, s.signer, s.bookVersion);
}

TEST(SignOffVoyage, RefusesTheFirstBrokenRuleAndBuildsTheSignOff)
{
    expectRefusals<SignOff>({}, signOff,
                            withSignerRefusals<SignOff>({
                                { "server voyage first",
                                  [](auto &s) {
                                      // The sign-off date x is malformed too, so the voyage id
                                      // must be checked before it.
                                      s.voyageUuid = "period:1";
                                      s.signOffActual = "x";
                                  },
                                  "only a voyage proposed on a device: period:1" },
                                { "actual sign-off before the day",
                                  [](auto &s) {
                                      // The day is wrong as well, so the message fixes that
                                      // sign_off_actual is checked before it.
                                      s.signOffActual = "2024/08/30";
                                      s.day = "x";
                                  },
                                  "sign_off_actual is not YYYY-MM-DD: 2024/08/30" },
                                { "day", [](auto &s) { s.day = "30.08.2024"; }, "day is not YYYY-MM-DD: 30.08.2024" },
                            }));
    SignOff s;
    // The defaults hold the same date twice, which would hide a swap. With a later signing day,
    // the draft's day must be 2024-09-01 and sign_off_actual must stay 2024-08-30.
    s.day = "2024-09-01";
    expectDraft(
        signOff(s),
        { .kind = "voyage.signoff",
          .voyage = kDeviceVoyage,
          .day = "2024-09-01",
          .signer = userSigner(),
          .payload = Json::parse(R"({"voyage_uuid":")" + kDeviceVoyage + R"(","sign_off_actual":"2024-08-30"})"),
          .bookVersion = "v7" });
}

struct Muster
{
    std::string book = "deck";
    std::string boat = "Boat 2";
    std::string fire = "Fire party B";
    std::optional<std::string> voyage = kDeviceVoyage;
    std::string day = "2024-05-03";
    Json signer = userSigner();
    std::string bookVersion = "v7";
};

EntryDraft muster(const Muster &m)
{
    return setMuster(m.book, m.boat, m.fire, m.voyage, m.day, m.signer, m.bookVersion);
}

TEST(SetMuster, RefusesTheFirstBrokenRuleAndKeepsStationsUntrimmed)
{
    // Both stations share one message, which does not say which of them is blank. A NUL does not
    // make a station non-empty: NUL, space, NUL is refused like a plain blank. The UTF-8 error
    // does name the station, by its payload key.
    expectRefusals<Muster>(
        {}, muster,
        withSignerRefusals<Muster>({
            { "blank boat", [](auto &m) { m.boat = " \t "; }, "muster stations must not be empty" },
            { "empty fire", [](auto &m) { m.fire = ""; }, "muster stations must not be empty" },
            { "ideographic space", [](auto &m) { m.fire = "\u3000"; }, "muster stations must not be empty" },
            { "byte-order mark", [](auto &m) { m.boat = "\uFEFF"; }, "muster stations must not be empty" },
            { "NUL and a blank", [](auto &m) { m.boat = "\0 \0"s; }, "muster stations must not be empty" },
            { "stations before the day",
              [](auto &m) {
                  // The empty day would be refused on its own, so the stations must be checked
                  // first.
                  m.boat = "";
                  m.day = "";
              },
              "muster stations must not be empty" },
            { "day", [](auto &m) { m.day = "2024-05-03 "; }, "day is not YYYY-MM-DD: 2024-05-03 " },
            { "not UTF-8", [](auto &m) { m.fire = "\xFF"; }, "fire_station is not valid UTF-8" },
        }));
    Muster m;
    // Blanks count in the emptiness check but are not trimmed from the result: the two leading
    // spaces stay and just the NUL after them goes.
    m.boat = "  \0Boat 2"s;
    // Without a voyage the draft's voyage stays unset, so the expected draft leaves it out, and
    // the payload has no key for it.
    m.voyage = std::nullopt;
    expectDraft(muster(m),
                { .kind = "muster.set",
                  .day = "2024-05-03",
                  .signer = userSigner(),
                  .payload = Json::parse(R"({"book":"deck","boat_station":"  Boat 2",
                                                        "fire_station":"Fire party B"})"),
                  .bookVersion = "v7" });
}

// Gives 1.1, 1.2 and so on up to count, or count copies of 1.1 when repeat is set. numbered(101)
// ends in 1.101, one entry over the builders' limit.
std::vector<std::string> numbered(std::size_t count, bool repeat = false)
{
    std::vector<std::string> list;
    for (std::size_t i = 0; i < count; ++i)
        list.push_back(repeat ? "1.1" : "1." + std::to_string(i + 1));
    return list;
}

struct Familiarisation
{
    std::string book = "deck";
    std::vector<std::string> itemIds = { "fam-1", "fam-2" };
    std::optional<std::string> voyage = kDeviceVoyage;
    std::string day = "2024-05-03";
    Json signer = userSigner();
    std::string bookVersion = "v7";
};

EntryDraft familiarisation(const Familiarisation &f)
{
    return signFamiliarisation(f.book, f.itemIds, f.voyage, f.day, f.signer, f.bookVersion);
}

TEST(SignFamiliarisation, CountsItemsOnly)
{
    // The limit is 1 to 100 with both ends included, and the message gives the number received.
    // With no items and an empty day the count is reported, so it is checked before the day.
    expectRefusals<Familiarisation>(
        {}, familiarisation,
        withSignerRefusals<Familiarisation>({
            { "no item", [](auto &f) { f.itemIds = {}; }, "item_ids: 1 to 100 needed, got 0" },
            { "101 items", [](auto &f) { f.itemIds = numbered(101); }, "item_ids: 1 to 100 needed, got 101" },
            { "items before the day",
              [](auto &f) {
                  f.itemIds = {};
                  f.day = "";
              },
              "item_ids: 1 to 100 needed, got 0" },
            { "day", [](auto &f) { f.day = "2024-5-3"; }, "day is not YYYY-MM-DD: 2024-5-3" },
        }));
    // The length of the list is what counts, not what is in it: one id repeated a hundred times
    // passes, and so does an empty id.
    expectAcceptances<Familiarisation>({}, familiarisation,
                                       {
                                           { "one", [](auto &f) { f.itemIds = { "fam-1" }; } },
                                           { "100 repeated", [](auto &f) { f.itemIds = numbered(100, true); } },
                                           { "empty item", [](auto &f) { f.itemIds = { "" }; } },
                                       });
    // {} makes a Familiarisation of defaults. The ids must come out as an array in the given
    // order. The voyage is set on the draft alone, unlike the voyage drafts, which repeat it as
    // voyage_uuid.
    expectDraft(familiarisation({}),
                { .kind = "familiarisation.sign",
                  .voyage = kDeviceVoyage,
                  .day = "2024-05-03",
                  .signer = userSigner(),
                  .payload = Json::parse(R"({"book":"deck","item_ids":["fam-1","fam-2"]})"),
                  .bookVersion = "v7" });
}

struct TaskSignature
{
    std::string book = "deck";
    std::vector<std::string> taskNos = { "1.1", "1.2" };
    std::string remark = "";
    std::string overrideReason = "";
    std::optional<std::string> voyage = kDeviceVoyage;
    std::string day = "2024-05-04";
    // The other signed builders default to a user; an officer here takes the second form of signer
    // through to a built draft.
    Json signer = Json::parse(R"({"officer":"3a9d","method":"offline_pin"})");
    std::string bookVersion = "v7";
};

EntryDraft tasks(const TaskSignature &t)
{
    return signTasks(t.book, t.taskNos, t.remark, t.overrideReason, t.voyage, t.day, t.signer, t.bookVersion);
}

TEST(SignTasks, RefusesTheFirstBrokenRuleAndBuildsTheSignature)
{
    // The day in full-width digits looks right on screen but is not ASCII, so it is refused. Task
    // numbers have the same limit as item ids, with task_nos in the message.
    expectRefusals<TaskSignature>(
        {}, tasks,
        withSignerRefusals<TaskSignature>({
            { "no task", [](auto &t) { t.taskNos = {}; }, "task_nos: 1 to 100 needed, got 0" },
            { "101 tasks", [](auto &t) { t.taskNos = numbered(101); }, "task_nos: 1 to 100 needed, got 101" },
            { "day", [](auto &t) { t.day = "２０２４-05-04"; }, "day is not YYYY-MM-DD: ２０２４-05-04" },
            { "remark not UTF-8", [](auto &t) { t.remark = kInvalidUtf8; }, "remark is not valid UTF-8" },
        }));
    // A hundred distinct numbers sit right at the limit. The remark of 10000 characters passes the
    // builder and the shape check, so neither may cap remarks below that.
    expectAcceptances<TaskSignature>({}, tasks,
                                     {
                                         { "100 tasks", [](auto &t) { t.taskNos = numbered(100); } },
                                         { "long remark", [](auto &t) { t.remark = std::string(10000, 'r'); } },
                                     });
    TaskSignature t;
    t.remark = "well\0 done"s;
    // A reason of one NUL becomes an empty text and is accepted, and override_reason stays in the
    // payload with an empty value instead of being left out.
    t.overrideReason = "\0"s;
    expectDraft(tasks(t),
                { .kind = "task.sign",
                  .voyage = kDeviceVoyage,
                  .day = "2024-05-04",
                  .signer = t.signer,
                  .payload = Json::parse(R"({"book":"deck","task_nos":["1.1","1.2"],
                                                       "remark":"well done","override_reason":""})"),
                  .bookVersion = "v7" });
}

// There is no day and no signer, as a registration is an unsigned draft, so its refusals do
// without the shared signer cases.
struct Registration
{
    std::string officerUuid = "5e7a1c3b-9d2f-4a6e-8b0c-1d2e3f4a5b6c";
    std::string name = "Mari Tamm";
    std::string rank = "2nd Officer";
    std::string department = "Deck";
    std::string email = "mari@example.org";
    std::string cocNo = "EST-123";
    std::string cocState = "Estonia";
    std::string phone = "+372 5555 5555";
    std::string specimen = "iVBORw0KGgo=";
    std::string shipCheck = "confirmed";
    std::optional<std::string> voyage = kDeviceVoyage;
    std::string bookVersion = "v7";
};

EntryDraft registration(const Registration &r)
{
    return registerOfficer(r.officerUuid, r.name, r.rank, r.department, r.email, r.cocNo, r.cocState, r.phone,
                           r.specimen, r.shipCheck, r.voyage, r.bookVersion);
}

TEST(RegisterOfficer, RefusesTheFirstBrokenRuleAndBuildsTheRegistration)
{
    // Department and ship check are compared exactly, so deck and Confirmed are refused for their
    // case. One message covers both an absent specimen and one that is too long.
    expectRefusals<Registration>(
        {}, registration,
        {
            { "department in lower case", [](auto &r) { r.department = "deck"; }, "department must be Deck or Engine" },
            { "department before ship check",
              [](auto &r) {
                  // Both values are wrong and the department is the one reported.
                  r.department = "";
                  r.shipCheck = "";
              },
              "department must be Deck or Engine" },
            { "ship check", [](auto &r) { r.shipCheck = "Confirmed"; }, "ship_check must be confirmed or corrected" },
            { "no specimen", [](auto &r) { r.specimen = ""; }, "specimen missing or too long" },
            { "specimen too long", [](auto &r) { r.specimen = std::string(200001, 'A'); },
              "specimen missing or too long" },
            { "name not UTF-8", [](auto &r) { r.name = kInvalidUtf8; }, "name is not valid UTF-8" },
        });
    // A specimen may have 200000 characters, and 200001 is refused. Engine passes with the rank
    // 2nd Officer, whose own department is Deck, so the builder does not compare the two. Name and
    // rank may be empty.
    expectAcceptances<Registration>({}, registration,
                                    {
                                        { "longest specimen", [](auto &r) { r.specimen = std::string(200000, 'A'); } },
                                        { "corrected", [](auto &r) { r.shipCheck = "corrected"; } },
                                        { "Engine", [](auto &r) { r.department = "Engine"; } },
                                        { "empty name and rank", [](auto &r) { r.name = r.rank = ""; } },
                                    });
    Registration r;
    // Name and phone both lose their NULs. The payload must also hold public_key as null, which no
    // input supplies, and the specimen under the key specimen_png.
    r.name = "Mari\0 Tamm"s;
    r.phone = "\0+372"s;
    expectDraft(registration(r),
                { .kind = "officer.register",
                  .voyage = kDeviceVoyage,
                  .payload = Json::parse(R"({"officer_uuid":"5e7a1c3b-9d2f-4a6e-8b0c-1d2e3f4a5b6c",
                                       "name":"Mari Tamm","rank":"2nd Officer","department":"Deck",
                                       "email":"mari@example.org","coc_no":"EST-123","coc_state":"Estonia",
                                       "phone":"+372","specimen_png":"iVBORw0KGgo=","public_key":null,
                                       "ship_check":"confirmed"})"),
                  .bookVersion = "v7" });
}

struct AccountRegistration
{
    std::string officerUuid = "5e7a1c3b-9d2f-4a6e-8b0c-1d2e3f4a5b6c";
    std::int64_t userId = 77;
    std::string name = "Jaan Kask";
    std::string rank = "";
    // An empty specimen is accepted here, while registerOfficer refuses it; the upper limit of
    // 200000 characters is the same.
    std::string specimen = "";
    std::optional<std::string> voyage = std::nullopt;
    std::string bookVersion = "v7";
};

EntryDraft accountRegistration(const AccountRegistration &a)
{
    return registerAccountOfficer(a.officerUuid, a.userId, a.name, a.rank, a.specimen, a.voyage, a.bookVersion);
}

TEST(RegisterAccountOfficer, RefusesTheFirstBrokenRuleAndBuildsTheRegistration)
{
    expectRefusals<AccountRegistration>(
        {}, accountRegistration,
        {
            { "no uuid",
              [](auto &a) {
                  // User id 0 is refused on its own in the next case, so the uuid must be checked
                  // first.
                  a.officerUuid = "";
                  a.userId = 0;
              },
              "officer uuid missing" },
            { "user id 0", [](auto &a) { a.userId = 0; }, "user_id must be a server user id" },
            { "negative user id", [](auto &a) { a.userId = -5; }, "user_id must be a server user id" },
            { "specimen too long", [](auto &a) { a.specimen = std::string(200001, 'A'); }, "specimen too long" },
        });
    expectAcceptances<AccountRegistration>(
        {}, accountRegistration, { { "longest specimen", [](auto &a) { a.specimen = std::string(200000, 'A'); } } });
    AccountRegistration a;
    a.rank = "Mas\0ter"s;
    // An id such as period:4 is accepted here, although the update, confirm and sign-off builders
    // refuse that form.
    a.voyage = "period:4";
    // The kind and the keys match those of registerOfficer, with user_id added after officer_uuid.
    // What this builder takes no input for, such as department and email, is written as empty
    // text, and ship_check is set to confirmed.
    expectDraft(accountRegistration(a),
                { .kind = "officer.register",
                  .voyage = "period:4",
                  .payload = Json::parse(R"({"officer_uuid":"5e7a1c3b-9d2f-4a6e-8b0c-1d2e3f4a5b6c",
                                              "user_id":77,"name":"Jaan Kask","rank":"Master","department":"",
                                              "email":"","coc_no":"","coc_state":"","phone":"","specimen_png":"",
                                              "public_key":null,"ship_check":"confirmed"})"),
                  .bookVersion = "v7" });
}

TEST(SignerFor, PrefersTheServerUserId)
{
    struct Case
    {
        std::string officer;
        std::string signer; // "" when refused
    };
    // A whole-number user_id wins, even 0, which registerAccountOfficer refuses. A user_id that is
    // a text or null is passed over for officer_uuid. 5.0 is a JSON float, not an integer, so with
    // an empty uuid beside it no signer is left.
    const std::vector<Case> cases = {
        { R"({"user_id":0})", R"({"user":0,"method":"offline_pin"})" },
        { R"({"user_id":5,"officer_uuid":"o-1"})", R"({"user":5,"method":"offline_pin"})" },
        { R"({"user_id":"5","officer_uuid":"o-1"})", R"({"officer":"o-1","method":"offline_pin"})" },
        { R"({"user_id":null,"officer_uuid":"o-1"})", R"({"officer":"o-1","method":"offline_pin"})" },
        { R"({"user_id":5.0,"officer_uuid":""})", "" },
        { R"({"officer_uuid":7})", "" },
        { R"({})", "" },
        { R"([])", "" },
    };
    for (const Case &c : cases) {
        const Json officer = Json::parse(c.officer);
        if (c.signer.empty()) {
            try {
                signerFor(officer);
                // Reached only when signerFor returns. An exception of another type is not caught
                // here and fails the test.
                ADD_FAILURE() << c.officer;
            } catch (const ArgumentError &error) {
                EXPECT_STREQ(error.what(), "officer has neither user_id nor officer_uuid");
            }
        } else {
            // Comparing the text checks the key order and tells 5 from 5.0, which compare equal as
            // JSON numbers.
            EXPECT_EQ(signerFor(officer).dump(), Json::parse(c.signer).dump()) << c.officer;
        }
    }
}

// What the builders let through and the append's shape check refuses: the screens catch both.
TEST(VoyageAndBookDrafts, SomeInputsPassTheBuilderAndFailTheShapeCheck)
{
    const auto problems = [](const EntryDraft &draft) { return test::shapeProblems(draft); };
    Confirmation c;
    // Any text will do as a method for the builder, but the shape check does not take sms.
    c.signer = Json::parse(R"({"user":42,"method":"sms"})");
    EXPECT_EQ(problems(confirm(c)), std::vector<std::string> { "bad signer" });
    // The builder counts a user only when it is a whole number. The text "42" is not one, so the
    // officer is the single signer it sees and the draft goes through. With the number 42 beside
    // an officer, the shared cases expect a refusal.
    c.signer = Json::parse(R"({"user":"42","officer":"o-1","method":"offline_pin"})");
    EXPECT_EQ(problems(confirm(c)), std::vector<std::string> { "bad signer" });
    // An empty officer is still a text, which is enough for the builder.
    c.signer = Json::parse(R"({"officer":"","method":"offline_pin"})");
    EXPECT_EQ(problems(confirm(c)), std::vector<std::string> { "bad signer" });

    Registration r;
    // registerOfficer drops NULs from name and phone but passes the rank on as given, so this one
    // reaches the entry. registerAccountOfficer does drop it from the rank.
    r.rank = "2nd\0Officer"s;
    EXPECT_EQ(problems(registration(r)), std::vector<std::string> { "NUL character" });

    TaskSignature t;
    // Task numbers are passed on as given too, unlike the remark.
    t.taskNos = { "1.1\0"s };
    EXPECT_EQ(problems(tasks(t)), std::vector<std::string> { "NUL character" });
    // Assigning {} restores the defaults, so the NUL from the previous step is gone and the draft
    // has one problem. The comparison is with the whole list of problems.
    t = {};
    // The builder sets no limit that 101 characters would break; the shape check does.
    t.voyage = std::string(101, 'v');
    EXPECT_EQ(problems(tasks(t)), std::vector<std::string> { "bad voyage" });
    t = {};
    // The builder does not test the book version, so an empty one is found by the shape check
    // alone.
    t.bookVersion = "";
    EXPECT_EQ(problems(tasks(t)), std::vector<std::string> { "bad book_version" });
}

} // namespace
} // namespace kelvora
