/*
 * Covers the rules of a feedback form: the day offered for signing, the criteria read from the
 * form, when the grades are complete, and what a signing request shows and records. The fixture at
 * the end fills a view and an input, from which feedbackRequest makes a SignRequest. Its
 * officerRefusal and draft are then called with the officer's name, so rules that depend on who
 * signs are settled at that point and not while the request is built.
 */
#include "ui/chapters/feedback_rules.h"

#include "l10n/app_localizations.h"
#include "support/base_package.h"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

const AppLocalizationsEn en;
const AppLocalizationsEt et;

// The defaults describe a confirmed voyage in the deck book, so a case states just what it
// changes.
VoyageInfo voyage(std::string signOn, std::optional<std::string> planned, bool confirmed = true,
                  std::string book = "deck")
{
    VoyageInfo info;
    // Has to read signOn before the next line moves it away; the other way round the uuid could
    // lose its day.
    info.uuid = "voyage-" + signOn;
    info.signOn = std::move(signOn);
    info.signOffPlanned = std::move(planned);
    info.confirmed = confirmed;
    info.book = std::move(book);
    return info;
}

TEST(FeedbackDefaultDay, LatestVoyageDayCappedSixtyDaysAfterTheAssignment)
{
    FeedbackView assignment;
    assignment.id = "1";
    assignment.end = "2024-03-10";
    const std::vector<VoyageInfo> voyages = { voyage("2024-01-05", "2024-12-31") };
    struct Case
    {
        const char *what;
        std::vector<VoyageInfo> voyages;
        std::string today;
        std::optional<std::string> end;
        // nullopt means that no voyage counts: it is not confirmed, belongs to another book, or
        // starts after the cap. Today is not used in its place.
        std::optional<std::string> day;
    };
    // The cap is the earlier of today and the assignment's end plus 60 days. From 2024-03-10, 21
    // days of March, 30 of April and 9 of May give 2024-05-09, and a voyage planned until
    // 2024-12-31 is cut to that. Without a usable end, today alone is the cap.
    const std::vector<Case> cases = {
        { "cut at the end and 60 days", voyages, "2024-06-01", "2024-03-10", "2024-05-09" },
        { "cut at today before that", voyages, "2024-04-01", "2024-03-10", "2024-04-01" },
        { "an end that is no day: today", voyages, "2024-06-01", "10.03.2024", "2024-06-01" },
        { "no end: today", voyages, "2024-06-01", std::nullopt, "2024-06-01" },
        { "an actual sign-off counts first", { [] {
              VoyageInfo v = voyage("2024-01-05", "2024-12-31");
              // This day lies below the cap, so it comes back unchanged. Had the planned
              // 2024-12-31 been used, the result would be 2024-05-09.
              v.signOffActual = "2024-02-20";
              return v;
          }() }, "2024-06-01", "2024-03-10", "2024-02-20" },
        { "not confirmed", { voyage("2024-01-05", "2024-12-31", false) }, "2024-06-01", "2024-03-10", std::nullopt },
        { "another book", { voyage("2024-01-05", "2024-12-31", true, "engine") }, "2024-06-01", "2024-03-10",
          std::nullopt },
        { "signed on after the cap", { voyage("2024-05-20", std::nullopt) }, "2024-06-01", "2024-03-10", std::nullopt },
        { "the latest of two", { voyage("2024-01-05", "2024-02-01"), voyage("2024-02-10", "2024-03-01") },
          "2024-06-01", "2024-03-10", "2024-03-01" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        assignment.end = c.end;
        EXPECT_EQ(feedbackDefaultDay(c.voyages, "deck", c.today, assignment), c.day);
    }
}

TEST(FeedbackPlusDays, SixtyCalendarDaysOrNone)
{
    EXPECT_EQ(plusDays(std::string("2024-03-10")), "2024-05-09");
    // Crosses a year: 16 days left in December, 31 in January and 13 in February make 60.
    EXPECT_EQ(plusDays(std::string("2023-12-15")), "2024-02-13");
    // Well formed but not a calendar day, so it must give nullopt and not roll over into March.
    EXPECT_EQ(plusDays(std::string("2024-02-30")), std::nullopt);
    EXPECT_EQ(plusDays(std::string("")), std::nullopt);
    EXPECT_EQ(plusDays(std::nullopt), std::nullopt);
}

TEST(FeedbackCheck, EveryCriterionGradedAndEveryBelowExplained)
{
    const std::vector<RatingChoice> criteria = { { "a", "Safety" }, { "b", "Teamwork" } };
    using Map = std::map<QString, QString>;
    struct Case
    {
        const char *what;
        Map grades;
        // Keyed by criterion, so a comment under a does not explain a "below" under b. A comment
        // made of blanks and line breaks counts as none.
        Map comments;
        std::optional<QString> error;
    };
    // Missing grades are reported before missing comments: in the second row b is an unexplained
    // "below", yet the message asks for the grades.
    const std::vector<Case> cases = {
        { "nothing graded", {}, {}, QStringLiteral("Grade every criterion.") },
        { "one missing, a below without comment", { { "b", "below" } }, {}, QStringLiteral("Grade every criterion.") },
        { "a below without comment", { { "a", "meets" }, { "b", "below" } }, {}, QStringLiteral("A “below” needs a comment.") },
        { "a comment of blanks", { { "a", "meets" }, { "b", "below" } }, { { "b", "  \n " } },
          QStringLiteral("A “below” needs a comment.") },
        { "a comment on the other criterion", { { "a", "meets" }, { "b", "below" } }, { { "a", "Good" } },
          QStringLiteral("A “below” needs a comment.") },
        { "explained", { { "a", "meets" }, { "b", "below" } }, { { "b", "Late twice" } }, std::nullopt },
        { "no below", { { "a", "exceeds" }, { "b", "meets" } }, {}, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(feedbackError(en, criteria, c.grades, c.comments), c.error);
    }
    EXPECT_EQ(feedbackError(et, criteria, {}, {}), QStringLiteral("Hinda iga kriteeriumi."));
    EXPECT_EQ(feedbackError(et, criteria, { { "a", "below" }, { "b", "meets" } }, {}),
              QStringLiteral("Hinnang „ei vasta ootustele“ vajab kommentaari."));
    // Without criteria there is nothing left to grade, so this check passes. Such a form is
    // stopped later, when making its draft ends in std::invalid_argument.
    EXPECT_EQ(feedbackError(en, {}, {}, {}), std::nullopt);
}

TEST(FeedbackCriteria, KeyedMapsLabelledInTheLanguageElseEnglish)
{
    // A number as key or a loose text drops the entry. A label that is not a text does not: c
    // keeps its place with an empty label, so it still has to be graded.
    const Json form = { { "criteria",
                          { { { "key", "a" }, { "en", "Safety" }, { "et", "Ohutus" } },
                            { { "key", "b" }, { "en", "Teamwork" } },
                            { { "key", 3 }, { "en", "Numbered" } },
                            "loose text",
                            { { "key", "c" }, { "en", Json::array() } } } } };
    EXPECT_EQ(feedbackCriteria(form, u"et"),
              (std::vector<RatingChoice> { { "a", "Ohutus" }, { "b", "Teamwork" }, { "c", "" } }));
    EXPECT_TRUE(feedbackCriteria(Json::array(), u"en").empty());
    EXPECT_TRUE(feedbackCriteria({ { "criteria", "a" } }, u"en").empty());
}

// Starts from a complete form, with both criteria graded and the "below" explained. Tests change
// view, criteria or input and then call request(), which builds a new SignRequest from the state
// at that moment.
class FeedbackRequestTest : public ::testing::Test
{
protected:
    FeedbackRequestTest()
    {
        view.id = "7";
        view.start = "2024-01-05";
        view.end = "2024-03-10";
        // Marks this officer as having signed version 1, which is what brings in the demand for a
        // reason and the base of 1.
        view.versions.set("Jaan Mets", 1);
        input.grades.set("a", "meets");
        input.grades.set("b", "below");
        input.comments.set("b", "Late twice");
    }

    SignRequest request() const
    {
        // The day given here comes back as defaultDay, and the last text labels the line for the
        // free remark in input.other.
        return feedbackRequest(en, view, criteria, input,
                               { "deck", QStringLiteral("9 Feedback"), "5", "2024-05-09", QStringLiteral("Other") });
    }

    const Json signer = { { "user", 77 }, { "method", "offline_pin" } };
    FeedbackView view;
    std::vector<RatingChoice> criteria = { { "a", "Safety" }, { "b", "Teamwork" } };
    FeedbackInput input;
};

TEST_F(FeedbackRequestTest, LinesDaysAndTheVoyageLeftToTheFlow)
{
    input.other = "Keen learner";
    input.reason = "Wrong grade";
    const SignRequest made = request();
    EXPECT_EQ(made.kind, "feedback.sign");
    EXPECT_EQ(made.title, QStringLiteral("9 Feedback"));
    // The lines run from the period through the criteria in their order to the other text and the
    // reason. A comment follows its grade after a dash.
    EXPECT_EQ(made.lines, QStringList({ QStringLiteral("2024-01-05 – 2024-03-10"),
                                        QStringLiteral("Safety: Meets expectations"),
                                        QStringLiteral("Teamwork: Does not meet expectations – Late twice"),
                                        QStringLiteral("Other: Keen learner"),
                                        QStringLiteral("Reason (needed when you correct a feedback you signed before): Wrong grade") }));
    // The request names no voyage; draft takes it as its second argument at signing.
    EXPECT_FALSE(made.voyageUuid);
    EXPECT_FALSE(made.remarkAllowed);
    EXPECT_EQ(made.defaultDay, "2024-05-09");
    EXPECT_TRUE(made.warnings.isEmpty());
    // A single waiting entry, even an empty one, is enough for the warning. The request has to be
    // built again, because made was filled before this change.
    view.waiting.push_back({});
    EXPECT_EQ(request().warnings, QStringList({ QStringLiteral("Already signed – will be kept as also signed") }));
}

TEST_F(FeedbackRequestTest, AnOfficerWhoSignedBeforeNeedsAReasonAndReplacesTheirVersion)
{
    struct Case
    {
        const char *officer;
        std::string reason;
        bool refused;
        // The version that the new one replaces: 1 for the officer recorded in view.versions, 0
        // for one without an entry.
        std::int64_t base;
    };
    const std::vector<Case> cases = {
        { "Jaan Mets", "", true, 1 },
        { "Jaan Mets", "Wrong grade", false, 1 },
        { "Peeter Kask", "", false, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.officer) + " / " + c.reason);
        input.reason = c.reason;
        const SignRequest made = request();
        const std::optional<QString> refusal = made.officerRefusal(c.officer);
        EXPECT_EQ(refusal.has_value(), c.refused);
        if (refusal) {
            EXPECT_EQ(*refusal, QStringLiteral("Give the reason for the correction: you signed this feedback form "
                                               "before. Go back and fill it in."));
        }
        // The draft is made in the refused row too, and carries its empty reason. draft does not
        // repeat the officerRefusal check, so a caller has to ask for the refusal first.
        const EntryDraft draft = made.draft("2024-05-09", test::starVoyage, signer, c.officer, "", "");
        const Json &payload = draft.payload;
        EXPECT_EQ(payload["assignment"], "assignment:7");
        EXPECT_EQ(payload["base"], c.base);
        EXPECT_EQ(payload["ratings"], Json({ { "a", "meets" }, { "b", "below" } }));
        // Criterion a has no comment and is left out of the map, not stored as an empty text.
        EXPECT_EQ(payload["comments"], Json({ { "b", "Late twice" } }));
        EXPECT_EQ(payload["reason"], c.reason);
    }
}

TEST_F(FeedbackRequestTest, AFormWithoutCriteriaIsRefusedByTheBuilder)
{
    criteria.clear();
    // Clears the grades as well, so that the exception cannot come from grades for criteria that
    // no longer exist.
    input = {};
    EXPECT_THROW(request().draft("2024-05-09", test::starVoyage, signer, "Peeter Kask", "", ""), std::invalid_argument);
}

} // namespace
} // namespace kelvora
