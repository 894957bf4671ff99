/*
 * Exercises saveParticulars, saveCertificates and savePersonal, the three functions that turn a
 * record form into an entry draft: what they refuse and with which message, what they take, and
 * the draft that comes out. A Form holds one set of arguments, each case makes a small change to
 * it, and an adapter per function passes the result on. The field rules common to the three are
 * written once in formPayloadRefusals, and plus joins them to a form's own rules. Several cases
 * break two rules at once, so the order of the checks is pinned as well as the checks.
 */
#include "signing/form_drafts.h"

#include "draft_cases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvora {
namespace {

using namespace std::string_literals;
using Json = nlohmann::ordered_json;
using test::expectAcceptances;
using test::expectDraft;
using test::expectRefusals;
using test::mapOf;

// An id well under the limit of 100 characters that the voyage cases test. Form carries it by
// default, so a plain Form is a voyage's form without a ship.
const std::string kVoyage = "0c9f7a52-6a3e-4d1b-9f0e-2b7c4d5e6f70";

// Each one is a single code point but four bytes in UTF-8. 200 of them take 800 bytes and are
// accepted while 201 are refused, which shows that the limit counts code points and not bytes.
std::string emoji(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += "\U0001F6A2";
    return text;
}

// The defaults are a valid particulars save: one field with its edit time, a voyage and no ship. A
// case therefore needs to state just what it breaks. The certificates test has to replace the
// fields, because their key has no dot.
struct Form
{
    // An empty book is the state reported as "book is missing".
    std::string book = "deck";
    OrderedMap<std::string> fields = mapOf<std::string>({ { "gross_tonnage", "9000" } });
    // Must hold the same keys as fields; a key on one side alone is refused in either direction.
    OrderedMap<std::int64_t> editTimes = mapOf<std::int64_t>({ { "gross_tonnage", 1717000000 } });
    // saveParticulars wants exactly one of ship and voyage, so a case that sets the ship must also
    // clear the voyage to get past that rule.
    std::optional<std::string> ship = std::nullopt;
    std::optional<std::string> voyage = kVoyage;
    std::string bookVersion = "v3";

    // Sets value and edit time under one key, which keeps the two maps paired. Cases about a
    // broken pair call set on one of the maps instead.
    void field(const std::string &key, const std::string &value, std::int64_t time = 1717000001)
    {
        fields.set(key, value);
        editTimes.set(key, time);
    }
};

// The one adapter that passes ship and voyage; the other two forms have neither argument.
EntryDraft particulars(const Form &f)
{
    return saveParticulars(f.book, f.fields, f.editTimes, f.ship, f.voyage, f.bookVersion);
}

// The rules of every record form's fields, after the form's own; `key` is a key the form
// takes. Key bounds apply where the form itself takes any key.
std::vector<test::Refusal<Form>> formPayloadRefusals(const std::string &key, bool keyBounds)
{
    // The lambdas capture key by copy because they run after this function has returned, when the
    // caller's temporary string is gone. On the values: "\xE2\x82" is a three-byte UTF-8 sequence
    // cut short, an edit time of 0 counts as none, and 200 letters plus a NUL make 201 characters,
    // so the NUL counts towards the limit.
    std::vector<test::Refusal<Form>> cases = {
        { "no book", [](auto &f) { f.book = ""; }, "book is missing" },
        { "book before fields",
          [](auto &f) {
              // With both the book and the fields gone, the message must be the one about the
              // book.
              f.book = "";
              f.fields = {};
          },
          "book is missing" },
        { "no field",
          [](auto &f) {
              // Both maps are emptied so that they still match; otherwise the case would also
              // break the rule that pairs fields with edit times.
              f.fields = {};
              f.editTimes = {};
          },
          "no field changed" },
        { "edit time missing", [key](auto &f) { f.fields.set(key, "EE"); }, "every field needs its edit time" },
        { "edit time extra", [key](auto &f) { f.editTimes.set(key, 1); }, "every field needs its edit time" },
        { "value of 201", [key](auto &f) { f.field(key, std::string(201, 'v')); },
          "field " + key + " is over 200 characters" },
        { "201 emoji", [key](auto &f) { f.field(key, emoji(201)); }, "field " + key + " is over 200 characters" },
        { "NUL counts", [key](auto &f) { f.field(key, std::string(200, 'v') + "\0"s); },
          "field " + key + " is over 200 characters" },
        { "value not UTF-8", [key](auto &f) { f.field(key, "\xE2\x82"); }, "field " + key + " is not valid UTF-8" },
        { "edit time 0", [key](auto &f) { f.field(key, "EE", 0); }, "field " + key + " needs its edit time" },
        { "length before edit time", [key](auto &f) { f.field(key, std::string(201, 'v'), 0); },
          "field " + key + " is over 200 characters" },
    };
    // The other two forms check the shape of a key first and refuse these two with their own
    // messages, so just the particulars test asks for them.
    if (keyBounds) {
        // One above the longest accepted key, which is 100; the message repeats the whole key.
        cases.push_back({ "key of 101", [](auto &f) { f.field(std::string(101, 'k'), "x"); },
                          "bad field key: " + std::string(101, 'k') });
        cases.push_back({ "empty key", [](auto &f) { f.field("", "x"); }, "bad field key: " });
    }
    return cases;
}

// Takes both lists by value, so moving the cases out of the second leaves the caller's list alone.
// The form's own cases come first.
template<typename Inputs>
std::vector<test::Refusal<Inputs>> plus(std::vector<test::Refusal<Inputs>> first,
                                        std::vector<test::Refusal<Inputs>> then)
{
    for (auto &c : then)
        first.push_back(std::move(c));
    return first;
}

// Covers the owner of a particulars form, a ship or a voyage but not both, then the shared field
// rules with key bounds on.
TEST(SaveParticulars, BelongsToAShipOrAVoyage)
{
    expectRefusals<Form>(
        {}, particulars,
        plus<Form>(
            {
                { "both",
                  [](auto &f) {
                      // The voyage from the defaults is still set, so the form has two owners. The
                      // book is emptied too, which shows that the owner is checked before the
                      // book.
                      f.ship = "ship:5";
                      f.book = "";
                  },
                  "a ship form or a voyage" },
                { "neither", [](auto &f) { f.voyage = std::nullopt; }, "a ship form or a voyage" },
                { "ship without id",
                  [](auto &f) {
                      // Without clearing the voyage the case would stop at the rule about two
                      // owners and not reach the shape of the ship.
                      f.voyage = std::nullopt;
                      f.ship = "ship:";
                  },
                  "ship is not ship:<id>: ship:" },
                { "ship with a line feed",
                  [](auto &f) {
                      // A line feed after a good id is enough to refuse it, and the message
                      // repeats the ship unchanged.
                      f.voyage = std::nullopt;
                      f.ship = "ship:5\n";
                  },
                  "ship is not ship:<id>: ship:5\n" },
                { "voyage of 101", [](auto &f) { f.voyage = std::string(101, 'v'); }, "voyage is missing" },
                { "empty voyage", [](auto &f) { f.voyage = ""; }, "voyage is missing" },
            },
            formPayloadRefusals("flag", true)));
    // Both limits are inclusive: 200 characters for a value and 100 for a key.
    expectAcceptances<Form>({}, particulars,
                            {
                                { "200 emoji", [](auto &f) { f.field("flag", emoji(200)); } },
                                { "key of 100", [](auto &f) { f.field(std::string(100, 'k'), "x"); } },
                            });

    Form f;
    // The NUL is dropped from the stored value, so "E\0E" becomes "EE" in the payload below. The s
    // suffix matters: a plain literal would end at the NUL and give "E".
    f.field("flag", "E\0E"s, 1717000002);
    expectDraft(particulars(f),
                { .kind = "particulars.save",
                  .voyage = kVoyage,
                  .payload = Json::parse(R"({"book":"deck",
                                      "fields":{"gross_tonnage":"9000","flag":"EE"},
                                      "edited":{"gross_tonnage":1717000000,"flag":1717000002},"ship":null})"),
                  .bookVersion = "v3" });
    // The same form is turned over to a ship: the draft then has no voyage, and the payload
    // carries the ship where it held null before.
    f.voyage = std::nullopt;
    // An id of 18 digits is accepted and kept as text.
    f.ship = "ship:" + std::string(18, '4');
    EntryDraft shipForm = particulars(f);
    EXPECT_EQ(shipForm.voyage, std::nullopt);
    EXPECT_EQ(shipForm.payload["ship"], f.ship);
}

// Ship and voyage are left out, so changing them in a Form has no effect here.
EntryDraft certificates(const Form &f)
{
    return saveCertificates(f.book, f.fields, f.editTimes, f.bookVersion);
}

TEST(SaveCertificates, SplitsKeysAtTheLastDot)
{
    // The default key gross_tonnage has no dot and would be refused, so the base form starts empty
    // and gets one valid key, with row "stcw.a" and column "number".
    Form good;
    good.fields = {};
    good.editTimes = {};
    good.field("stcw.a.number", "A-1");
    // Row and column must both be non-empty, and the column "name" is for rows that start with
    // "free:". A free name needs visible text: a space with U+FEFF, or a lone NUL, counts as no
    // name.
    expectRefusals<Form>(good, certificates,
                         plus<Form>(
                             {
                                 { "no dot", [](auto &f) { f.field("number", "x"); }, "not <row>.<col>: number" },
                                 { "dot first", [](auto &f) { f.field(".number", "x"); }, "not <row>.<col>: .number" },
                                 { "dot last", [](auto &f) { f.field("stcw.", "x"); }, "not <row>.<col>: stcw." },
                                 { "name of a listed certificate", [](auto &f) { f.field("stcw.name", "Mine"); },
                                   "only a free certificate has a name: stcw.name" },
                                 { "free name blank", [](auto &f) { f.field("free:1.name", " \uFEFF"); },
                                   "the certificate needs its name" },
                                 { "free name of NUL", [](auto &f) { f.field("free:1.name", "\0"s); },
                                   "the certificate needs its name" },
                                 { "key shape before form rules",
                                   [](auto &f) {
                                       // The book is missing as well, yet the key's shape is what
                                       // gets reported.
                                       f.book = "";
                                       f.field("x", "y");
                                   },
                                   "not <row>.<col>: x" },
                             },
                             formPayloadRefusals("stcw.b.number", false)));
    expectAcceptances<Form>(good, certificates,
                            {
                                { "free name", [](auto &f) { f.field("free:1.name", "Radar course"); } },
                                { "dotted row keeps its first dot", [](auto &f) { f.field("free:a.b.name", "R"); } },
                            });
    // This payload has no ship member at all, unlike the particulars one, where it is present as
    // null.
    expectDraft(certificates(good),
                { .kind = "certificates.save",
                  .payload = Json::parse(R"({"book":"deck","fields":{"stcw.a.number":"A-1"},
                                          "edited":{"stcw.a.number":1717000001}})"),
                  .bookVersion = "v3" });
}

// Passes two layout keys and a count of three training officer rows, so rows 0 to 2 exist.
// gross_tonnage is among the layout keys to let the default Form through.
EntryDraft personal(const Form &f)
{
    return savePersonal(f.book, f.fields, f.editTimes, { "gross_tonnage", "birth_day" }, 3, f.bookVersion);
}

// A key is either in the layout or reads to.<row>.<col>. With three rows, 2 passes and 3 does not;
// "002" is row 2, but the four digits of "0001" are refused even though row 1 exists.
TEST(SavePersonal, TakesLayoutKeysAndTrainingOfficerRows)
{
    expectRefusals<Form>(
        {}, personal,
        plus<Form>(
            {
                { "unknown", [](auto &f) { f.field("shoe_size", "44"); }, "unknown field: shoe_size" },
                { "row equal to the count", [](auto &f) { f.field("to.3.name", "x"); }, "unknown field: to.3.name" },
                { "column phone", [](auto &f) { f.field("to.0.phone", "x"); }, "unknown field: to.0.phone" },
                { "four digits", [](auto &f) { f.field("to.0001.name", "x"); }, "unknown field: to.0001.name" },
                { "trailing line feed", [](auto &f) { f.field("to.1.name\n", "x"); }, "unknown field: to.1.name\n" },
                { "keys before form rules",
                  [](auto &f) {
                      // An unknown key is reported ahead of the missing book, as with the
                      // certificates.
                      f.book = "";
                      f.field("x", "y");
                  },
                  "unknown field: x" },
            },
            formPayloadRefusals("to.1.ship", false)));
    // These and the draft below use the columns email, ship, occupation and name; phone is refused
    // above.
    expectAcceptances<Form>({}, personal,
                            {
                                { "last row", [](auto &f) { f.field("to.2.email", "a@b.c"); } },
                                { "leading zeros", [](auto &f) { f.field("to.002.ship", "S"); } },
                                { "occupation", [](auto &f) { f.field("to.0.occupation", "Master"); } },
                            });
    Form f;
    f.field("to.0.name", "Mari");
    expectDraft(personal(f),
                { .kind = "personal.save",
                  .payload = Json::parse(R"({"book":"deck",
                                   "fields":{"gross_tonnage":"9000","to.0.name":"Mari"},
                                   "edited":{"gross_tonnage":1717000000,"to.0.name":1717000001}})"),
                  .bookVersion = "v3" });
}

} // namespace
} // namespace kelvora
