/*
 * Checks how entries are built, chained by hash and judged for shape. A fixed first entry is the
 * base: building it must give a known hash, and a second entry takes that hash as its previous
 * one. The shape tests change a fresh copy for each case and compare the whole list of problems,
 * in order. Building and hashing refuse bad values by throwing, while the shape check returns a
 * list, empty for a good entry.
 */
#include "protocol/entry.h"

#include "protocol/canonical_json.h"
#include "protocol/json_limits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using Problems = std::vector<std::string>;

// 2^53 - 1, or 9007199254740991: up to here a double holds every whole number exactly.
constexpr std::int64_t kSafe = (std::int64_t(1) << 53) - 1;

// Computed outside this project: SHA-256 of the previous hash, a line feed and the canonical
// text of the entry without "hash".
constexpr const char *kFirstHash = "bd71114ec32bb1a9c9d164c584968ed36b1cd119fbc0ff50af2c48c7a2fa801d";
constexpr const char *kSecondHash = "5065396329e8344ac6dc67b9cb162ab7bf518754d079dba4cae591f7010f4de3";

// The inputs are fixed so that the hash can be a constant; a change here calls for new known
// hashes. The braced { "1.1" } becomes a list of one text, and the app version isn't passed in but
// comes from buildEntry.
Json firstEntry()
{
    return buildEntry({
        .device = "d1",
        .deviceTime = 1700000000,
        .draft = { .kind = "task.sign",
                   .voyage = std::nullopt,
                   .day = "2024-05-01",
                   .signer = { { "method", "offline_pin" }, { "user", 42 } },
                   .payload = { { "tasks", { "1.1" } } },
                   .bookVersion = "3" },
        .prevHash = genesisHash(),
        .seq = 1,
        .uuid = "u1",
    });
}

TEST(Entry, ChainsTwoEntriesToKnownHashes)
{
    const Json first = firstEntry();
    EXPECT_EQ(first["hash"], kFirstHash);
    EXPECT_EQ(first["prev_hash"], std::string(64, '0'));

    // Day and signer are left out of this draft, and both must turn up as explicit nulls under
    // ship_date and signer, because the hashed text holds those keys too.
    const Json second = buildEntry({
        .device = "d1",
        .deviceTime = 1700000060,
        .draft = { .kind = "task.done", .voyage = "v1", .payload = { { "note", "tab\there é" } }, .bookVersion = "3" },
        .prevHash = first["hash"].get<std::string>(),
        .seq = 2,
        .uuid = "u2",
    });
    EXPECT_EQ(second["hash"], kSecondHash);
    EXPECT_EQ(second["prev_hash"], kFirstHash);
    EXPECT_EQ(second["ship_date"], nullptr);
    EXPECT_EQ(second["signer"], nullptr);
    EXPECT_TRUE(entryShapeErrors(first).empty());
    EXPECT_TRUE(entryShapeErrors(second).empty());
}

TEST(Entry, KeepsTheKeysInTheirOrderAndSortsThemInItsText)
{
    const Json entry = firstEntry();
    std::vector<std::string> keys;
    for (const auto &[key, value] : entry.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string> { "uuid", "device", "seq", "prev_hash", "kind", "voyage", "ship_date",
                                          "device_time", "book_version", "app_version", "signer", "payload", "hash" }));
    // The version is part of the hashed text, so raising it changes this line, the text below and
    // both known hashes.
    EXPECT_EQ(entry["app_version"], "1.0.10");
    EXPECT_EQ(canonicalString(entry),
              std::string(R"({"app_version":"1.0.10","book_version":"3","device":"d1","device_time":1700000000,)")
                  + R"("hash":")" + kFirstHash + R"(","kind":"task.sign","payload":{"tasks":["1.1"]},"prev_hash":")"
                  + std::string(64, '0')
                  + R"(","seq":1,"ship_date":"2024-05-01","signer":{"method":"offline_pin","user":42},)"
                  + R"("uuid":"u1","voyage":null})");
}

TEST(Entry, HashCoversEveryKeyButItsOwn)
{
    const Json entry = firstEntry();
    Json withoutHash = entry;
    withoutHash.erase("hash");
    EXPECT_EQ(entryHash(genesisHash(), withoutHash), kFirstHash);
    // The stored hash is left out of the sum whether it is absent, right or wrong, so an entry can
    // be hashed as it stands without removing the key first.
    EXPECT_EQ(entryHash(genesisHash(), entry), kFirstHash);
    Json otherHash = entry;
    otherHash["hash"] = "x";
    EXPECT_EQ(entryHash(genesisHash(), otherHash), kFirstHash);

    // Just the argument changes here; the entry's own prev_hash keeps its zeros. The previous hash
    // therefore counts by itself.
    EXPECT_NE(entryHash(std::string(63, '0') + "1", entry), kFirstHash);
    for (const auto &[key, value] : entry.items()) {
        if (key == "hash")
            continue;
        Json changed = entry;
        // Texts get one more letter and other values become the text x, so each key really
        // changes, nulls included. This makes seq a text, which entryHash has to accept: it
        // doesn't judge shape.
        changed[key] = value.is_string() ? Json(value.get<std::string>() + "x") : Json("x");
        EXPECT_NE(entryHash(genesisHash(), changed), kFirstHash) << key;
    }
}

TEST(Entry, BuildRefusesWhatTheCanonicalTextRefuses)
{
    const std::vector<std::pair<EntryDraft, std::string>> cases = {
        { { .kind = "k", .payload = { { "a", { { "b", { 1.0 } } } } }, .bookVersion = "3" },
          "floating-point number 1.0" },
        { { .kind = "k",
            .signer = { { "method", "offline_pin" }, { "user", 1 }, { "nimi", { { "ä", 1 } } } },
            .bookVersion = "3" },
          "non-ASCII key ä" },
        { { .kind = "k", .payload = { { "t", "\xED\xB0\x80" } }, .bookVersion = "3" }, "lone surrogate" },
        { { .kind = "k\xC3", .bookVersion = "3" }, "invalid UTF-8" },
    };
    for (const auto &[draft, message] : cases) {
        try {
            buildEntry(
                { .device = "d", .deviceTime = 1, .draft = draft, .prevHash = genesisHash(), .seq = 1, .uuid = "u" });
            ADD_FAILURE() << message << ": built";
        } catch (const CanonicalError &error) {
            EXPECT_EQ(error.message(), message);
        }
    }
}

// One edit to a valid entry and the complete list of problems it must cause; an empty list means
// that the entry stays acceptable.
struct ShapeCase
{
    const char *name;
    std::function<void(Json &)> change;
    Problems problems;
};

void expectShapes(const std::vector<ShapeCase> &cases)
{
    for (const ShapeCase &c : cases) {
        Json entry = firstEntry();
        c.change(entry);
        // Comparing whole lists also catches an extra problem or a wrong order. The edits leave
        // the old hash in place, yet a kind of 100 letters expects no problem: the shape check
        // looks at a hash's form and doesn't recompute it.
        EXPECT_EQ(entryShapeErrors(entry), c.problems) << c.name;
    }
}

std::string repeated(std::string_view text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// An absent key ends the check early: seq is 0 in the first case, yet "bad seq" isn't listed. A
// null value counts as present. The order is that of the keys in a built entry.
TEST(EntryShape, MissingKeysAloneAreReported)
{
    expectShapes({
        { "signer and hash absent, seq bad",
          [](Json &e) {
              e.erase("signer");
              e.erase("hash");
              e["seq"] = 0;
          },
          { "missing signer", "missing hash" } },
        { "null signer is present", [](Json &e) { e["signer"] = nullptr; }, {} },
        { "every key absent",
          [](Json &e) { e = Json::object(); },
          { "missing uuid", "missing device", "missing seq", "missing prev_hash", "missing kind", "missing voyage",
            "missing ship_date", "missing device_time", "missing book_version", "missing app_version", "missing signer",
            "missing payload", "missing hash" } },
    });
}

TEST(EntryShape, ListsProblemsInCheckOrder)
{
    using namespace std::string_literals;
    expectShapes({
        { "bad seq and bad uuid",
          [](Json &e) {
              e["seq"] = 0;
              e["uuid"] = "";
          },
          { "bad uuid", "bad seq" } },
        { "everything wrong",
          [](Json &e) {
              // The fields are spoiled from the last one reported to the first, so the expected
              // order can't come from the order of the edits. Problems found by walking the values
              // come first, then the fields in a fixed order that differs from the key order:
              // voyage, for one, follows hash.
              e["signer"] = { { "method", "offline_pin" } };
              // Two floats and two NULs sit here, yet each kind is listed once. The s suffix is
              // needed: without it the text would end at its NUL.
              e["payload"] = Json::array({ 1.5, "a\0b"s, { { "ä", 1 } }, 2.5, "\0"s });
              e["ship_date"] = "2024-5-01";
              e["voyage"] = 5;
              e["hash"] = "";
              e["prev_hash"] = nullptr;
              e["device_time"] = "1";
              e["seq"] = -1;
              e["app_version"] = 1;
              e["book_version"] = "";
              e["kind"] = std::string(101, 'k');
              e["device"] = nullptr;
              e["uuid"] = Json::object();
          },
          { "floating-point number", "NUL character", "non-ASCII key", "bad uuid", "bad device", "bad kind",
            "bad book_version", "bad app_version", "bad seq", "bad device_time", "bad prev_hash", "bad hash",
            "bad voyage", "bad ship_date", "bad payload", "bad signer" } },
    });
}

TEST(EntryShape, DeepWalksReportOnce)
{
    using namespace std::string_literals;
    expectShapes({
        { "NUL three levels down",
          [](Json &e) {
              e["payload"] = { { "a", { { "b", { "ok", "x\0y"s } } } } };
          },
          { "NUL character" } },
        { "NUL in a key",
          [](Json &e) {
              // NUL is an ASCII character, so this key gives the NUL problem and not the one for
              // non-ASCII keys.
              e["payload"] = { { "a\0"s, 1 } };
          },
          { "NUL character" } },
        { "NUL in two places",
          [](Json &e) {
              e["payload"] = { { "a", "\0"s }, { "b", "\0"s } };
          },
          { "NUL character" } },
        { "non-ASCII key deep",
          [](Json &e) {
              e["payload"] = { { "l", { { { "x", { { "ä", 1 } } } } } } };
          },
          { "non-ASCII key" } },
        { "non-ASCII value is fine",
          [](Json &e) {
              e["payload"] = { { "a", "ä" } };
          },
          {} },
        { "floats everywhere",
          [](Json &e) {
              // Three floats at three depths give a single problem. A seq of 1.0 in the next case
              // gives two, since it is a float and also not an integer.
              e["payload"] = { { "a", 1.0 }, { "b", { 2.0, { { "c", 3.0 } } } } };
          },
          { "floating-point number" } },
        { "float seq", [](Json &e) { e["seq"] = 1.0; }, { "floating-point number", "bad seq" } },
    });
}

// The payload nested `depth` levels below the entry, built without recursive copies.
void nestPayload(Json &entry, std::size_t depth)
{
    // The entry is level 1, its payload map level 2 and this list level 3, which is why the loop
    // starts at 3. A depth of 5 runs it twice and gives three lists; a depth below 3 still gives
    // one.
    Json value = Json::array();
    for (std::size_t level = 3; level < depth; ++level) {
        Json outer = Json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    // The payload stays a map, so that "bad payload" doesn't join the expected problems.
    entry["payload"] = Json::object();
    entry["payload"]["deep"] = std::move(value);
}

// The walks recurse: a payload 20,000 lists deep (40 KB of text) must be a shape problem, not
// a stack overflow, also in the hash that building an entry computes.
TEST(EntryShape, RefusesValuesNestedDeeperThanTheLimit)
{
    const std::string tooDeep = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    expectShapes({
        { "at the limit", [](Json &e) { nestPayload(e, kMaxJsonDepth); }, {} },
        { "one level more", [](Json &e) { nestPayload(e, kMaxJsonDepth + 1); }, { tooDeep } },
        { "20,000 levels", [](Json &e) { nestPayload(e, 20000); }, { tooDeep } },
        { "deep with a bad seq",
          [](Json &e) {
              // Excess depth doesn't end the check: the fields are still judged, and "bad seq"
              // follows.
              nestPayload(e, 20000);
              e["seq"] = 0;
          },
          { tooDeep, "bad seq" } },
    });

    Json entry = firstEntry();
    nestPayload(entry, 20000);
    EXPECT_THROW(entryHash(genesisHash(), entry), CanonicalError);
}

// The limit is 100 UTF-16 units, not bytes or characters. é is two bytes but one unit, so 100 of
// them fit; the emoji is a surrogate pair, so 50 fill the limit, and 99 letters plus one emoji
// make 101 units though 100 characters. voyage may be empty, while book_version may not.
TEST(EntryShape, CountsTextLengthsInUtf16Units)
{
    const std::string e100 = repeated("é", 100);
    const std::string ship50 = repeated("\U0001F6A2", 50);
    expectShapes({
        { "kind of 100", [](Json &e) { e["kind"] = std::string(100, 'k'); }, {} },
        { "kind of 101", [](Json &e) { e["kind"] = std::string(101, 'k'); }, { "bad kind" } },
        { "kind of 100 two-byte characters", [&](Json &e) { e["kind"] = e100; }, {} },
        { "kind of 101 two-byte characters", [&](Json &e) { e["kind"] = e100 + "é"; }, { "bad kind" } },
        { "uuid of 50 surrogate pairs", [&](Json &e) { e["uuid"] = ship50; }, {} },
        { "uuid of 99 units and a pair",
          [&](Json &e) { e["uuid"] = std::string(99, 'u') + "\U0001F6A2"; },
          { "bad uuid" } },
        { "empty book_version", [](Json &e) { e["book_version"] = ""; }, { "bad book_version" } },
        { "voyage empty", [](Json &e) { e["voyage"] = ""; }, {} },
        { "voyage of 100", [&](Json &e) { e["voyage"] = e100; }, {} },
        { "voyage of 101", [](Json &e) { e["voyage"] = std::string(101, 'v'); }, { "bad voyage" } },
        { "voyage of 101 two-byte characters", [&](Json &e) { e["voyage"] = e100 + "é"; }, { "bad voyage" } },
    });
}

// seq runs from 1 to 2^53 - 1, and device_time reaches equally far on both sides of zero. The
// parsed 9007199254740991 is held as unsigned, while kSafe is signed, and both must pass.
TEST(EntryShape, BoundsTheIntegers)
{
    expectShapes({
        { "seq 0", [](Json &e) { e["seq"] = 0; }, { "bad seq" } },
        { "seq largest safe", [](Json &e) { e["seq"] = kSafe; }, {} },
        { "seq 2^53", [](Json &e) { e["seq"] = kSafe + 1; }, { "bad seq" } },
        { "seq parsed", [](Json &e) { e["seq"] = Json::parse("9007199254740991"); }, {} },
        { "seq beyond signed range", [](Json &e) { e["seq"] = Json::parse("18446744073709551615"); }, { "bad seq" } },
        { "seq as text", [](Json &e) { e["seq"] = "1"; }, { "bad seq" } },
        { "device_time negative safe", [](Json &e) { e["device_time"] = -kSafe; }, {} },
        { "device_time -2^53", [](Json &e) { e["device_time"] = -kSafe - 1; }, { "bad device_time" } },
        { "device_time 2^53", [](Json &e) { e["device_time"] = kSafe + 1; }, { "bad device_time" } },
        { "device_time null", [](Json &e) { e["device_time"] = nullptr; }, { "bad device_time" } },
    });
}

// A hash is exactly 64 lower-case hex digits, and a day is null or four, two and two ASCII digits
// joined by hyphens. The calendar isn't consulted, so 2024-13-45 passes. The line feed rows catch
// a pattern match that tolerates one at the end.
TEST(EntryShape, ChecksHashesDaysAndPayload)
{
    expectShapes({
        { "upper-case hash", [](Json &e) { e["hash"] = std::string(64, 'A'); }, { "bad hash" } },
        { "63 digits", [](Json &e) { e["prev_hash"] = std::string(63, '0'); }, { "bad prev_hash" } },
        { "trailing line feed", [](Json &e) { e["prev_hash"] = std::string(64, '0') + "\n"; }, { "bad prev_hash" } },
        { "non-hex letter", [](Json &e) { e["hash"] = std::string(63, 'f') + "g"; }, { "bad hash" } },
        { "month 13 day 45", [](Json &e) { e["ship_date"] = "2024-13-45"; }, {} },
        { "null day", [](Json &e) { e["ship_date"] = nullptr; }, {} },
        { "one-digit month", [](Json &e) { e["ship_date"] = "2024-5-01"; }, { "bad ship_date" } },
        { "day with line feed", [](Json &e) { e["ship_date"] = "2024-05-01\n"; }, { "bad ship_date" } },
        { "non-ASCII digits", [](Json &e) { e["ship_date"] = "٢٠٢٤-05-01"; }, { "bad ship_date" } },
        { "day as number", [](Json &e) { e["ship_date"] = 20240501; }, { "bad ship_date" } },
        { "null payload", [](Json &e) { e["payload"] = nullptr; }, { "bad payload" } },
        { "list payload", [](Json &e) { e["payload"] = Json::array(); }, { "bad payload" } },
        { "empty payload", [](Json &e) { e["payload"] = Json::object(); }, {} },
    });
}

TEST(EntryShape, AcceptsOnlyTheTwoSignerForms)
{
    // A signer is null or a map with method offline_pin or offline_qr and exactly one of two
    // members: officer as non-empty text, or user as an integer, negative ones included. Both
    // together fail, and so does neither. A further member such as name is ignored.
    const std::vector<std::pair<Json, bool>> signers = {
        { nullptr, true },
        { { { "officer", "x" }, { "method", "offline_pin" } }, true },
        { { { "method", "offline_qr" }, { "user", 5 } }, true },
        { { { "method", "offline_pin" }, { "user", -5 } }, true },
        { { { "method", "offline_pin" }, { "user", 5 }, { "name", "A" } }, true },
        { { { "method", "offline_pin" }, { "officer", "x" }, { "user", 5 } }, false },
        { { { "method", "offline_pin" }, { "officer", "" } }, false },
        { { { "method", "offline_pin" }, { "officer", 7 } }, false },
        { { { "method", "offline_pin" }, { "user", "5" } }, false },
        { { { "method", "offline_pin" }, { "user", nullptr } }, false },
        { { { "method", "pin" }, { "user", 5 } }, false },
        { { { "method", nullptr }, { "user", 5 } }, false },
        { { { "user", 5 } }, false },
        { { { "method", "offline_pin" } }, false },
        { "offline_pin", false },
        { Json::array({ "offline_pin", 5 }), false },
    };
    for (const auto &[signer, passes] : signers) {
        Json entry = firstEntry();
        entry["signer"] = signer;
        EXPECT_EQ(entryShapeErrors(entry), passes ? Problems {} : Problems { "bad signer" }) << signer.dump();
    }
}

TEST(EntryShape, ErrorNamesEveryProblem)
{
    // what() joins the problems with a comma and a blank for reading, while problems() keeps them
    // as separate items for code.
    const EntryShapeError error({ "bad uuid", "bad seq" });
    EXPECT_STREQ(error.what(), "EntryShapeError: bad uuid, bad seq");
    EXPECT_EQ(error.problems(), (Problems { "bad uuid", "bad seq" }));
}

} // namespace
} // namespace kelvora
