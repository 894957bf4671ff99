/*
 * Checks how a signing day is accepted or refused, which voyage it falls on, and how a request
 * builds its draft. Small builders make voyages, requests and expected results, so that each table
 * row shows only what matters to it. checkDay is tested alone first. chooseDay is then tested on
 * top of it, adding the familiarisation gate and the preference for a voyage chosen earlier. The
 * last test covers the choice between a request's two draft builders. Today is a fixed date passed
 * in as an argument, so results do not depend on the clock.
 */
#include "ui/signing/day_check.h"

#include "protocol/text.h"
#include "signing/drafts.h"
#include "support/base_package.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// DayCheck and outside the unnamed one, or failures would print without these readable fields.
void PrintTo(const DayCheck &check, std::ostream *out)
{
    *out << "{ matches:";
    for (const VoyageInfo &voyage : check.matches)
        *out << " " << voyage.uuid;
    *out << ", problem: " << check.problem.value_or("none") << ", askConfirm: " << check.askConfirm
         << ", from: " << check.from.value_or("(none)") << ", to: " << check.to.value_or("(none)") << " }";
}

// The voyage printed last is the chosen one, which can be absent even when the check is filled in.
void PrintTo(const DayChoice &choice, std::ostream *out)
{
    PrintTo(choice.check, out);
    *out << " voyage " << (choice.voyage ? choice.voyage->uuid : "(none)");
}

namespace {

using Json = nlohmann::ordered_json;

// ISO dates with zero padding sort as text in calendar order, so days can be handled as plain
// strings throughout.
const std::string today = "2024-06-15";

// The defaults describe a confirmed deck voyage from 2024-04-01 to a planned end of 2024-09-30.
// Designated initialisers must follow the declaration order, so moving a field here breaks the
// calls that name several.
struct VoyageSpec
{
    std::string uuid;
    std::string book = "deck";
    std::string signOn = "2024-04-01";
    // Clearing this while both other ends are empty gives a voyage with no end at all.
    std::optional<std::string> planned = "2024-09-30";
    // When set, it ends the voyage in place of the planned date: with 2024-05-10 here, 2024-05-11
    // is no longer covered even though the plan runs to September.
    std::optional<std::string> actual = std::nullopt;
    bool confirmed = true;
    // Ends the voyage as well, and the end day itself still counts: with 2024-05-20, that day
    // matches and 2024-05-21 does not.
    std::optional<std::string> newShipEnd = std::nullopt;
};

VoyageInfo voyage(const VoyageSpec &spec)
{
    return { .uuid = spec.uuid,
             .shipName = "Ship " + spec.uuid,
             .signOn = spec.signOn,
             .signOffPlanned = spec.planned,
             .signOffActual = spec.actual,
             .book = spec.book,
             .confirmed = spec.confirmed,
             .newShipEnd = spec.newShipEnd };
}

// Starts from the deck book and lets the caller adjust the rest. The default change is an empty
// function, and calling that would throw std::bad_function_call, hence the test before the call.
SignRequest request(std::string kind, std::function<void(SignRequest &)> change = {})
{
    SignRequest made { .kind = std::move(kind), .book = "deck" };
    if (change)
        change(made);
    return made;
}

DayCheck matched(const VoyageInfo &voyage)
{
    return { .matches = { voyage } };
}

// askConfirm is true only where an unconfirmed voyage of the requested book covers the day, so
// confirming it could help.
DayCheck problem(std::string_view which, bool askConfirm = false)
{
    return { .problem = std::string(which), .askConfirm = askConfirm };
}

// The bounds are the first and last day that would have been accepted, and "…" marks a side
// without a limit.
DayCheck outside(std::string from, std::string to)
{
    return { .problem = "outside", .from = std::move(from), .to = std::move(to) };
}

TEST(CheckDay, TheFirstTestThatDecidesWins)
{
    const VoyageInfo star = voyage({ .uuid = "star" });
    const VoyageInfo later = voyage({ .uuid = "later", .signOn = "2024-05-01" });
    const VoyageInfo sameStart = voyage({ .uuid = "same" });
    const VoyageInfo otherBook = voyage({ .uuid = "engine-later", .book = "engine", .signOn = "2024-05-01" });
    const VoyageInfo unconfirmed = voyage({ .uuid = "proposed", .signOn = "2024-05-01", .confirmed = false });
    // Ends on 2024-02-01, so it does not cover 2024-05-02 and must not lead to an offer to confirm
    // it.
    const VoyageInfo unconfirmedEarlier = voyage({ .uuid = "proposed-early", .signOn = "2024-01-01",
                                                   .planned = "2024-02-01", .confirmed = false });
    const VoyageInfo bookless = voyage({ .uuid = "bookless", .book = "" });
    const VoyageInfo ended = voyage({ .uuid = "ended", .actual = "2024-05-10" });
    const VoyageInfo movedOn = voyage({ .uuid = "moved-on", .newShipEnd = "2024-05-20" });
    const VoyageInfo open = voyage({ .uuid = "open", .planned = std::nullopt });
    const VoyageInfo noSignOn = voyage({ .uuid = "no-sign-on", .signOn = "" });

    // Captures by value because the returned function outlives these parameters. The optional
    // second change runs after the uuid is set, which lets a row combine a voyage with a range.
    const auto uuid = [](std::string id, std::function<void(SignRequest &)> more = {}) {
        return [id, more](SignRequest &r) {
            r.voyageUuid = id;
            if (more)
                more(r);
        };
    };
    // Either side may be empty, which leaves that end of the range unlimited, though today still
    // caps the upper one.
    const auto range = [](std::optional<std::string> first, std::optional<std::string> last) {
        return [first, last](SignRequest &r) {
            r.firstDay = first;
            r.lastDay = last;
        };
    };

    struct Case
    {
        const char *name;
        // A range in the request replaces the voyage's own dates. Its upper bound is the earlier
        // of lastDay and today: a lastDay of 2024-07-31 is reported as 2024-06-15, while
        // 2024-05-31 stays as it is.
        SignRequest request;
        // Order matters: the first entry wins on an equal sign-on date, and also when two entries
        // share a uuid.
        std::vector<VoyageInfo> voyages;
        std::string day;
        DayCheck expected;
    };
    // The rows follow the order of the decisions, starting with the future test: 2024-06-16 is
    // reported as future although it also lies past a range ending 2024-04-30. Without a uuid or
    // range, the candidates are confirmed voyages that cover the day and belong to the book or to
    // none, and the latest sign-on wins. On 2024-05-02 both star (from 2024-04-01) and later (from
    // 2024-05-01) cover the day, so later is matched.
    const std::vector<Case> cases = {
        { "today itself is no future day", request("task.sign"), { star }, today, matched(star) },
        { "the day after today", request("task.sign"), { star }, "2024-06-16", problem("future") },
        { "future before outside", request("bookrow.confirm", range("2024-04-01", "2024-04-30")), { star },
          "2024-06-16", problem("future") },
        { "before firstDay alone: up to today", request("bookrow.confirm", range("2024-05-01", std::nullopt)),
          { star }, "2024-04-30", outside("2024-05-01", today) },
        { "after a lastDay before today: up to lastDay",
          request("monthly.confirm", range(std::nullopt, "2024-05-31")), { star }, "2024-06-01",
          outside("…", "2024-05-31") },
        { "lastDay on today counts", request("monthly.confirm", range("2024-06-01", today)), { star }, "2024-05-31",
          outside("2024-06-01", today) },
        { "lastDay after today: only up to today", request("assessment.sign", range("2024-06-01", "2024-07-31")),
          { star }, "2024-05-31", outside("2024-06-01", today) },
        { "the later sign-on wins", request("task.sign"), { star, later }, "2024-05-02", matched(later) },
        { "on equal sign-on the first in the list", request("task.sign"), { star, sameStart }, "2024-05-02",
          matched(star) },
        { "an unconfirmed voyage is never active", request("task.sign"), { star, unconfirmed }, "2024-05-02",
          matched(star) },
        { "another book's later voyage does not hide this book's", request("task.sign"), { star, otherBook },
          "2024-05-02", matched(star) },
        { "only another book's voyage", request("task.sign"), { otherBook }, "2024-05-02", problem("none") },
        { "another book's, and an unconfirmed one of this book", request("task.sign"), { otherBook, unconfirmed },
          "2024-05-02", problem("none", true) },
        { "an unconfirmed one of this book that does not cover the day", request("task.sign"),
          { unconfirmedEarlier }, "2024-05-02", problem("none") },
        { "an unconfirmed one of another book asks nothing", request("task.sign", [](SignRequest &r) { r.book = "engine"; }),
          { unconfirmed }, "2024-05-02", problem("none") },
        { "a voyage without a book serves any book",
          request("task.sign", [](SignRequest &r) { r.book = "engine"; }), { bookless }, "2024-05-02",
          matched(bookless) },
        { "no voyage at all", request("task.sign"), {}, "2024-05-02", problem("none") },
        { "after the actual sign-off", request("task.sign"), { ended }, "2024-05-11", problem("none") },
        { "after the new-ship end", request("task.sign"), { movedOn }, "2024-05-21", problem("none") },
        { "on the new-ship end", request("task.sign"), { movedOn }, "2024-05-20", matched(movedOn) },
        { "an unknown voyage, even inside the range",
          request("bookrow.confirm", uuid("gone", range("2024-04-01", "2024-05-31"))), { star }, "2024-05-02",
          problem("unknown") },
        { "a range skips the voyage's own dates",
          request("service.confirm", uuid("ended", range("2024-05-01", "2024-05-31"))), { ended }, "2024-05-20",
          matched(ended) },
        { "a range skips a missing sign-on", request("assessment.sign", uuid("no-sign-on", range("2024-05-01", std::nullopt))),
          { noSignOn }, "2024-05-20", matched(noSignOn) },
        { "sign-off after the actual end", request("voyage.signoff", uuid("ended")), { ended }, "2024-06-01",
          matched(ended) },
        { "sign-off after the new-ship end", request("voyage.signoff", uuid("moved-on")), { movedOn }, today,
          matched(movedOn) },
        { "sign-off on the sign-on", request("voyage.signoff", uuid("star")), { star }, "2024-04-01", matched(star) },
        { "sign-off before the sign-on", request("voyage.signoff", uuid("star")), { star }, "2024-03-31",
          outside("2024-04-01", today) },
        { "sign-off without a sign-on", request("voyage.signoff", uuid("no-sign-on")), { noSignOn }, "2024-05-01",
          outside("", today) },
        { "confirm inside", request("voyage.confirm", uuid("star")), { star }, today, matched(star) },
        { "confirm after the actual end", request("voyage.confirm", uuid("ended")), { ended }, "2024-05-11",
          outside("2024-04-01", "2024-05-10") },
        { "confirm after the new-ship end", request("voyage.confirm", uuid("moved-on")), { movedOn }, "2024-05-21",
          outside("2024-04-01", "2024-05-20") },
        { "confirm before an open voyage", request("voyage.confirm", uuid("open")), { open }, "2024-03-01",
          outside("2024-04-01", "…") },
        { "confirm of an unconfirmed voyage by its uuid", request("voyage.confirm", uuid("proposed")),
          { unconfirmed }, "2024-05-02", matched(unconfirmed) },
        { "the first voyage of that uuid", request("voyage.confirm", uuid("star")),
          { star, voyage({ .uuid = "star", .signOn = "2024-06-01" }) }, "2024-05-01", matched(star) },
    };
    // The two voyage kinds use different limits. A sign-off is accepted from the sign-on up to
    // today, even past the voyage's end, so 2024-06-01 passes for a voyage that ended on
    // 2024-05-10. A confirmation must fall within the voyage, so 2024-05-11 is outside there.
    // Without a sign-on date a sign-off has no valid start and is refused with an empty lower
    // bound.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checkDay(c.request, c.voyages, c.day, today), c.expected);
    }
}

// The gate test below loops over this list, so a new kind is covered only once it is added here.
const std::vector<std::string> allKinds = {
    "task.sign",      "familiarisation.sign", "muster.set",  "voyage.confirm",  "voyage.signoff",
    "bookrow.confirm", "bookrow.review",      "bookrow.colreg", "service.confirm", "bookrow.cert",
    "monthly.confirm", "feedback.sign",       "assessment.sign",
};

TEST(FamiliarisationGate, EveryKindButFamiliarisationMusterAndTheVoyagesWaitsForIt)
{
    // Written out separately from the code under test, so that moving a kind across the gate needs
    // a deliberate change here.
    const std::vector<std::string> ungated = { "familiarisation.sign", "muster.set", "voyage.confirm",
                                               "voyage.signoff" };
    Json complete = test::basePackage();
    // With no sections there is nothing left to complete, so the gate opens for the deck book.
    complete["books"]["deck"]["familiarisation"]["sections"] = Json::array();
    for (const bool done : { false, true }) {
        const PackageView view(done ? complete : test::basePackage());
        const std::vector<VoyageInfo> known = voyages(view, {});
        for (const std::string &kind : allKinds) {
            SCOPED_TRACE(kind + (done ? ", familiarisation complete" : ", familiarisation open"));
            const bool gated = std::find(ungated.begin(), ungated.end(), kind) == ungated.end();
            EXPECT_EQ(familiarisationGated(kind), gated);
            // The voyage kinds look their voyage up by uuid. The others get the same uuid, so one
            // expected result serves the whole loop.
            const SignRequest asked = request(kind, [](SignRequest &r) { r.voyageUuid = test::starVoyage; });
            const DayChoice choice = chooseDay(asked, view, {}, known, "2024-05-01", today, std::nullopt);
            if (gated && !done) {
                // A closed gate drops the match as well: the result holds the problem alone, with
                // no matches and no voyage.
                EXPECT_EQ(choice, (DayChoice { .check = problem("familiarisation") }));
            } else {
                EXPECT_EQ(choice, (DayChoice { .check = matched(known.front()), .voyage = known.front() }));
            }
        }
    }
    // Kinds compare exactly and with case, so "Task.sign" is not gated, and neither is an empty or
    // unlisted kind.
    for (const char *other : { "task.done", "voyage.propose", "officer.register", "", "Task.sign" })
        EXPECT_FALSE(familiarisationGated(other)) << other;
}

// Familiarisation is still open in this package, so both days would report it if the gate ran
// first. Instead 2024-03-01 gives "none" and 2024-06-16 gives "future", which shows that the day's
// own problem takes precedence.
TEST(FamiliarisationGate, AppliesOnlyToADayThatPassedItsCheck)
{
    const PackageView view(test::basePackage());
    const std::vector<VoyageInfo> known = voyages(view, {});
    const SignRequest tasks = request("task.sign");
    EXPECT_EQ(chooseDay(tasks, view, {}, known, "2024-03-01", today, std::nullopt), (DayChoice { .check = problem("none") }));
    EXPECT_EQ(chooseDay(tasks, view, {}, known, "2024-06-16", today, std::nullopt),
              (DayChoice { .check = problem("future") }));

    Json broken = test::basePackage();
    // The signer name is a number where text belongs, which makes the record unreadable rather
    // than merely incomplete.
    broken["book_state"]["deck"]["familiarisation"] = Json::array(
        { { { "item_id", "F1" }, { "status", "signed" }, { "day", "2024-05-01" }, { "vessel_id", 501 },
            { "signer_name", 12 } } });
    const PackageView brokenView(broken);
    // The error must escape as an exception and not be turned into a DayChoice, since a gate
    // result would hide the damaged data.
    EXPECT_ANY_THROW(chooseDay(tasks, brokenView, {}, voyages(brokenView, {}), "2024-05-01", today, std::nullopt))
        << "a malformed package is for the flow to show";
}

TEST(ChooseDay, KeepsTheChosenVoyageWhileItFitsElseTakesTheMatch)
{
    // Opens the gate, so only the choice of voyage decides the outcome.
    Json package = test::basePackage();
    package["books"]["deck"]["familiarisation"]["sections"] = Json::array();
    const PackageView view(package);
    // The two voyages meet without overlapping: star ends on 2024-04-30 and next begins on
    // 2024-05-01, so a day fits one of them at most.
    const VoyageInfo star = voyage({ .uuid = "star", .planned = "2024-04-30" });
    const VoyageInfo next = voyage({ .uuid = "next", .signOn = "2024-05-01" });
    VoyageInfo starAsChosen = star;
    // The different name tells the earlier choice apart from the star in the list, so the second
    // case can expect the passed-in copy back and not the list's own.
    starAsChosen.shipName = "as chosen before";
    const struct
    {
        const char *name;
        std::string day;
        std::optional<VoyageInfo> chosen;
        std::optional<VoyageInfo> voyage;
    } cases[] = {
        { "nothing chosen yet", "2024-04-10", std::nullopt, star },
        { "the chosen one still fits", "2024-04-10", starAsChosen, starAsChosen },
        { "another fits the new day", "2024-05-10", starAsChosen, next },
        { "none fits the new day", "2024-03-10", starAsChosen, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // On 2024-05-10 the chosen star no longer fits and next takes its place. On 2024-03-10
        // nothing fits, and the old choice is dropped rather than kept.
        EXPECT_EQ(chooseDay(request("task.sign"), view, {}, { star, next }, c.day, today, c.chosen).voyage, c.voyage);
    }
}

TEST(SignRequest, DraftCallsTheNamedBuilderWhenThereIsOneElseTheOtherWithoutTheName)
{
    const Json signer = { { "user", 77 }, { "method", "offline_pin" } };
    const std::vector<std::string> ticked = { "1.1", "1.2" };
    SignRequest tasks = request("task.sign");
    // This builder receives no officer name. It takes reason before remark while signTasks wants
    // remark first, so the two are swapped in the call.
    tasks.buildDraft = [ticked](const std::string &day, const std::string &voyageUuid, const Json &signer,
                                const std::string &reason, const std::string &remark) {
        return signTasks("deck", ticked, remark, reason, voyageUuid, day, signer, "5");
    };
    // The different texts "late" and "well done" would expose a mix-up of reason and remark on the
    // way through draft.
    EXPECT_EQ(tasks.draft("2024-05-01", "voyage-star", signer, "Jaan Mets", "late", "well done"),
              signTasks("deck", ticked, "well done", "late", "voyage-star", "2024-05-01", signer, "5"));
    // A try block is used instead of EXPECT_THROW because the message is compared too. An empty
    // signer object makes the builder throw, and draft has to let that through.
    try {
        tasks.draft("2024-05-01", "voyage-star", Json::object(), "Jaan Mets", "", "");
        ADD_FAILURE() << "a signer the builder refuses";
    } catch (const ArgumentError &error) {
        EXPECT_EQ(std::string(error.what()), "signer is not valid: {}") << "the builder's message, unchanged";
    }

    // Records what the named builder received, so that each argument can be checked against the
    // position it was passed in.
    struct Call
    {
        std::string day, voyage, officer, reason, remark;
        Json signer;
    };
    // The builder below captures this by reference, so it has to outlive the calls to draft.
    std::vector<Call> calls;
    SignRequest feedback = request("feedback.sign");
    // Both builders are set on this request. This one throws, so choosing it over the named one
    // would fail the test at once.
    feedback.buildDraft = [](const std::string &, const std::string &, const Json &, const std::string &,
                             const std::string &) -> EntryDraft { throw std::logic_error("the unnamed builder"); };
    feedback.buildNamedDraft = [&calls](const std::string &day, const std::string &voyageUuid, const Json &signer,
                                        const std::string &officerName, const std::string &reason,
                                        const std::string &remark) {
        calls.push_back({ day, voyageUuid, officerName, reason, remark, signer });
        return EntryDraft { .kind = "feedback.sign", .voyage = voyageUuid, .day = day, .signer = signer };
    };
    const EntryDraft named = feedback.draft("2024-05-02", "voyage-star", signer, "Jaan Mets", "why", "note");
    EXPECT_EQ(named, (EntryDraft { .kind = "feedback.sign", .voyage = "voyage-star", .day = "2024-05-02",
                                   .signer = signer }));
    // Exactly one call: a draft must not run its builder twice.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].day, "2024-05-02");
    EXPECT_EQ(calls[0].voyage, "voyage-star");
    EXPECT_EQ(calls[0].signer, signer);
    EXPECT_EQ(calls[0].officer, "Jaan Mets");
    EXPECT_EQ(calls[0].reason, "why");
    EXPECT_EQ(calls[0].remark, "note");

    // With neither builder set, draft has to raise std::logic_error itself. Calling an empty
    // std::function would throw std::bad_function_call, which is not derived from it and would
    // fail this check.
    EXPECT_THROW(request("muster.set").draft("2024-05-01", "voyage-star", signer, "", "", ""), std::logic_error);
}

} // namespace
} // namespace kelvora
