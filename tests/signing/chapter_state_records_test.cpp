/*
 * Checks how ChapterState merges a package with locally logged entries into assessment, feedback
 * and monthly views. The tests overwrite lists under book_state.deck in a support package, build a
 * state through stateOf and compare the returned views with expected ones. Where entries wait,
 * they are compared as log ids taken out by idsOf. Those ids count from one in the order the
 * entries are passed, so moving an entry within a case changes the ids it expects. The last test
 * feeds values of the wrong kind or range and expects empty views.
 */
#include "signing/chapter_state.h"

#include "support/base_package.h"
#include "support/entry_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::EntryBuilder;
using test::logOf;

const std::string star = test::starVoyage;

// The book and the date are the same for all states here, so two cases can differ only in their
// package and their entries.
ChapterState stateOf(const Json &package, const std::vector<EntryBuilder> &entries)
{
    return ChapterState(PackageView(package), logOf(entries), test::deckBook, "2024-06-15");
}

// Keeps the order of the signatures, so a comparison with a list of ids checks their order as well
// as which ones wait.
std::vector<std::int64_t> idsOf(const std::vector<LocalSignature> &signatures)
{
    std::vector<std::int64_t> ids;
    for (const LocalSignature &signature : signatures)
        ids.push_back(signature.entry.id);
    return ids;
}

// Builds one row of the assessments list. The default period 11 is the one the base package gives
// the star voyage; a row with period 12 is therefore not found through that voyage.
Json form(std::string name, std::string status, std::string author, std::int64_t period = 11)
{
    return { { "period_id", period },
             { "form", std::move(name) },
             { "status", std::move(status) },
             { "author_name", std::move(author) } };
}

// The day follows from the sign flag: 2024-06-01 for an unsigned save and 2024-06-02 for a signed
// one. The days passed to ownHere in the cases rely on this.
EntryBuilder own(bool sign, std::string notes, std::string voyage = star)
{
    return test::entry("assessment.kelvora",
                       { { "ratings", { { "c1", 4 } } },
                         { "notes", std::move(notes) },
                         { "study_group", "" },
                         { "sign", sign } })
        .voyage(std::move(voyage))
        .day("2024-06-0" + std::to_string(sign ? 2 : 1));
}

// The call names the officer by id alone, while officerHere expects a full name, so the cases with
// this entry also check that the name is found.
EntryBuilder officerSigns()
{
    return test::entry("assessment.sign", { { "ratings", { { "c1", 5 } } }, { "notes", "" } })
        .voyage(star)
        .day("2024-06-05")
        .signedByOfficer("officer-kask");
}

TEST(ChapterAssessment, MergesBothFormsWithTheLocalEntries)
{
    struct Case
    {
        std::string name;
        // Rows keep their list order, which matters when a form occurs twice: a signed row
        // followed by a returned one must still show as signed.
        std::vector<Json> rows;
        std::vector<EntryBuilder> entries;
        std::string voyage;
        // The forms without their waiting lists, which follow as log ids.
        FormView kelvora;
        FormView officer;
        // The notes of the payload the view offers as the user's own. It is set even when the form
        // itself comes from the package, because an own entry for the voyage still exists.
        std::optional<std::string> ownNotes;
        // Defaulted, like the officer's list below, so that cases without waiting entries can
        // leave it out.
        std::vector<std::int64_t> ownWaiting = {};
        std::vector<std::int64_t> officerWaiting = {};
    };
    const FormView none { .status = "none" };
    const FormView packageOwn { .status = "draft", .authorName = "Mari Tamm" };
    const FormView signedOwn { .status = "signed", .authorName = "Mari Tamm" };
    const FormView signedOfficer { .status = "signed", .authorName = "Jaan Mets" };
    // A form saved here carries no author name, and it has a sign method exactly when it is
    // signed. The expected value leaves out authorName for that reason.
    const auto ownHere = [](bool sign, std::string day, std::string state) {
        return FormView { .status = sign ? "signed" : "draft",
                          .day = std::move(day),
                          .signMethod = sign ? std::optional<std::string>("offline_device") : std::nullopt,
                          .localState = std::move(state) };
    };
    const FormView officerHere { .status = "signed",
                                 .authorName = "Peeter Kask",
                                 .day = "2024-06-05",
                                 .signMethod = "offline_pin",
                                 .localState = "waiting" };
    // A signed package form wins over local entries. Otherwise an unanswered local entry wins over
    // an unsigned or absent form, and an acknowledged one shows only while the package has no such
    // form. In "signed here", entry 1 comes before signature 2 and no longer counts, 3 comes after
    // it and waits, and 4 is acknowledged, which leaves { 3 }. With three officer signatures, 1 is
    // acknowledged, 2 counts as the signature and 3 waits.
    const std::vector<Case> cases = {
        { "nothing anywhere", {}, {}, star, none, none, std::nullopt },
        { "the package alone",
          { form("kelvora", "draft", "Mari Tamm"), form("officer", "signed", "Jaan Mets") },
          {},
          star,
          packageOwn,
          signedOfficer,
          std::nullopt },
        { "a signed form is not replaced by a later unsigned one",
          { form("officer", "signed", "Jaan Mets"), form("officer", "returned", "Anna Saar") },
          {},
          star,
          none,
          signedOfficer,
          std::nullopt },
        { "another period's rows do not count",
          { form("kelvora", "signed", "Mari Tamm", 12) },
          {},
          star,
          none,
          none,
          std::nullopt },
        { "a period voyage finds its rows",
          { form("kelvora", "draft", "Mari Tamm") },
          {},
          "period:11",
          packageOwn,
          none,
          std::nullopt },
        { "an unknown voyage has no rows",
          { form("kelvora", "draft", "Mari Tamm") },
          {},
          "voyage-unknown",
          none,
          none,
          std::nullopt },
        { "an unsent own draft shows",
          {},
          { own(false, "a") },
          star,
          ownHere(false, "2024-06-01", "waiting"),
          none,
          "a" },
        { "an answered own draft gives way to the package form",
          { form("kelvora", "draft", "Mari Tamm") },
          { own(false, "a").acknowledged() },
          star,
          packageOwn,
          none,
          "a" },
        { "an answered own draft without a package form still shows",
          {},
          { own(false, "a").acknowledged() },
          star,
          ownHere(false, "2024-06-01", "sent"),
          none,
          "a" },
        { "signed here: only saves after the signature wait",
          {},
          { own(false, "before"), own(true, "signed"), own(false, "after").result("pending"),
            own(false, "answered").acknowledged() },
          star,
          ownHere(true, "2024-06-02", "waiting"),
          none,
          "signed",
          { 3 } },
        { "an answered signature here is no signature",
          {},
          { own(true, "signed").acknowledged(), own(false, "after") },
          star,
          ownHere(false, "2024-06-01", "waiting"),
          none,
          "after" },
        { "signed in the package: every unanswered save waits",
          { form("kelvora", "signed", "Mari Tamm") },
          { own(false, "a"), own(false, "b").acknowledged(), own(true, "c") },
          star,
          signedOwn,
          none,
          "c",
          { 1, 3 } },
        { "an officer's signature here, the next one waits",
          {},
          { officerSigns().acknowledged(), officerSigns(), officerSigns() },
          star,
          none,
          officerHere,
          std::nullopt,
          {},
          { 3 } },
        { "an officer's signature over a signed form waits",
          { form("officer", "signed", "Jaan Mets") },
          { officerSigns() },
          star,
          none,
          signedOfficer,
          std::nullopt,
          {},
          { 1 } },
        { "an answered officer's signature gives way to an unsigned form",
          { form("officer", "returned", "Jaan Mets") },
          { officerSigns().acknowledged() },
          star,
          none,
          FormView { .status = "returned", .authorName = "Jaan Mets" },
          std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json package = test::basePackage();
        package["book_state"]["deck"]["assessments"] = c.rows;
        // The view is held by value because its waiting lists are emptied below, before the forms
        // are compared whole.
        AssessmentView view = stateOf(package, c.entries).assessment(c.voyage);
        EXPECT_EQ(idsOf(view.kelvora.waiting), c.ownWaiting);
        EXPECT_EQ(idsOf(view.officer.waiting), c.officerWaiting);
        // Must come after the id checks. FormView equality takes in the waiting list, so a case
        // with waiting entries would otherwise differ from its expected form.
        view.kelvora.waiting.clear();
        view.officer.waiting.clear();
        EXPECT_EQ(view.kelvora, c.kelvora);
        EXPECT_EQ(view.officer, c.officer);
        // A mismatch ends the test here, so the notes below are read only when both optionals hold
        // a value.
        ASSERT_EQ(view.ownPayload.has_value(), c.ownNotes.has_value());
        if (view.ownPayload) {
            EXPECT_EQ((*view.ownPayload)["notes"], *c.ownNotes);
        }
    }
}

TEST(ChapterFeedback, VersionsByRaterAndUnansweredSignatures)
{
    // The second assignment:1 replaces the first as a whole. Its start becomes 2024-05-01, and its
    // end, a number where text belongs, gives no end at all instead of falling back to 2024-04-30.
    // Among the feedback rows, a version given as text or as 3.0 does not count, and neither does
    // a row whose rater name is a number. The rater with versions 1 and 2 ends at 2.
    Json package = test::basePackage();
    package["book_state"]["deck"]["assignments"] = {
        { { "id", "assignment:1" }, { "start", "2024-04-01" }, { "end", "2024-04-30" } },
        { { "id", "assignment:1" }, { "start", "2024-05-01" }, { "end", 20240531 } },
        { { "id", "assignment:2" }, { "start", "2024-06-01" } },
    };
    package["book_state"]["deck"]["feedback"] = {
        { { "assignment", "assignment:1" }, { "rater_name", "Jaan Mets" }, { "version", 1 } },
        { { "assignment", "assignment:1" }, { "rater_name", "Peeter Kask" }, { "version", 4 } },
        { { "assignment", "assignment:1" }, { "rater_name", "Jaan Mets" }, { "version", 2 } },
        { { "assignment", "assignment:1" }, { "rater_name", "Anna Saar" }, { "version", "3" } },
        { { "assignment", "assignment:1" }, { "rater_name", 5 }, { "version", 3 } },
        { { "assignment", "assignment:1" }, { "rater_name", "Liis Laev" }, { "version", 3.0 } },
        { { "assignment", "assignment:2" }, { "rater_name", "Anna Saar" }, { "version", 7 } },
    };
    const auto feedbackOn = [](std::string assignment) {
        return test::entry("feedback.sign", { { "assignment", std::move(assignment) } })
            .day("2024-06-01")
            .signedByUser(77);
    };
    // Feedback is taken whatever its voyage or book.
    const ChapterState state
        = stateOf(package,
                  { feedbackOn("assignment:1").voyage("voyage-unknown"), feedbackOn("assignment:1").acknowledged(),
                    feedbackOn("assignment:1").result("pending"), feedbackOn("assignment:2") });
    struct Case
    {
        std::string id;
        std::optional<std::string> start;
        std::optional<std::string> end;
        std::vector<std::pair<std::string, std::int64_t>> versions;
        std::vector<std::int64_t> waiting;
    };
    // The package has no assignment:3. Asking for it is no error: the view carries the requested
    // id and is empty otherwise.
    const std::vector<Case> cases = {
        { "assignment:1", "2024-05-01", std::nullopt, { { "Jaan Mets", 2 }, { "Peeter Kask", 4 } }, { 1, 3 } },
        { "assignment:2", "2024-06-01", std::nullopt, { { "Anna Saar", 7 } }, { 4 } },
        { "assignment:3", std::nullopt, std::nullopt, {}, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const FeedbackView view = state.feedback(c.id);
        EXPECT_EQ(view.id, c.id);
        EXPECT_EQ(view.start, c.start);
        EXPECT_EQ(view.end, c.end);
        // Copied into a vector of pairs to be comparable with the expected list, which makes the
        // order of the raters part of the check.
        EXPECT_EQ(std::vector(view.versions.begin(), view.versions.end()), c.versions);
        EXPECT_EQ(idsOf(view.waiting), c.waiting);
        for (const auto &[rater, version] : c.versions)
            EXPECT_EQ(view.base(rater), version);
        // A rater without a usable version has base 0. This rater's version for assignment:1 was
        // the text "3", so it counts as 0 there, while assignment:2 gives 7.
        EXPECT_EQ(view.base("Anna Saar"), c.id == "assignment:2" ? 7 : 0);
    }
    // Both rows of assignment:1 are counted here, although feedback() shows a single one of them.
    EXPECT_EQ(state.assignments().size(), 3u);
}

TEST(ChapterMonthly, ThePackagesConfirmationOfTheShipAndTheLocalOnesOfItsVoyages)
{
    // In this package the star voyage and voyage-dawn share ship 501, voyage-wind is on 502 and
    // voyage-shipless has no ship id.
    Json package = test::packageWithShips();
    // The version is passed as Json so that a case can give text where a whole number belongs.
    const auto item = [](std::int64_t ship, std::string month, Json version, std::string signer) {
        return Json { { "vessel_id", ship },
                      { "month", std::move(month) },
                      { "department", "deck" },
                      { "version", std::move(version) },
                      { "signer_name", std::move(signer) } };
    };
    package["book_state"]["deck"]["monthly"] = {
        item(501, "2024-05", 2, "Jaan Mets"),
        item(501, "2024-05", 3, "Peeter Kask"),
        item(501, "2024-06", "4", "Anna Saar"),
        item(502, "2024-05", 9, "Liis Laev"),
    };
    const auto confirmOn = [](std::string voyage, std::string month, std::string department = "deck") {
        return test::entry("monthly.confirm",
                           { { "month", std::move(month) }, { "department", std::move(department) } })
            .voyage(std::move(voyage))
            .day("2024-06-01")
            .signedByUser(77);
    };
    // The ids are 1 to 7. For the deck in May, the entries of both voyages on ship 501 are pooled
    // as { 1, 2 }. Number 5 is acknowledged, 6 belongs to the engine department and 7 to June, so
    // none of these joins them.
    const ChapterState state = stateOf(package,
                                       {
                                           confirmOn(star, "2024-05"),
                                           confirmOn("voyage-dawn", "2024-05"),
                                           confirmOn("voyage-wind", "2024-05"),
                                           confirmOn("voyage-shipless", "2024-05"),
                                           confirmOn(star, "2024-05").acknowledged(),
                                           confirmOn(star, "2024-05", "engine"),
                                           confirmOn(star, "2024-06").result("pending"),
                                       });
    struct Case
    {
        std::string name;
        std::string department;
        std::string month;
        std::string voyage;
        MonthlyView view;
        std::vector<std::int64_t> waiting;
    };
    // Ship 501 has two items for May, and the later one with version 3 shows. An unusable version,
    // like the text "4" for June, empties only the version and leaves the signer in place.
    const std::vector<Case> cases = {
        { "the ship's last item, and the ship's voyages", "deck", "2024-05", star, { 3, "Peeter Kask", {} }, { 1, 2 } },
        { "another voyage on the same ship", "deck", "2024-05", "voyage-dawn", { 3, "Peeter Kask", {} }, { 1, 2 } },
        { "another ship", "deck", "2024-05", "voyage-wind", { 9, "Liis Laev", {} }, { 3 } },
        { "no ship: only that voyage, no package",
          "deck",
          "2024-05",
          "voyage-shipless",
          { std::nullopt, std::nullopt, {} },
          { 4 } },
        { "a version that is no whole number", "deck", "2024-06", star, { std::nullopt, "Anna Saar", {} }, { 7 } },
        { "another department", "engine", "2024-05", star, { std::nullopt, std::nullopt, {} }, { 6 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MonthlyView view = state.monthly(c.department, c.month, c.voyage);
        EXPECT_EQ(idsOf(view.waiting), c.waiting);
        view.waiting.clear();
        EXPECT_EQ(view, c.view);
    }
}

// Values of the wrong kind, numbers out of range and lists where maps belong give empty views.
TEST(ChapterRecords, MalformedPackageValuesGiveEmptyViews)
{
    // 11.0 is held as a floating-point number and does not pass for a whole one. The ship id is
    // the largest unsigned 64-bit value, which a signed 64-bit id cannot hold.
    Json package = test::basePackage();
    package["voyages"][0]["period_id"] = 11.0;
    package["voyages"][0]["ship"]["id"] = Json::parse("18446744073709551615");
    // A reference into the package, so the assignments below change the package itself. They must
    // all come before stateOf.
    Json &state = package["book_state"]["deck"];
    state["service"] = { { { "period_id", 11.0 }, { "fields", { { "imo", "1" } } } }, Json("service"), Json::array() };
    // A braced list of pairs that start with text becomes a JSON object, so this puts a map where
    // a list of forms belongs. The rows entry below does the same.
    state["assessments"] = { { "form", "kelvora" } };
    state["assignments"] = Json::array({ { { "id", 1 } }, { { "id", "assignment:1" }, { "start", Json::array() } } });
    state["feedback"] = { { { "assignment", "assignment:1" },
                            { "rater_name", "Jaan Mets" },
                            { "version", Json::parse("18446744073709551615") } } };
    state["monthly"] = { { { "vessel_id", "501" }, { "month", "2024-05" }, { "department", "deck" } } };
    state["rows"] = { { "kind", "steering" } };
    const ChapterState chapters = stateOf(package, {});

    // The voyage exists, but its period of 11.0 is unusable and reads as absent.
    EXPECT_EQ(chapters.periodOf(star), std::nullopt);
    const ServiceView service = chapters.service(star);
    EXPECT_EQ(service.fields, Json::object());
    EXPECT_FALSE(service.confirmed);
    EXPECT_EQ(service.confirmedBy, std::nullopt);
    // Asked by period because the star voyage has lost its period here. Through the voyage, the
    // malformed assessments value might never be reached.
    const AssessmentView assessment = chapters.assessment("period:11");
    EXPECT_EQ(assessment.kelvora, FormView { .status = "none" });
    const FeedbackView feedback = chapters.feedback("assignment:1");
    EXPECT_EQ(feedback.start, std::nullopt);
    EXPECT_TRUE(feedback.versions.empty());
    // The version exceeds a signed 64-bit number, so the row is dropped and the rater has the same
    // base as one without feedback.
    EXPECT_EQ(feedback.base("Jaan Mets"), 0);
    EXPECT_EQ(chapters.monthly("deck", "2024-05", star), MonthlyView {});
    EXPECT_TRUE(chapters.rows("steering").empty());
    EXPECT_EQ(chapters.cert(), std::nullopt);
}

} // namespace
} // namespace kelvora
