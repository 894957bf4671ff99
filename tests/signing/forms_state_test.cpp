/*
 * Checks what FormsState shows for personal details, certificates and ship particulars once the
 * device's saves are combined with the server's package. Saves without a final answer are laid
 * over the package's values, while answered ones leave the values alone and contribute just the
 * server's verdict. The helpers build log entries and a package, stateOf joins them, and the tests
 * compare the resulting views. Later tests cover which save reaches which form, the forms made for
 * voyages whose ship has none, and data of the wrong type, which must be skipped without an
 * exception.
 */
#include "signing/forms_state.h"

#include "support/base_package.h"
#include "support/entry_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::EntryBuilder;
using Values = FormRecordView::Values;

// Refs of the two certificate rows. A save addresses a column as ref, full stop, column, such as
// "cert:1.number".
const std::string certRow = "cert:1";
const std::string freeRow = "free:7";

// Keys in fields are bare field names here, with no row in front. The default book is the one
// stateOf asks for.
EntryBuilder personalSave(Json fields, std::string book = test::deckBook)
{
    return test::entry("personal.save", { { "book", std::move(book) }, { "fields", std::move(fields) } });
}

// Keys in fields carry the row's ref, so one save can touch several rows.
EntryBuilder certificatesSave(Json fields, std::string book = test::deckBook)
{
    return test::entry("certificates.save", { { "book", std::move(book) }, { "fields", std::move(fields) } });
}

// A save of a package ship form ("ship:<id>"), or, with a null ship, of the entry's voyage.
EntryBuilder particularsSave(Json fields, Json ship, std::string book = test::deckBook)
{
    // With a null ship the caller has to chain .voyage(...), since an entry on no voyage reaches
    // no form.
    return test::entry("particulars.save",
                       { { "book", std::move(book) }, { "fields", std::move(fields) }, { "ship", std::move(ship) } });
}

// One reason of a server answer. The fields are passed through unchecked, so tests can also hand
// in a single text or a list with stray values.
Json webNewer(Json fields)
{
    return { { "code", "web_newer" }, { "params", { { "fields", std::move(fields) } } } };
}

// The base package with the personal details, one plain and one free certificate row and the
// particulars form of the star voyage's ship.
Json formsPackage()
{
    Json package = test::basePackage();
    // A reference into package, so the writes below land there. Don't add a key beside this book
    // while it is in use: ordered_json keeps an object's members in a vector, and growth would
    // move them.
    Json &state = package["book_state"][test::deckBook];
    state["personal"]
        = { { "fields", { { "surname", "Tamm" }, { "phone", "5551234" } } }, { "times", Json::object() } };
    // Just the free row has a name. The view shows that name twice, as the row's name and among
    // its values.
    state["certificates"] = Json::array({
        { { "ref", certRow }, { "data", { { "number", "C-100" }, { "valid_to", "2026-01-01" } } } },
        { { "ref", freeRow }, { "name", "Radar course" }, { "data", { { "number", "R-7" } } } },
    });
    // The two ids do different work: ref matches a save that names the ship, and vessel_id ties
    // the form to voyages of that ship. The tonnage is a number on purpose; the view gives it as
    // the text "9000".
    state["particulars"] = Json::array({
        { { "ref", "ship:501" },
          { "vessel_id", test::starShip },
          { "name", "Kelvora Star" },
          { "data", { { "flag", "EE" }, { "gross_tonnage", 9000 } } } },
    });
    return package;
}

// The view and the log are temporaries that end with this return, and many callers pass a
// temporary package too. The tests go on reading the state afterwards, so it must not refer back
// to any of them.
FormsState stateOf(const Json &package, const std::vector<EntryBuilder> &entries)
{
    return FormsState(PackageView(package), test::logOf(entries), test::deckBook);
}

// The result points into rows and lasts no longer than they do. A caller that passes a temporary
// has to use or copy the record within the same expression.
const CertificateView &rowOf(const std::vector<CertificateView> &rows, const std::string &ref)
{
    for (const CertificateView &row : rows) {
        if (row.ref == ref)
            return row;
    }
    // A missing row throws, which fails the test instead of leaving a reference to nothing.
    throw std::out_of_range("no certificate row " + ref);
}

// Keeps the order of the forms, so comparing the refs also catches a wrong order or an extra form.
std::vector<std::string> refsOf(const std::vector<ParticularsView> &forms)
{
    std::vector<std::string> refs;
    for (const ParticularsView &form : forms)
        refs.push_back(form.ref);
    return refs;
}

// Puts the same save through each state an entry can have here and checks values, local state and
// verdict together.
TEST(FormsState, OneSaveByTheServerWordOnIt)
{
    struct Case
    {
        std::string name;
        // Turns the plain save into one with the mark or answer under test.
        std::function<EntryBuilder(EntryBuilder)> marks;
        FormRecordView expected;
    };
    // The save changes just the surname, so the phone comes from the package in both sets, and the
    // surname tells whether the save was laid over.
    const Values overlaid = { { "surname", "Kask" }, { "phone", "5551234" } };
    const Values packaged = { { "surname", "Tamm" }, { "phone", "5551234" } };
    // A conflict still counts as waiting, and a pending save stays visible under its own state.
    // Once acknowledged, applied or put aside, the save no longer covers the package. A web_newer
    // reason is ignored as long as the answer is pending.
    const std::vector<Case> cases = {
        { "unsent", [](EntryBuilder e) { return e; }, { .values = overlaid, .localState = "waiting" } },
        { "in conflict", [](EntryBuilder e) { return e.conflict(); }, { .values = overlaid, .localState = "waiting" } },
        { "pending",
          [](EntryBuilder e) { return e.result("pending"); },
          { .values = overlaid, .localState = "pending" } },
        { "acknowledged without a result", [](EntryBuilder e) { return e.acknowledged(); }, { .values = packaged } },
        { "written", [](EntryBuilder e) { return e.result("applied"); }, { .values = packaged } },
        { "put aside for checking",
          [](EntryBuilder e) { return e.result("check"); },
          { .values = packaged, .check = true } },
        { "written with the web's newer value kept",
          [](EntryBuilder e) {
              // Out of these three reasons come just surname and phone: the other code is passed
              // over, the number 4 is skipped, a single text is taken like a list of one, and the
              // repeated surname is listed once.
              return e.result("applied").reasons(
                  { { { "code", "clock" } }, webNewer({ "surname", 4, "phone" }), webNewer("surname") });
          },
          { .values = packaged, .webNewer = { "surname", "phone" } } },
        { "web_newer on an unanswered save",
          [](EntryBuilder e) { return e.result("pending").reasons({ webNewer({ "surname" }) }); },
          { .values = overlaid, .localState = "pending" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FormsState state = stateOf(formsPackage(), { c.marks(personalSave({ { "surname", "Kask" } })) });
        // Compares the whole view, so a member that a case doesn't name must have its default: no
        // local state, no newer fields, no check.
        EXPECT_EQ(state.personal(), c.expected);
    }
}

// Two saves of one form in both orders. Values and local state come from the unanswered save
// wherever it stands, but the verdict is shown only if the answered save is the last.
TEST(FormsState, AnsweredSaveIsTheLastOneWithoutLayingItsValuesOver)
{
    // The package predates the answered save: it still shows the server's verdict, not the save.
    const FormsState answeredLast
        = stateOf(formsPackage(),
                  { personalSave({ { "phone", "5550000" } }),
                    personalSave({ { "surname", "Kask" } }).result("check").reasons({ webNewer({ "surname" }) }) });
    // The phone is that of the first, unsent save. The surname stays Tamm although the second save
    // said Kask, and that save gives just the check mark and the newer field.
    EXPECT_EQ(answeredLast.personal(),
              (FormRecordView { .values = { { "surname", "Tamm" }, { "phone", "5550000" } },
                                .localState = "waiting",
                                .webNewer = { "surname" },
                                .check = true }));

    // The same pair reversed: the later unsent save removes the check mark and the newer field
    // from view.
    const FormsState unsentLast
        = stateOf(formsPackage(),
                  { personalSave({ { "surname", "Kask" } }).result("check").reasons({ webNewer({ "surname" }) }),
                    personalSave({ { "phone", "5550000" } }) });
    EXPECT_EQ(
        unsentLast.personal(),
        (FormRecordView { .values = { { "surname", "Tamm" }, { "phone", "5550000" } }, .localState = "waiting" }));
}

TEST(FormsState, SaveHoldingNoFieldOfAFormLeavesItUntouched)
{
    // The unsent save of "cert:1" comes first and the later ones are all put aside for checking.
    // If one of them counted as a save of that row, it would be the last one and the row would
    // show a check mark.
    const FormsState state = stateOf(
        formsPackage(),
        { certificatesSave({ { certRow + ".number", "C-200" } }),
          // Only the other row, a ref with nothing after its full stop, and values that are not fields.
          certificatesSave({ { freeRow + ".number", "R-8" } }).result("check"),
          certificatesSave({ { certRow + ".", "lost" } }).result("check"),
          certificatesSave({ { certRow + ".number", true }, { certRow + ".valid_to", Json::array({ "2027-01-01" }) } })
              .result("check"),
          personalSave({ { certRow + ".number", "x" } }).result("check") });

    const std::vector<CertificateView> rows = state.certificates();
    // Still waiting and unchecked: neither true nor a list is a field value, and a personal save
    // doesn't reach a certificate even when its key looks like one.
    EXPECT_EQ(rowOf(rows, certRow).record,
              (FormRecordView { .values = { { "number", "C-200" }, { "valid_to", "2026-01-01" } },
                                .localState = "waiting" }));
    // The second save does hold a column of this row, so its check mark shows, but the number
    // remains R-7 because an answered save isn't laid over.
    EXPECT_EQ(rowOf(rows, freeRow).record,
              (FormRecordView { .values = { { "name", "Radar course" }, { "number", "R-7" } }, .check = true }));
}

// Pins how a key is matched to a row: the whole ref, a full stop, then a column that isn't empty.
TEST(FormsState, CertificateKeyReachesOnlyItsOwnRowAndColumn)
{
    struct Case
    {
        std::string key;
        // The column of "cert:1" it reaches, if any.
        std::optional<std::string> column;
    };
    // "cert:10.number" and "cert:1number" both begin with "cert:1", so comparing the start of the
    // key alone would wrongly take them; the full stop must follow at once. A column the package
    // lacks, such as remark, is added.
    const std::vector<Case> cases = {
        { certRow + ".number", "number" },
        { certRow + ".remark", "remark" },
        { certRow + ".", std::nullopt },
        { certRow, std::nullopt },
        { "cert:10.number", std::nullopt },
        { "cert:1number", std::nullopt },
        { "." + certRow + ".number", std::nullopt },
        { "number", std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // The row "cert:10" is added below, so the key that resembles "cert:1" has a real row of
        // its own to go to.
        Json package = formsPackage();
        package["book_state"][test::deckBook]["certificates"].push_back(
            { { "ref", "cert:10" }, { "data", Json::object() } });
        const FormsState state = stateOf(package, { certificatesSave({ { c.key, "NEW" } }) });

        // Starts from the package's values; a key that reaches the row then replaces number or
        // adds remark.
        Values expected = { { "number", "C-100" }, { "valid_to", "2026-01-01" } };
        if (c.column)
            expected.insert_or_assign(*c.column, "NEW");
        const FormRecordView record = rowOf(state.certificates(), certRow).record;
        EXPECT_EQ(record.values, expected);
        // A key that misses the row must leave no trace, not even a waiting state.
        EXPECT_EQ(record.localState, c.column ? std::optional<std::string>("waiting") : std::nullopt);
    }
}

TEST(FormsState, CertificateRowsNameAndWebNewerColumns)
{
    // One save renames the free row, one is applied to "cert:1" with newer web values, and one
    // names a row that the package doesn't have.
    const FormsState state
        = stateOf(formsPackage(),
                  { certificatesSave({ { freeRow + ".name", "ECDIS course" } }),
                    certificatesSave({ { certRow + ".number", "C-200" } })
                        .result("applied")
                        .reasons({ webNewer({ certRow + ".number", freeRow + ".number", "number" }) }),
                    certificatesSave({ { "free:9.name", "Only here" } }) });

    const std::vector<CertificateView> rows = state.certificates();
    // Still two rows, since a save alone doesn't create one. The assertion also guards the
    // indexing below.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].ref, certRow);
    EXPECT_EQ(rows[0].name, std::nullopt);
    // Each newer key is matched to a row like a save's key and shown without the ref. The one for
    // "free:7" and the bare "number" don't belong here.
    EXPECT_EQ(rows[0].record.webNewer, std::vector<std::string> { "number" });
    // The save was applied, so the package's number stands and not C-200.
    EXPECT_EQ(rows[0].record.values.at("number"), "C-100");
    EXPECT_EQ(rows[1].ref, freeRow);
    // The waiting save's name replaces "Radar course" as the row's own name too.
    EXPECT_EQ(rows[1].name, "ECDIS course");
    EXPECT_EQ(rows[1].record.localState, "waiting");
}

// Personal details and certificates are shared between books, so saves from "engine" show in the
// deck book. Particulars belong to one book.
TEST(FormsState, SharedFormsTakeSavesOfEveryBookAndParticularsOnlyOfThisOne)
{
    const FormsState state
        = stateOf(formsPackage(),
                  { personalSave({ { "surname", "Kask" } }, "engine"),
                    certificatesSave({ { certRow + ".number", "C-300" } }, "engine"),
                    particularsSave({ { "flag", "FI" } }, "ship:501", "engine"),
                    test::entry("particulars.save", { { "fields", { { "flag", "LV" } } }, { "ship", "ship:501" } }) });

    EXPECT_EQ(state.personal().values.at("surname"), "Kask");
    EXPECT_EQ(rowOf(state.certificates(), certRow).record.values.at("number"), "C-300");
    const std::vector<ParticularsView> forms = state.particulars();
    ASSERT_FALSE(forms.empty());
    // Neither particulars save gets through: one is for the other book, and the other names no
    // book, which isn't taken to mean this one.
    EXPECT_EQ(forms[0].record, (FormRecordView { .values = { { "flag", "EE" }, { "gross_tonnage", "9000" } } }));
    // The local saves are the personal and the certificates one; the two particulars saves are
    // left out here too.
    EXPECT_EQ(state.local().size(), 2u);
}

// A save finds a package form by the ship it names or, when its ship is null, through the ship of
// the entry's voyage.
TEST(FormsState, ParticularsMatchedByShipOrByTheVoyagesShip)
{
    struct Case
    {
        std::string name;
        EntryBuilder save;
        bool reaches;
    };
    // A named ship settles the matter: the voyage then neither helps nor hinders. The number 501
    // is neither a ref nor null, so that save doesn't fall back to its voyage, although the voyage
    // would lead to the form.
    const std::vector<Case> cases = {
        { "names the ship form", particularsSave({ { "flag", "FI" } }, "ship:501"), true },
        { "names the ship form, on another voyage",
          particularsSave({ { "flag", "FI" } }, "ship:501").voyage("elsewhere"), true },
        { "on a voyage of that ship", particularsSave({ { "flag", "FI" } }, nullptr).voyage(test::starVoyage), true },
        { "names another ship form", particularsSave({ { "flag", "FI" } }, "ship:502").voyage(test::starVoyage),
          false },
        { "ship of the wrong kind", particularsSave({ { "flag", "FI" } }, 501).voyage(test::starVoyage), false },
        { "on an unknown voyage", particularsSave({ { "flag", "FI" } }, nullptr).voyage("voyage-gone"), false },
        { "on no voyage", particularsSave({ { "flag", "FI" } }, nullptr), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ParticularsView> forms = stateOf(formsPackage(), { c.save }).particulars();
        // Holds in each case, so a save that misses creates no form, and the star voyage gets no
        // form of its own while its ship has one.
        ASSERT_EQ(refsOf(forms), std::vector<std::string> { "ship:501" });
        // A package form returns its ref as the ship and has no voyage; for a device form it is
        // the other way round.
        EXPECT_EQ(forms[0].ship(), "ship:501");
        EXPECT_EQ(forms[0].name, "Kelvora Star");
        EXPECT_EQ(forms[0].voyage, std::nullopt);
        EXPECT_EQ(forms[0].record.values.at("flag"), c.reaches ? "FI" : "EE");
        EXPECT_EQ(forms[0].record.localState, c.reaches ? std::optional<std::string>("waiting") : std::nullopt);
    }
}

TEST(FormsState, PackageFormWithoutAVesselIdIsReachedOnlyByName)
{
    // The id is turned into text below. It then no longer counts as a vessel id, even though the
    // digits are there, and the form loses its tie to the star voyage.
    Json package = formsPackage();
    package["book_state"][test::deckBook]["particulars"][0]["vessel_id"] = "501";
    const std::vector<ParticularsView> forms
        = stateOf(package, { particularsSave({ { "flag", "FI" } }, nullptr).voyage(test::starVoyage) }).particulars();

    // The ship has no noted form, so the star voyage gets a device form of its own, which the save reaches.
    ASSERT_EQ(refsOf(forms), (std::vector<std::string> { "ship:501", "voyage:" + std::string(test::starVoyage) }));
    EXPECT_EQ(forms[0].record.values.at("flag"), "EE");
    // The device form starts empty, so it holds the saved flag and none of the package form's
    // tonnage.
    EXPECT_EQ(forms[1].record, (FormRecordView { .values = { { "flag", "FI" } }, .localState = "waiting" }));
}

// Adds voyages that each differ in one respect, to show which of them get a form made on the
// device.
TEST(FormsState, DeviceFormsForVoyagesWhoseShipHasNoForm)
{
    Json package = formsPackage();
    Json &voyages = package["voyages"];
    // Copies the package's first voyage under a new uuid and ship, then applies the changes last,
    // so they can override any member.
    const auto voyageLike = [&](std::string uuid, Json ship, Json changes = Json::object()) {
        // Has to be a copy: push_back may move the list's elements, and a reference would also
        // alter the first voyage.
        Json voyage = voyages[0];
        voyage["uuid"] = std::move(uuid);
        voyage["ship"] = std::move(ship);
        for (const auto &[key, value] : changes.items())
            voyage[key] = value;
        voyages.push_back(std::move(voyage));
    };
    // Ship 502 has no form in the package, so this voyage gets one. The next does too, although
    // its ship has neither id nor name.
    voyageLike("voyage-wind", { { "id", 502 }, { "name", "Kelvora Wind" } });
    voyageLike("voyage-nameless", Json::object());
    // Gets no form, because its ship already has one in the package.
    voyageLike("voyage-star-again", { { "id", test::starShip }, { "name", "Kelvora Star" } });
    // None of the last three gets a form: one has no sign-on day, one is in another book, and one
    // has a uuid that starts with "period:".
    voyageLike("voyage-unsigned", { { "name", "Kelvora Sun" } }, { { "sign_on", nullptr } });
    voyageLike("voyage-engine", { { "name", "Kelvora Moon" } }, { { "book", "engine" } });
    voyageLike("period:12", { { "name", "Kelvora Sea" } });

    // The second save names "ship:502", a form that doesn't exist. It isn't passed on to the
    // device form of its voyage, whose flag therefore stays LV and not FI.
    const FormsState state = stateOf(package,
                                     { particularsSave({ { "flag", "LV" } }, nullptr).voyage("voyage-wind"),
                                       particularsSave({ { "flag", "FI" } }, "ship:502").voyage("voyage-wind"),
                                       particularsSave({ { "flag", "SE" } }, nullptr).voyage("voyage-nameless") });
    const std::vector<ParticularsView> forms = state.particulars();

    // Package forms come first, then device forms in the order of the voyages.
    ASSERT_EQ(refsOf(forms), (std::vector<std::string> { "ship:501", "voyage:voyage-wind", "voyage:voyage-nameless" }));
    EXPECT_EQ(forms[1],
              (ParticularsView { .ref = "voyage:voyage-wind",
                                 .name = "Kelvora Wind",
                                 .voyage = "voyage-wind",
                                 .record = { .values = { { "flag", "LV" } }, .localState = "waiting" } }));
    EXPECT_EQ(forms[1].ship(), std::nullopt);
    // A ship without a name gives an empty name, and the form is still there to take saves.
    EXPECT_EQ(forms[2].name, "");
    EXPECT_EQ(forms[2].record.values, (Values { { "flag", "SE" } }));
}

TEST(FormsState, DeviceVoyageGetsAFormUntilTheServerHasOne)
{
    // This voyage is known from the log alone; the package has no trace of it.
    const EntryBuilder proposal = test::entry("voyage.propose",
                                              { { "voyage_uuid", "voyage-wind" },
                                                { "ship_name", "Kelvora Wind" },
                                                { "imo", "9300002" },
                                                { "company_name", "Baltic Lines" },
                                                { "company_imo", "" },
                                                { "sign_on", "2024-10-01" },
                                                { "sign_off_planned", "2025-01-31" },
                                                { "book", "deck" },
                                                { "practice", 2 } });
    const std::vector<ParticularsView> forms = stateOf(formsPackage(), { proposal }).particulars();
    // No particulars were saved for it, so the form is offered on the strength of the voyage
    // itself.
    EXPECT_EQ(refsOf(forms), (std::vector<std::string> { "ship:501", "voyage:voyage-wind" }));
}

// A voyage whose sign-on is no day leaves the voyages unread: the forms that need no voyage
// show as ever, the package's ship forms too, and no voyage gets a device form.
TEST(FormsState, VoyagesThatCannotBeReadGiveNoDeviceForms)
{
    // The ship forms are removed below so that the star voyage has a device form to begin with.
    // Without that, finding none later would prove nothing.
    Json package = formsPackage();
    package["book_state"][test::deckBook]["particulars"] = Json::array();
    const std::vector<EntryBuilder> entries
        = { personalSave({ { "surname", "Kask" } }), certificatesSave({ { certRow + ".number", "C-200" } }),
            particularsSave({ { "flag", "LV" } }, nullptr).voyage(test::starVoyage) };
    // The starting point: while the voyages can be read, the device form is there.
    ASSERT_EQ(refsOf(stateOf(package, entries).particulars()),
              (std::vector<std::string> { "voyage:" + std::string(test::starVoyage) }));

    test::addVoyageSigningOnLater(package);
    // Makes sure that reading the voyages from this package really throws. Building the state from
    // the same package just below must not.
    ASSERT_THROW(voyages(PackageView(package), {}), DayFormatError);
    const FormsState state = stateOf(package, entries);
    EXPECT_EQ(state.personal().values.at("surname"), "Kask");
    EXPECT_EQ(rowOf(state.certificates(), certRow).record.values.at("number"), "C-200");
    // The save with a null ship is still in the entries, but without voyages it has no form to
    // reach.
    EXPECT_TRUE(state.particulars().empty());
    EXPECT_TRUE(state.voyages().empty());

    package["book_state"][test::deckBook]["particulars"] = formsPackage()["book_state"][test::deckBook]["particulars"];
    // With the package's ship form back, a save that names it gets through, since matching by ref
    // needs no voyage.
    const std::vector<ParticularsView> forms
        = stateOf(package, { particularsSave({ { "flag", "FI" } }, "ship:501") }).particulars();
    ASSERT_EQ(refsOf(forms), (std::vector<std::string> { "ship:501" }));
    EXPECT_EQ(forms[0].record.values.at("flag"), "FI");
}

// Damages one part of the book state at a time; the other parts must come out as usual.
TEST(FormsState, WrongTypesInThePackageGiveEmptyValues)
{
    struct Case
    {
        std::string name;
        // Gets the state of the deck book inside a fresh package and changes it in place.
        std::function<void(Json &state)> change;
        Values personal;
        std::vector<std::string> certificates;
        std::vector<std::string> particulars;
    };
    const Values tamm = { { "surname", "Tamm" }, { "phone", "5551234" } };
    const std::vector<std::string> bothRows = { certRow, freeRow };
    const std::vector<std::string> starForm = { "ship:501" };
    // What particulars come down to when no package form can be read: the star voyage's ship then
    // has no form, so the voyage gets its own.
    const std::vector<std::string> starDeviceForm = { "voyage:" + std::string(test::starVoyage) };
    const std::vector<Case> cases = {
        { "personal is a list", [](Json &s) { s["personal"] = Json::array({ 1 }); }, {}, bothRows, starForm },
        { "fields is a text", [](Json &s) { s["personal"]["fields"] = "Tamm"; }, {}, bothRows, starForm },
        { "field values of every kind",
          [](Json &s) {
              // Just texts and whole numbers become values, so a and b remain. The fraction, the
              // boolean, null, the list and the map are dropped, and so is h, which is 2^64 - 1
              // and too large for a signed 64-bit number.
              s["personal"]["fields"] = { { "a", "text" },
                                          { "b", -12 },
                                          { "c", 1.5 },
                                          { "d", true },
                                          { "e", nullptr },
                                          { "f", Json::array() },
                                          { "g", { { "x", 1 } } },
                                          { "h", 18446744073709551615u } };
          },
          { { "a", "text" }, { "b", "-12" } },
          bothRows,
          starForm },
        { "certificates is a map",
          [](Json &s) {
              // A single row that isn't inside a list is not read as a row.
              s["certificates"] = { { "ref", certRow } };
          },
          tamm,
          {},
          starForm },
        { "rows without a text ref",
          [](Json &s) {
              // Four rows have no text as ref and are skipped. The last one stays although its
              // data and name are of the wrong type, because a row needs nothing but its ref.
              s["certificates"] = Json::array({ 5,
                                                { { "ref", 1 } },
                                                { { "data", Json::object() } },
                                                nullptr,
                                                { { "ref", certRow }, { "data", "x" }, { "name", 3 } } });
          },
          tamm,
          { certRow },
          starForm },
        { "particulars is a text", [](Json &s) { s["particulars"] = "ship:501"; }, tamm, bothRows, starDeviceForm },
        { "particulars rows without a text ref",
          [](Json &s) {
              // A number as ref drops the row even though its vessel id is a proper number. In the
              // next case the ref is good and the id is 1e30, so the form stays but isn't tied to
              // the voyage, and both forms show.
              s["particulars"] = Json::array({ { { "ref", 501 }, { "vessel_id", 501 } }, "ship:501" });
          },
          tamm, bothRows, starDeviceForm },
        { "vessel id too large for a whole number",
          [](Json &s) { s["particulars"][0]["vessel_id"] = 1e30; },
          tamm,
          bothRows,
          { "ship:501", "voyage:" + std::string(test::starVoyage) } },
        { "book state is a number", [](Json &s) { s = 5; }, {}, {}, starDeviceForm },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json package = formsPackage();
        c.change(package["book_state"][test::deckBook]);
        // No entries, so whatever shows comes from the package alone.
        const FormsState state = stateOf(package, {});

        EXPECT_EQ(state.personal(), (FormRecordView { .values = c.personal }));
        std::vector<std::string> certificates;
        for (const CertificateView &row : state.certificates())
            certificates.push_back(row.ref);
        EXPECT_EQ(certificates, c.certificates);
        EXPECT_EQ(refsOf(state.particulars()), c.particulars);
    }
}

// Malformed saves and reasons must neither change a value nor leave a mark, while a well-formed
// part among them still counts.
TEST(FormsState, WrongTypesInTheEntriesAddNothing)
{
    Json package = formsPackage();
    package["book_state"][test::deckBook]["certificates"][1]["name"] = 12;
    // Of the six reasons just the last is usable: the others are a text, a list, params as a list,
    // fields as a map, and a code that is a number. From its fields null, 7 and the nested list
    // are skipped, which leaves surname.
    const FormsState state
        = stateOf(package,
                  { test::entry("personal.save", { { "fields", Json::array({ "surname", "Kask" }) } }),
                    test::entry("personal.save", { { "fields", "surname" } }),
                    test::entry("particulars.save",
                                { { "book", Json::array({ test::deckBook }) }, { "fields", { { "flag", "X" } } } }),
                    personalSave({ { "surname", "Kask" } })
                        .result("applied")
                        .reasons({ "web_newer",
                                   Json::array({ webNewer({ "phone" }) }),
                                   { { "code", "web_newer" }, { "params", Json::array({ "surname" }) } },
                                   { { "code", "web_newer" }, { "params", { { "fields", { { "surname", true } } } } } },
                                   { { "code", 1 }, { "params", { { "fields", { "surname" } } } } },
                                   webNewer(Json::array({ nullptr, 7, Json::array({ "phone" }), "surname" })) }) });

    // There is no waiting state, although two personal saves are unsent: their fields aren't a
    // map, so they hold no field of the form.
    EXPECT_EQ(
        state.personal(),
        (FormRecordView { .values = { { "surname", "Tamm" }, { "phone", "5551234" } }, .webNewer = { "surname" } }));
    // The two malformed personal saves still count as local ones, even without a book. The
    // particulars save doesn't, because its book is a list and not this book's name.
    EXPECT_EQ(state.local().size(), 3u);
    // A free row's name that is not a text is no name at all.
    EXPECT_EQ(rowOf(state.certificates(), freeRow).name, std::nullopt);
}

} // namespace
} // namespace kelvora
