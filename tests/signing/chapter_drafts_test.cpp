/*
 * Tests the functions that turn what was typed on a screen into entry drafts for rows, reviews,
 * certificates, services, assessments, feedback and months, and that pick the voyage of a row.
 * Each builder has a struct of valid inputs; a case changes one or two members and names the
 * message expected, and a case with two broken members fixes the order of the checks. expectDraft
 * then compares a finished draft as a whole. Signed builders check their own fields first and then
 * voyage, day and signer, while unsigned services and self-assessments check voyage and day first.
 * NUL characters are removed from free text, but not from references and keys.
 */
#include "signing/chapter_drafts.h"

#include "draft_cases.h"
#include "protocol/canonical_json.h"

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

const std::string kVoyage = "0c9f7a52-6a3e-4d1b-9f0e-2b7c4d5e6f70";
const std::string kDay = "2024-06-10";

// Used mostly with a ship emoji, which is one code point, two UTF-16 units and four UTF-8 bytes. A
// limit tested with it shows which of these is counted.
std::string repeated(const std::string &text, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

// The voyage, day and signer checks that follow a signed builder's own.
template<typename Inputs> std::vector<Refusal<Inputs>> signedRefusals(std::vector<Refusal<Inputs>> cases)
{
    // These run after the cases passed in, and the result also gets the signer cases. The input
    // struct therefore needs members named voyage, day and signer.
    cases.push_back({ "no voyage", [](Inputs &i) { i.voyage = ""; }, "voyage is missing" });
    // 100 is the longest voyage accepted, and a longer one gives the same message as an empty one.
    cases.push_back({ "voyage of 101", [](Inputs &i) { i.voyage = std::string(101, 'v'); }, "voyage is missing" });
    cases.push_back({ "voyage before day",
                      [](Inputs &i) {
                          i.voyage = "";
                          i.day = "";
                      },
                      "voyage is missing" });
    // The line feed guards against a pattern whose end anchor also matches just before a final
    // line break.
    cases.push_back({ "day", [](Inputs &i) { i.day = "2024-06-10\n"; }, "day is not YYYY-MM-DD: 2024-06-10\n" });
    cases.push_back({ "day before signer",
                      [](Inputs &i) {
                          i.day = "x";
                          i.signer = nullptr;
                      },
                      "day is not YYYY-MM-DD: x" });
    return withSignerRefusals<Inputs>(std::move(cases));
}

// The payload is given as JSON text, so the expected draft reads as it would be stored; the rest
// matches the default inputs of the signed structs.
EntryDraft signedDraft(std::string kind, const std::string &payload)
{
    return { .kind = std::move(kind),
             .voyage = kVoyage,
             .day = kDay,
             .signer = userSigner(),
             .payload = Json::parse(payload),
             .bookVersion = "v3" };
}

// Valid as it stands, so a refusal can come just from what a case changes. Note the two days:
// fields holds the day of the row, day is the day of the draft.
struct RowSave
{
    std::string book = "deck";
    std::string kind = "cargo";
    std::string row = "r-7f3a";
    JsonFields fields = mapOf<Json>({ { "day", "2024-06-09" }, { "tonnes", 1200 } });
    std::optional<std::string> voyage = kVoyage;
    std::string day = kDay;
    std::string bookVersion = "v3";
};

EntryDraft saveRow(const RowSave &r)
{
    return saveBookRow(r.book, r.kind, r.row, r.fields, r.voyage, r.day, r.bookVersion);
}

TEST(SaveBookRow, RefusesTheFirstBrokenRule)
{
    const auto fields = [](std::initializer_list<std::pair<std::string, Json>> items) {
        // The map is moved into the returned lambda. An initializer_list does not own its items,
        // so capturing the list itself would leave the case with dangling data.
        return [map = mapOf<Json>(items)](RowSave &r) { r.fields = map; };
    };
    // The order is kind, row, voyage, fields, row day, draft day. A reference starting with "row:"
    // needs 1 to 18 digits, and 18 digits always fit into 64 bits. Other references are limited to
    // 100 UTF-16 units: 51 emoji make 102 and are refused. A number must be whole by type and not
    // just by value, so 2.0 is refused. A missing row day is reported as null.
    expectRefusals<RowSave>(
        {}, saveRow,
        {
            { "review is no cadet row", [](auto &r) { r.kind = "review"; }, "not a cadet row kind: review" },
            { "kind before row",
              [](auto &r) {
                  // Both are broken, and the kind is reported.
                  r.kind = "";
                  r.row = "";
              },
              "not a cadet row kind: " },
            { "empty row", [](auto &r) { r.row = ""; }, "row reference is not valid: " },
            { "row of 19 digits", [](auto &r) { r.row = "row:" + std::string(19, '1'); },
              "row reference is not valid: row:1111111111111111111" },
            { "row: without digits", [](auto &r) { r.row = "row:"; }, "row reference is not valid: row:" },
            { "row:12 with a line feed", [](auto &r) { r.row = "row:12\n"; }, "row reference is not valid: row:12\n" },
            { "device row of 101", [](auto &r) { r.row = std::string(101, 'r'); },
              "row reference is not valid: " + std::string(101, 'r') },
            { "device row of 51 emoji", [](auto &r) { r.row = repeated("\U0001F6A2", 51); },
              "row reference is not valid: " + repeated("\U0001F6A2", 51) },
            { "row not UTF-8", [](auto &r) { r.row = "r\xFF"; }, "row reference is not valid UTF-8" },
            { "server voyage", [](auto &r) { r.voyage = "period:9"; },
              "a row names a device voyage or none: period:9" },
            { "empty voyage", [](auto &r) { r.voyage = ""; }, "a row names a device voyage or none: " },
            { "voyage before fields",
              [](auto &r) {
                  // The empty key would be refused as well, but the voyage is checked sooner.
                  r.voyage = "period:9";
                  r.fields = mapOf<Json>({ { "", 1 } });
              },
              "a row names a device voyage or none: period:9" },
            { "empty key", fields({ { "day", "2024-06-09" }, { "", "x" } }), "unknown field: " },
            { "truth value", fields({ { "day", "2024-06-09" }, { "ok", true } }),
              "field ok is not text or a whole number: true" },
            { "fraction", fields({ { "tonnes", 1.5 }, { "day", "2024-06-09" } }),
              "field tonnes is not text or a whole number: 1.5" },
            { "null", fields({ { "note", nullptr } }), "field note is not text or a whole number: null" },
            { "map", fields({ { "note", Json::object() } }), "field note is not text or a whole number: {}" },
            { "fields before the row day", fields({ { "tonnes", 2.0 } }),
              "field tonnes is not text or a whole number: 2.0" },
            { "no row day", fields({ { "tonnes", 5 } }), "the row needs its day (YYYY-MM-DD): null" },
            { "row day as a number", fields({ { "day", 20240609 } }), "the row needs its day (YYYY-MM-DD): 20240609" },
            { "row day shape", fields({ { "day", "9.6.2024" } }), "the row needs its day (YYYY-MM-DD): 9.6.2024" },
            { "draft day", [](auto &r) { r.day = "2024-6-10"; }, "day is not YYYY-MM-DD: 2024-6-10" },
        });
}

TEST(SaveBookRow, AcceptsReferencesUpToTheirBounds)
{
    // These sit exactly on the bounds: 18 digits, 100 characters, and 50 emoji, which are 100
    // UTF-16 units. A missing voyage is accepted here, while an empty one is refused.
    expectAcceptances<RowSave>({}, saveRow,
                               {
                                   { "row:1", [](auto &r) { r.row = "row:1"; } },
                                   { "row of 18 digits", [](auto &r) { r.row = "row:" + std::string(18, '9'); } },
                                   { "device row of 100", [](auto &r) { r.row = std::string(100, 'r'); } },
                                   { "device row of 50 emoji", [](auto &r) { r.row = repeated("\U0001F6A2", 50); } },
                                   { "no voyage", [](auto &r) { r.voyage = std::nullopt; } },
                                   { "voyage of 100", [](auto &r) { r.voyage = std::string(100, 'v'); } },
                                   { "publication", [](auto &r) { r.kind = "publication"; } },
                                   { "steering", [](auto &r) { r.kind = "steering"; } },
                               });
}

TEST(SaveBookRow, BuildsTheRowWithStrippedFields)
{
    RowSave r;
    // The s suffix matters: without it the text would end at the NUL and become "Tal". The NUL is
    // dropped from inside the port, and a negative whole number is a valid field.
    r.fields = mapOf<Json>({ { "port", "Tal\0linn"s }, { "day", "2024-06-09" }, { "tonnes", -3 } });
    // With no voyage, the draft expected below has none either, in place of an empty text.
    r.voyage = std::nullopt;
    expectDraft(saveRow(r),
                { .kind = "bookrow.save",
                  .day = kDay,
                  .payload = Json::parse(R"({"book":"deck","kind":"cargo","row":"r-7f3a",
                                  "fields":{"port":"Tallinn","day":"2024-06-09","tonnes":-3}})"),
                  .bookVersion = "v3" });
}

struct RowDelete
{
    std::string book = "deck";
    // Refers to a row by number, in contrast to the device reference that RowSave uses.
    std::string row = "row:41";
    std::optional<std::string> voyage = kVoyage;
    std::string day = kDay;
    std::string bookVersion = "v3";
};

EntryDraft deleteRow(const RowDelete &r)
{
    return deleteBookRow(r.book, r.row, r.voyage, r.day, r.bookVersion);
}

TEST(DeleteBookRow, RefusesTheFirstBrokenRuleAndBuildsTheDeletion)
{
    expectRefusals<RowDelete>(
        {}, deleteRow,
        {
            { "row first",
              [](auto &r) {
                  // The voyage is wrong too, which proves that the reference is checked first.
                  r.row = "row:x";
                  r.voyage = "period:1";
              },
              "row reference is not valid: row:x" },
            { "voyage", [](auto &r) { r.voyage = "period:1"; }, "a row names a device voyage or none: period:1" },
            { "day", [](auto &r) { r.day = ""; }, "day is not YYYY-MM-DD: " },
        });
    // A deletion carries just the book and the reference, and no signer, since no officer takes
    // part in it.
    expectDraft(deleteRow({}),
                { .kind = "bookrow.delete",
                  .voyage = kVoyage,
                  .day = kDay,
                  .payload = Json::parse(R"({"book":"deck","row":"row:41"})"),
                  .bookVersion = "v3" });
}

struct RowConfirmation
{
    std::string book = "deck";
    std::string row = "row:41";
    // A plain string, unlike in the save and the delete: a signature always needs a voyage.
    std::string voyage = kVoyage;
    std::string day = kDay;
    Json signer = userSigner();
    std::string bookVersion = "v3";
};

TEST(ConfirmBookRow, ChecksTheRowBeforeVoyageDayAndSigner)
{
    const auto build = [](const RowConfirmation &r) {
        return confirmBookRow(r.book, r.row, r.voyage, r.day, r.signer, r.bookVersion);
    };
    // The own case goes in first, followed by the shared voyage, day and signer cases.
    expectRefusals<RowConfirmation>({}, build,
                                    signedRefusals<RowConfirmation>({
                                        { "row before voyage",
                                          [](auto &r) {
                                              r.row = "";
                                              r.voyage = "";
                                          },
                                          "row reference is not valid: " },
                                    }));
    // 100 characters pass where the shared cases refuse 101.
    expectAcceptances<RowConfirmation>({}, build,
                                       { { "voyage of 100", [](auto &r) { r.voyage = std::string(100, 'v'); } } });
    expectDraft(build({}), signedDraft("bookrow.confirm", R"({"book":"deck","row":"row:41"})"));
}

struct Review
{
    std::string comment = "Neat rows.";
    std::string voyage = kVoyage;
    std::string day = kDay;
    Json signer = userSigner();
    std::string bookVersion = "v3";
};

TEST(Review, RefusesBlankAndLongCommentsCountingCodePoints)
{
    const auto build = [](const Review &r) { return review(r.comment, r.voyage, r.day, r.signer, r.bookVersion); };
    // Blank goes beyond ASCII: a no-break space does not make a comment. A lone NUL is blank too,
    // because it is removed before the check. In "\xC3(" the first byte announces a two-byte
    // character and the second does not continue it, so the text is not valid UTF-8.
    expectRefusals<Review>(
        {}, build,
        signedRefusals<Review>({
            { "blanks", [](auto &r) { r.comment = " \n\t"; }, "the comment is empty" },
            { "no-break space", [](auto &r) { r.comment = "\u00A0"; }, "the comment is empty" },
            { "NUL only", [](auto &r) { r.comment = "\0"s; }, "the comment is empty" },
            { "1001", [](auto &r) { r.comment = std::string(1001, 'c'); }, "comment is over 1000 characters" },
            { "1001 emoji", [](auto &r) { r.comment = repeated("\U0001F6A2", 1001); },
              "comment is over 1000 characters" },
            { "comment before voyage",
              [](auto &r) {
                  r.comment = "";
                  r.voyage = "";
              },
              "the comment is empty" },
            { "not UTF-8", [](auto &r) { r.comment = "\xC3("; }, "comment is not valid UTF-8" },
        }));
    // 1000 emoji are 4000 bytes and still pass, so code points are counted here, unlike for row
    // references. The second case has 1002 characters but loses its two NULs before counting.
    expectAcceptances<Review>(
        {}, build,
        {
            { "1000 emoji", [](auto &r) { r.comment = repeated("\U0001F6A2", 1000); } },
            { "1000 and NUL characters", [](auto &r) { r.comment = std::string(1000, 'c') + "\0\0"s; } },
        });
    Review r;
    // Just the NUL goes. The blanks at both ends stay, so the test for an empty comment does not
    // trim what is stored.
    r.comment = " Neat\0 rows. "s;
    expectDraft(build(r), signedDraft("bookrow.review", R"({"comment":" Neat rows. "})"));
}

struct Colreg
{
    std::vector<std::string> items = { "rule_5", "rule_7" };
    std::string voyage = kVoyage;
    std::string day = kDay;
    Json signer = userSigner();
    std::string bookVersion = "v3";
};

TEST(Colreg, NeedsDistinctNonEmptyItems)
{
    const auto build = [](const Colreg &c) { return colreg(c.items, c.voyage, c.day, c.signer, c.bookVersion); };
    expectRefusals<Colreg>({}, build,
                           signedRefusals<Colreg>({
                               { "none", [](auto &c) { c.items = {}; }, "no COLREG item" },
                               { "repeated",
                                 [](auto &c) {
                                     // The repeated item is not next to its twin, so comparing
                                     // neighbours would miss it.
                                     c.items = { "rule_5", "rule_7", "rule_5" };
                                 },
                                 "COLREG items are not valid" },
                               { "empty",
                                 [](auto &c) {
                                     c.items = { "rule_5", "" };
                                 },
                                 "COLREG items are not valid" },
                           }));
    // The items keep the order in which they were given.
    expectDraft(build({}), signedDraft("bookrow.colreg", R"({"items":["rule_5","rule_7"]})"));
}

struct Cert
{
    // The keys stand in the reverse of the order in which they are written, so a draft that copied
    // the caller's order would fail.
    OrderedMap<std::int64_t> hours
        = mapOf<std::int64_t>({ { "port", 4 }, { "sight", 3 }, { "compass_night", 2 }, { "compass_day", 1 } });
    std::string voyage = kVoyage;
    std::string day = kDay;
    Json signer = userSigner();
    std::string bookVersion = "v3";
};

TEST(Cert, NeedsTheFourHoursInRangeAndWritesThemInTheirOrder)
{
    const auto build = [](const Cert &c) { return cert(c.hours, c.voyage, c.day, c.signer, c.bookVersion); };
    // The message lists the keys in the order of the payload and is the same whether a key is
    // missing, wrong or one too many.
    const std::string needs = "hours need compass_day, compass_night, sight, port";
    expectRefusals<Cert>(
        {}, build,
        signedRefusals<Cert>({
            { "a fifth key", [](auto &c) { c.hours.set("total", 10); }, needs },
            { "three keys",
              [](auto &c) {
                  c.hours = mapOf<std::int64_t>({ { "compass_day", 1 }, { "sight", 1 }, { "port", 1 } });
              },
              needs },
            { "a wrong key",
              [](auto &c) {
                  // There are four keys, but "compass" stands where "compass_night" should. A
                  // check of the number of keys alone would let it through.
                  c.hours
                      = mapOf<std::int64_t>({ { "compass_day", 1 }, { "compass", 1 }, { "sight", 1 }, { "port", 1 } });
              },
              needs },
            { "1000", [](auto &c) { c.hours.set("sight", 1000); }, "hours sight must be 0 to 999: 1000" },
            { "-1", [](auto &c) { c.hours.set("compass_day", -1); }, "hours compass_day must be 0 to 999: -1" },
            { "caller's order decides",
              [](auto &c) {
                  // Setting a key that exists changes its value and not its place. The default map
                  // starts with port and ends with compass_day, so port is reported although it is
                  // changed second.
                  c.hours.set("compass_day", -1);
                  c.hours.set("port", 1000);
              },
              "hours port must be 0 to 999: 1000" },
        }));
    Cert c;
    // 999 and 0 are the two ends of the range, and both are allowed.
    c.hours.set("port", 999);
    c.hours.set("sight", 0);
    expectDraft(build(c),
                signedDraft("bookrow.cert", R"({"hours":{"compass_day":1,"compass_night":2,"sight":0,"port":999}})"));
}

struct Service
{
    JsonFields fields = mapOf<Json>({ { "imo", "9074729" }, { "months", 3 } });
    std::string voyage = kVoyage;
    std::string day = kDay;
    // Used by confirmService; saveService takes no signer.
    Json signer = userSigner();
    std::string bookVersion = "v3";
};

TEST(SaveService, ChecksVoyageAndDayBeforeTheFields)
{
    const auto build = [](const Service &s) { return saveService(s.fields, s.voyage, s.day, s.bookVersion); };
    // An unsigned service needs its voyage, so an overlong one is refused here although rows may
    // be saved without any.
    expectRefusals<Service>(
        {}, build,
        {
            { "voyage first",
              [](auto &s) {
                  s.voyage = std::string(101, 'v');
                  s.day = "";
              },
              "voyage is missing" },
            { "day before fields",
              [](auto &s) {
                  // The unknown key would be refused too, but the fields come last in this
                  // builder.
                  s.day = "";
                  s.fields.set("engine", "x");
              },
              "day is not YYYY-MM-DD: " },
            { "unknown key", [](auto &s) { s.fields.set("engine", "x"); }, "unknown field: engine" },
            { "fraction", [](auto &s) { s.fields.set("days", 2.5); }, "field days is not text or a whole number: 2.5" },
        });
    Service s;
    // A text and a number may stand side by side. The NUL at the end of the position is stripped,
    // and the keys keep their order.
    s.fields = mapOf<Json>({ { "watch_days", 4 }, { "position", "Cadet\0"s }, { "power", "7000 kW" } });
    expectDraft(build(s),
                { .kind = "service.save",
                  .voyage = kVoyage,
                  .day = kDay,
                  .payload = Json::parse(R"({"fields":{"watch_days":4,"position":"Cadet","power":"7000 kW"}})"),
                  .bookVersion = "v3" });
}

TEST(ConfirmService, ChecksTheFieldsBeforeVoyageDayAndSigner)
{
    const auto build
        = [](const Service &s) { return confirmService(s.fields, s.voyage, s.day, s.signer, s.bookVersion); };
    // The same fields as in saveService, but checked ahead of voyage and day, as in the other
    // signed builders.
    expectRefusals<Service>({}, build,
                            signedRefusals<Service>({
                                { "fields before voyage",
                                  [](auto &s) {
                                      // An empty key is unknown whatever its value, and the
                                      // message ends after the colon.
                                      s.fields.set("", 1);
                                      s.voyage = "";
                                  },
                                  "unknown field: " },
                            }));
    expectDraft(build({}), signedDraft("service.confirm", R"({"fields":{"imo":"9074729","months":3}})"));
}

struct SelfAssessment
{
    // The grades stand in another order than the criteria, so the comparison must not depend on
    // order.
    OrderedMap<std::int64_t> grades = mapOf<std::int64_t>({ { "teamwork", 4 }, { "safety", 5 } });
    std::string notes = "";
    std::string studyGroup = "MT-21";
    bool sign = true;
    // nullopt means that the criteria are not known, which is different from an empty list.
    std::optional<std::vector<std::string>> criteria = std::vector<std::string> { "safety", "teamwork" };
    std::string voyage = kVoyage;
    std::string day = kDay;
    std::string bookVersion = "v3";
};

EntryDraft selfAssessment(const SelfAssessment &a)
{
    return kelvoraAssessment(a.grades, a.notes, a.studyGroup, a.sign, a.criteria, a.voyage, a.day, a.bookVersion);
}

TEST(KelvoraAssessment, NeedsEveryGradeOnlyWhenSigned)
{
    // Voyage and day come first, then the range of each grade, then completeness and the lengths.
    // An empty key is refused although its grade 3 is in range. Grades have to match the criteria
    // both ways: one missing and one extra give the same message.
    expectRefusals<SelfAssessment>(
        {}, selfAssessment,
        {
            { "voyage first",
              [](auto &a) {
                  a.voyage = "";
                  a.grades = {};
              },
              "voyage is missing" },
            { "day before grades",
              [](auto &a) {
                  a.day = "2024-06";
                  a.grades = {};
              },
              "day is not YYYY-MM-DD: 2024-06" },
            { "signed without grades", [](auto &a) { a.grades = {}; }, "grades are missing" },
            { "grade 0", [](auto &a) { a.grades.set("safety", 0); }, "grade safety must be 1 to 5: 0" },
            { "grade 6 unsigned",
              [](auto &a) {
                  // Leaving the assessment unsigned lifts the need for completeness and not the
                  // range from 1 to 5.
                  a.sign = false;
                  a.grades = mapOf<std::int64_t>({ { "safety", 6 } });
              },
              "grade safety must be 1 to 5: 6" },
            { "empty key", [](auto &a) { a.grades.set("", 3); }, "grade  must be 1 to 5: 3" },
            { "missing criterion",
              [](auto &a) {
                  // Grades safety and leaves out teamwork, which the criteria ask for.
                  a.grades = mapOf<std::int64_t>({ { "safety", 5 } });
              },
              "every criterion needs a grade" },
            { "extra criterion", [](auto &a) { a.grades.set("humour", 5); }, "every criterion needs a grade" },
            { "notes 2001", [](auto &a) { a.notes = std::string(2001, 'n'); }, "notes is over 2000 characters" },
            { "study group 41", [](auto &a) { a.studyGroup = repeated("\U0001F6A2", 41); },
              "study group is over 40 characters" },
            { "notes before study group",
              [](auto &a) {
                  // Both texts are one character too long, and the notes are reported.
                  a.notes = std::string(2001, 'n');
                  a.studyGroup = std::string(41, 'g');
              },
              "notes is over 2000 characters" },
        });
    expectAcceptances<SelfAssessment>({}, selfAssessment,
                                      {
                                          { "unsigned, no grades",
                                            [](auto &a) {
                                                // An unsigned draft may be saved at any stage, even
                                                // before the first grade.
                                                a.sign = false;
                                                a.grades = {};
                                            } },
                                          { "unsigned, some criteria",
                                            [](auto &a) {
                                                a.sign = false;
                                                a.grades = mapOf<std::int64_t>({ { "safety", 1 } });
                                            } },
                                          { "signed, criteria unknown",
                                            [](auto &a) {
                                                // With unknown criteria, completeness cannot be
                                                // judged, so one grade is enough even when signing.
                                                // No grades at all would still be refused.
                                                a.criteria = std::nullopt;
                                                a.grades = mapOf<std::int64_t>({ { "safety", 1 } });
                                            } },
                                          { "40 emoji", [](auto &a) { a.studyGroup = repeated("\U0001F6A2", 40); } },
                                      });
    SelfAssessment a;
    a.notes = "Calm\0 seas"s;
    // There is no signer although the payload says "sign": true. The cadet's sign is a flag in the
    // payload, and the study group goes in under the key "study_group".
    expectDraft(selfAssessment(a),
                { .kind = "assessment.kelvora",
                  .voyage = kVoyage,
                  .day = kDay,
                  .payload = Json::parse(R"({"ratings":{"teamwork":4,"safety":5},
                                         "notes":"Calm seas","study_group":"MT-21","sign":true})"),
                  .bookVersion = "v3" });
}

struct OfficerAssessment
{
    OrderedMap<std::int64_t> grades = mapOf<std::int64_t>({ { "safety", 3 } });
    std::string notes = "ok";
    // Not optional here: an officer's signature is always measured against known criteria.
    std::vector<std::string> criteria = { "safety" };
    std::string voyage = kVoyage;
    std::string day = kDay;
    Json signer = userSigner();
    std::string bookVersion = "v3";
};

TEST(SignAssessment, NeedsEveryCriterionGraded)
{
    const auto build = [](const OfficerAssessment &a) {
        return signAssessment(a.grades, a.notes, a.criteria, a.voyage, a.day, a.signer, a.bookVersion);
    };
    expectRefusals<OfficerAssessment>(
        {}, build,
        signedRefusals<OfficerAssessment>({
            { "no grades", [](auto &a) { a.grades = {}; }, "grades are missing" },
            { "grade 6", [](auto &a) { a.grades.set("safety", 6); }, "grade safety must be 1 to 5: 6" },
            { "missing criterion", [](auto &a) { a.criteria.push_back("teamwork"); }, "every criterion needs a grade" },
            { "notes", [](auto &a) { a.notes = std::string(2001, 'n'); }, "notes is over 2000 characters" },
            { "grades before voyage",
              [](auto &a) {
                  // The same pair of faults is reported the other way round by the
                  // self-assessment, which names the voyage.
                  a.grades = {};
                  a.voyage = "";
              },
              "grades are missing" },
        }));
    // The officer's payload has neither a study group nor a sign flag, since the signer in the
    // draft does that work.
    expectDraft(build({}), signedDraft("assessment.sign", R"({"ratings":{"safety":3},"notes":"ok"})"));
}

struct Feedback
{
    std::string assignment = "assignment:12";
    // The default holds a "below", so the comment on logbook is needed for these inputs to be
    // valid.
    OrderedMap<std::string> grades = mapOf<std::string>({ { "effort", "meets" }, { "logbook", "below" } });
    OrderedMap<std::string> comments = mapOf<std::string>({ { "logbook", "Gaps in May." } });
    std::string other = "";
    std::string reason = "";
    std::int64_t base = 0;
    std::vector<std::string> criteria = { "logbook", "effort" };
    std::string voyage = kVoyage;
    std::string day = kDay;
    Json signer = userSigner();
    std::string bookVersion = "v3";
};

EntryDraft feedback(const Feedback &f)
{
    return signFeedback(f.assignment, f.grades, f.comments, f.other, f.reason, f.base, f.criteria, f.voyage, f.day,
                        f.signer, f.bookVersion);
}

TEST(SignFeedback, RefusesTheFirstBrokenRule)
{
    // The assignment follows the same limit of 18 digits as a numbered row. A "below" needs a
    // comment with visible text: a blank with an ideographic space, or a lone NUL, is as good as
    // none. Each comment may have 500 characters, the reason 300 and the other text 2000. Base is
    // refused below 0.
    expectRefusals<Feedback>(
        {}, feedback,
        signedRefusals<Feedback>({
            { "assignment", [](auto &f) { f.assignment = "assignment:"; },
              "assignment is not assignment:<id>: assignment:" },
            { "assignment of 19 digits", [](auto &f) { f.assignment = "assignment:" + std::string(19, '1'); },
              "assignment is not assignment:<id>: assignment:" + std::string(19, '1') },
            { "no grades", [](auto &f) { f.grades = {}; }, "grades are missing" },
            { "grade word", [](auto &f) { f.grades.set("effort", "good"); },
              "grade effort is not exceeds, meets or below: good" },
            { "empty key", [](auto &f) { f.grades.set("", "meets"); }, "grade  is not exceeds, meets or below: meets" },
            { "below without comment", [](auto &f) { f.comments = {}; }, "a below needs a comment: logbook" },
            { "below with blank comment", [](auto &f) { f.comments.set("logbook", " \u3000"); },
              "a below needs a comment: logbook" },
            { "below with NUL comment", [](auto &f) { f.comments.set("logbook", "\0"s); },
              "a below needs a comment: logbook" },
            { "missing criterion", [](auto &f) { f.criteria.push_back("safety"); }, "every criterion needs a grade" },
            { "comment without criterion", [](auto &f) { f.comments.set("", "x"); }, "comment without a criterion" },
            { "comment of 501", [](auto &f) { f.comments.set("effort", repeated("\U0001F6A2", 501)); },
              "comment effort is over 500 characters" },
            { "other", [](auto &f) { f.other = std::string(2001, 'o'); }, "other is over 2000 characters" },
            { "reason", [](auto &f) { f.reason = std::string(301, 'r'); }, "reason is over 300 characters" },
            { "negative base", [](auto &f) { f.base = -1; }, "base must be 0 or more" },
            { "grades before criteria",
              [](auto &f) {
                  // Empty criteria would not match the two grades, but the wording of the grades
                  // is checked before that.
                  f.grades.set("effort", "great");
                  f.criteria = {};
              },
              "grade effort is not exceeds, meets or below: great" },
        }));
    // Once logbook is "meets" its comment may stay. A comment may belong to a key without a grade,
    // as long as the key is not empty. 500 emoji pass, so code points are counted. Naming a
    // criterion twice does not ask for a second grade.
    expectAcceptances<Feedback>(
        {}, feedback,
        {
            { "meets without comment", [](auto &f) { f.grades.set("logbook", "meets"); } },
            { "comment for an ungraded key", [](auto &f) { f.comments.set("extra", "noted"); } },
            { "comment of 500 emoji", [](auto &f) { f.comments.set("effort", repeated("\U0001F6A2", 500)); } },
            { "criteria repeated", [](auto &f) { f.criteria.push_back("effort"); } },
        });
}

TEST(SignFeedback, BuildsTheFeedbackWithStrippedComments)
{
    Feedback f;
    // The empty comment on effort is kept in the payload as it is, since effort is not "below" and
    // needs none. The NUL inside the other comment is removed.
    f.comments = mapOf<std::string>({ { "logbook", "Gaps\0 in May."s }, { "effort", "" } });
    f.other = "o\0"s;
    f.base = 3;
    expectDraft(feedback(f), signedDraft("feedback.sign", R"({"assignment":"assignment:12",
        "ratings":{"effort":"meets","logbook":"below"},"comments":{"logbook":"Gaps in May.","effort":""},
        "other":"o","reason":"","base":3})"));
}

struct Monthly
{
    std::string month = "2024-06";
    std::string department = "deck";
    std::string note = "";
    std::string reason = "";
    std::int64_t base = 0;
    std::string voyage = kVoyage;
    std::string day = kDay;
    Json signer = userSigner();
    std::string bookVersion = "v3";
};

TEST(ConfirmMonth, RefusesTheFirstBrokenRuleAndBuildsTheConfirmation)
{
    const auto build = [](const Monthly &m) {
        return confirmMonth(m.month, m.department, m.note, m.reason, m.base, m.voyage, m.day, m.signer, m.bookVersion);
    };
    // Months run from 01 to 12, and a line feed after a valid month is refused as it is for days.
    // The department is case-sensitive. The reason may have 500 characters here, against 300 in
    // the feedback.
    expectRefusals<Monthly>(
        {}, build,
        signedRefusals<Monthly>({
            { "month 13", [](auto &m) { m.month = "2024-13"; }, "month is not YYYY-MM: 2024-13" },
            { "month 00", [](auto &m) { m.month = "2024-00"; }, "month is not YYYY-MM: 2024-00" },
            { "trailing line feed", [](auto &m) { m.month = "2024-06\n"; }, "month is not YYYY-MM: 2024-06\n" },
            { "Deck", [](auto &m) { m.department = "Deck"; }, "department must be deck or engine: Deck" },
            { "note", [](auto &m) { m.note = std::string(2001, 'n'); }, "note is over 2000 characters" },
            { "reason", [](auto &m) { m.reason = std::string(501, 'r'); }, "reason is over 500 characters" },
            { "base", [](auto &m) { m.base = -2; }, "base must be 0 or more" },
        }));
    Monthly m;
    m.department = "engine";
    // The NUL is stripped and leaves "N", while the empty reason is still written to the payload.
    m.note = "N\0"s;
    m.base = 2;
    expectDraft(build(m), signedDraft("monthly.confirm", R"({"month":"2024-06","department":"engine","note":"N",
        "reason":"","base":2})"));
}

TEST(RowVoyage, PicksTheDeviceVoyageWithTheLatestSignOnThatHoldsTheDay)
{
    // Three of the six can never be picked: "period:1" is a server voyage, one has no id and "d"
    // has no first day. The one without an id would otherwise win on 2025-01-01, as it starts last
    // and never ends.
    const std::vector<VoyageDays> voyages = {
        { "period:1", "2024-01-01", std::nullopt }, { "a", "2024-02-01", "2024-04-30" },
        { "b", "2024-04-01", std::nullopt },        { "c", "2024-04-01", "2024-12-31" },
        { "", "2024-05-01", std::nullopt },         { "d", "", std::nullopt },
    };
    struct Case
    {
        std::string day;
        std::optional<std::string> voyage;
    };
    // On 2024-04-15 the voyages a, b and c hold the day; b and c signed on later than a, and b
    // comes first in the list. On 2024-04-30 a still holds its last day and loses again. By
    // 2025-01-01 c has ended, while b has no end.
    const std::vector<Case> cases = {
        { "2023-12-31", std::nullopt }, // before every device sign-on; the server voyage does not count
        { "2024-02-01", "a" },          { "2024-04-15", "b" }, // b and c begin the same day: the first stays
        { "2024-04-30", "b" },          { "2025-01-01", "b" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(rowVoyage(c.day, voyages), c.voyage) << c.day;
    // The voyage with the later sign-on is listed second here, so the choice rests on the date and
    // not on the place.
    EXPECT_EQ(rowVoyage("2024-03-01", { { "a", "2024-02-01", "2024-04-30" }, { "e", "2024-03-01", "2024-03-31" } }),
              "e");
}

StoredEntry rowEntry(std::string kind, const std::string &row, Json voyage, bool acked,
                     std::optional<std::string> result)
{
    StoredEntry entry;
    // Copied here because the next statement moves kind into the JSON; swapping the two would
    // leave entry.kind empty or unspecified.
    entry.kind = kind;
    // The voyage is passed as Json so that a case can make it null.
    entry.json = Json { { "kind", std::move(kind) }, { "voyage", std::move(voyage) }, { "payload", { { "row", row } } } };
    entry.acked = acked;
    entry.result = std::move(result);
    return entry;
}

TEST(RowEntryVoyage, KeepsTheVoyageOfTheLastOpenSaveOrDelete)
{
    // Covers the day 2024-06-10 used below, so "later" as a result means that no entry decided and
    // the day did.
    const std::vector<VoyageDays> voyages = { { "later", "2024-06-01", std::nullopt } };
    struct Case
    {
        std::string label;
        std::vector<StoredEntry> entries;
        std::string day;
        std::optional<std::string> voyage;
    };
    // An entry is open while it is not acknowledged or its result is "pending". Acknowledged with
    // no result counts as answered, just like "applied" and "check". Of several open ones the last
    // wins, and a delete counts as much as a save. A save whose voyage is null is passed over, and
    // an empty day finds no voyage to fall back on.
    const std::vector<Case> cases = {
        { "unsent save wins over the day's voyage",
          { rowEntry("bookrow.save", "r1", "first", false, {}) },
          "2024-06-10",
          "first" },
        { "last open one",
          { rowEntry("bookrow.save", "r1", "first", false, {}),
            rowEntry("bookrow.delete", "r1", "second", true, "pending") },
          "2024-06-10",
          "second" },
        { "answered entries fall back to the day",
          { rowEntry("bookrow.save", "r1", "first", true, "applied"), rowEntry("bookrow.save", "r1", "x", true, {}) },
          "2024-06-10",
          "later" },
        { "other rows, kinds and voyages are passed over",
          { rowEntry("bookrow.save", "r2", "first", false, {}), rowEntry("bookrow.confirm", "r1", "first", false, {}),
            rowEntry("bookrow.save", "r1", nullptr, false, {}) },
          "2024-06-10",
          "later" },
        { "no day, no voyage", { rowEntry("bookrow.save", "r1", "first", true, "check") }, "", std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(rowEntryVoyage(c.day, c.entries, "r1", voyages), c.voyage) << c.label;

    StoredEntry odd = rowEntry("bookrow.save", "r1", "first", false, {});
    Json oddJson = odd.json;
    // The payload is a list and not a map, so it has no "row" to compare. The entry must be passed
    // over without an error, and the empty day rules out the fallback.
    oddJson["payload"] = Json::array({ "r1" });
    odd.json = std::move(oddJson);
    EXPECT_EQ(rowEntryVoyage("", { odd }, "r1", voyages), std::nullopt);
}

TEST(ChapterDrafts, TellsDeviceRowsAndBookDepartments)
{
    // The prefix is matched exactly: "Row:1" and "rows:1" are ordinary device references.
    for (const std::string &row : { "r"s, std::string(100, 'r'), "Row:1"s, "rows:1"s })
        EXPECT_TRUE(isDeviceRow(row)) << row;
    // "row:x" is neither kind: the prefix takes it out of the device references, and it has no
    // digits to be a numbered one.
    for (const std::string &row : { ""s, std::string(101, 'r'), "row:1"s, "row:x"s, "r\xFF"s })
        EXPECT_FALSE(isDeviceRow(row)) << row;

    for (const char *book : { "deck", "vos_deck_rating", "vos_deck_officer" })
        EXPECT_EQ(chapter_drafts::departmentOf(book), "deck") << book;
    // Anything but the three names above counts as engine, including the empty name and "Deck"
    // with a capital.
    for (const char *book : { "engine", "Deck", "vos_engine", "" })
        EXPECT_EQ(chapter_drafts::departmentOf(book), "engine") << book;
}

// What the builders let through and the append's shape check refuses: the screens catch both.
TEST(ChapterDrafts, SomeInputsPassTheBuilderAndFailTheShapeCheck)
{
    RowConfirmation r;
    // References are not stripped like free text, so the NUL reaches the draft and the shape check
    // finds it.
    r.row = "r\0"s;
    EXPECT_EQ(test::shapeProblems(confirmBookRow(r.book, r.row, r.voyage, r.day, r.signer, r.bookVersion)),
              std::vector<std::string> { "NUL character" });
    Colreg c;
    c.items = { "rule\0_5"s };
    EXPECT_EQ(test::shapeProblems(colreg(c.items, c.voyage, c.day, c.signer, c.bookVersion)),
              std::vector<std::string> { "NUL character" });
    OfficerAssessment a;
    // The same odd key stands in grades and criteria, so the two match and the builder has nothing
    // to refuse.
    a.grades = mapOf<std::int64_t>({ { "safe\0ty"s, 3 } });
    a.criteria = { "safe\0ty"s };
    EXPECT_EQ(
        test::shapeProblems(signAssessment(a.grades, a.notes, a.criteria, a.voyage, a.day, a.signer, a.bookVersion)),
        std::vector<std::string> { "NUL character" });
    // A key outside ASCII stops the hash before the shape check runs.
    RowSave s;
    // The builder accepts this key, as it refuses just empty or otherwise unknown ones by its own
    // rules; the error comes from the canonical form.
    s.fields.set("tonnes_ä", 1);
    EXPECT_THROW(test::shapeProblems(saveRow(s)), CanonicalError);
}

} // namespace
} // namespace kelvora
