/*
 * Drives the sea-service section through its widgets, from the voyage card to the edit form and
 * the signing request, and then reads the stored entries to see what was written. Each test shapes
 * a JSON package first, hands it to the fixture and opens the section, because the card is built
 * from that data. Page changes and stored entries arrive after the click, so the tests settle on a
 * condition before they read them. The expected counts rest on a voyage that starts on 2024-04-01,
 * with 2024-05-01 as the current day.
 */
#include "ui/chapters/service_chapter_fixture.h"
#include "ui/chapters/service_form_page.h"
#include "ui/elements.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::ChapterFixture;

// Takes the package by value, so the caller's copy stays as it was. The same period id goes on the
// first voyage and on the record, which ties the two together, and service records already in the
// package are replaced by this one.
Json withRecord(Json package, const Json &fields, const Json &calculated)
{
    package["voyages"][0]["period_id"] = 11;
    package["book_state"]["deck"]["service"] =
        Json::array({ { { "period_id", 11 }, { "fields", fields }, { "calculated", calculated } } });
    return package;
}

// Searches from the end, so the newest entry of the kind wins, and gives null when there is none.
// The payload is copied into `keep` and the result points into that copy: it outlives `entries`,
// but it is good only while `keep` lives and is not filled again.
const Json *lastPayloadFields(const std::vector<StoredEntry> &entries, std::string_view kind, Json &keep)
{
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->kind == kind) {
            keep = (*it->json)["payload"];
            return &keep["fields"];
        }
    }
    return nullptr;
}

TEST(ServiceSection, NoLayoutOrNoBegunVoyageShowsTheOneLine)
{
    // Two different causes lead to the same line of text: the book has no service form, or its
    // voyage starts one day after the current day.
    Json noLayout = test::serviceChapterPackage();
    noLayout["books"]["deck"]["forms"].erase("service");
    Json notBegun = test::serviceChapterPackage();
    notBegun["voyages"][0]["sign_on"] = "2024-05-02";
    for (const Json &package : { noLayout, notBegun }) {
        ChapterFixture chapter(package);
        chapter.open("service", QStringLiteral("service-none"));
        auto *none = chapter.screen.find<PlainLabel>(QStringLiteral("service-none"));
        ASSERT_NE(none, nullptr);
        EXPECT_TRUE(none->isVisible());
        EXPECT_EQ(none->text(), QStringLiteral("No confirmed voyage of this record book yet."));
        // The text must stand in place of the card, not beside it.
        EXPECT_EQ(chapter.screen.find(QStringLiteral("service-voyage-star")), nullptr);
    }
    // The other side of the boundary: a voyage that signs on today has begun and gets its card.
    Json today = test::serviceChapterPackage();
    today["voyages"][0]["sign_on"] = "2024-05-01";
    ChapterFixture chapter(today);
    chapter.open("service", QStringLiteral("service-voyage-star"));
    EXPECT_NE(chapter.screen.find(QStringLiteral("service-voyage-star")), nullptr);
}

// Runs the pair rule through the real form. The record holds 0 and 0 as calculated, but the form
// offers a fresh count of 1 and 1. Saving that untouched writes empty texts, so the count stays
// live; typing 9 for the months writes "9" together with the offered day "1".
TEST(ServiceSection, ASaveKeepsCalculatedMonthsAndDaysLiveUntilOneIsChanged)
{
    const struct
    {
        const char *name;
        QString months;
        std::string savedMonths, savedDays;
    } cases[] = {
        { "untouched", QString(), "", "" },
        { "months typed", QStringLiteral("9"), "9", "1" },
    };
    for (const auto &c : cases) {
        ChapterFixture chapter(withRecord(test::serviceChapterPackage(), Json::object(), { { "months", "0" }, { "days", "0" } }));
        chapter.open("service", QStringLiteral("service-voyage-star"));
        ASSERT_TRUE(chapter.screen.click(QStringLiteral("service-edit-voyage-star"))) << c.name;
        // Depth 2 means that the form lies on top of the chapter page. Its fields are looked up
        // after this wait, because they belong to the new page.
        ASSERT_TRUE(chapter.screen.settle([&] { return chapter.screen.stack().depth() == 2; }));
        auto *months = chapter.screen.find<QLineEdit>(QStringLiteral("service-months"));
        ASSERT_NE(months, nullptr);
        // 2024-04-01 to 2024-05-01 counts 31 days: 1 month and 1 day, offered as calculated.
        EXPECT_EQ(months->text(), QStringLiteral("1"));
        EXPECT_TRUE((chapter.screen.find(QStringLiteral("service-months-calculated")) != nullptr));
        // The record has no fields of its own, so the position and the IMO come from the start
        // values of the form.
        EXPECT_EQ(chapter.screen.find<QLineEdit>(QStringLiteral("service-position"))->text(),
                  QStringLiteral("Deck cadet"));
        EXPECT_EQ(chapter.screen.find<QLineEdit>(QStringLiteral("service-imo"))->text(), QStringLiteral("9300001"));
        if (!c.months.isEmpty()) {
            // Selects the offered "1" so that the typed "9" replaces it.
            months->selectAll();
            chapter.screen.type(QStringLiteral("service-months"), c.months);
            // Changing the months takes the mark off the days too, so the form shows before saving
            // that both will be fixed.
            EXPECT_FALSE((chapter.screen.find(QStringLiteral("service-months-calculated")) != nullptr)) << c.name;
            EXPECT_FALSE((chapter.screen.find(QStringLiteral("service-days-calculated")) != nullptr)) << c.name;
        }
        chapter.screen.click(QStringLiteral("service-save"));
        // Returning to depth 1 shows that the save closed the form; the message is a separate wait
        // because it may appear later.
        ASSERT_TRUE(chapter.screen.settle([&] { return chapter.screen.stack().depth() == 1; })) << c.name;
        EXPECT_TRUE(chapter.screen.settle(
            [&] { return chapter.screen.stack().messages()->text() == QStringLiteral("Saved"); }));
        // Declared out here because `fields` points into it in the checks below.
        Json payload;
        const Json *fields = lastPayloadFields(chapter.entries(), "service.save", payload);
        ASSERT_NE(fields, nullptr) << c.name;
        EXPECT_EQ((*fields)["months"], c.savedMonths) << c.name;
        EXPECT_EQ((*fields)["days"], c.savedDays) << c.name;
        EXPECT_EQ((*fields)["position"], "Deck cadet");
        // A field that nobody filled in is still part of the payload. The test with power switched
        // off expects the key to be gone.
        EXPECT_TRUE(fields->contains("power"));
    }
}

// One bad field must block the whole save. "7.5" is refused, while "007" in the same form is
// accepted and gets no error text, so errors belong to their own field.
TEST(ServiceSection, FieldErrorsStopTheSave)
{
    ChapterFixture chapter;
    chapter.open("service", QStringLiteral("service-voyage-star"));
    chapter.screen.click(QStringLiteral("service-edit-voyage-star"));
    ASSERT_TRUE(chapter.screen.settle([&] { return chapter.screen.stack().depth() == 2; }));
    chapter.screen.type(QStringLiteral("service-days"), QStringLiteral("7.5"));
    chapter.screen.type(QStringLiteral("service-watch_days"), QStringLiteral("007"));
    chapter.screen.click(QStringLiteral("service-save"));
    EXPECT_EQ(chapter.child<ErrorText>(QStringLiteral("service-days-error"))->text(),
              QStringLiteral("Enter a whole number."));
    EXPECT_TRUE(chapter.child<ErrorText>(QStringLiteral("service-watch_days-error"))->text().isEmpty());
    // The form stays open with the typed texts, and not even the valid field has been stored.
    EXPECT_EQ(chapter.screen.stack().depth(), 2);
    EXPECT_TRUE(chapter.entries().empty());
}

TEST(ServiceSection, PowerNoneOnTheCardTheFormTheLinesAndThePayload)
{
    // The record still holds a power of "4000" from before the layout switched the field off. The
    // stored value must not bring the field back on the card, in the lines or in the payload.
    Json package = withRecord(test::serviceChapterPackage(), { { "power", "4000" }, { "position", "Cadet" } }, Json::object());
    package["books"]["deck"]["forms"]["service"]["power"] = "none";
    ChapterFixture chapter(package);
    // This is the day chosen for signing, not the voyage's sign-on. It is set before the confirm
    // button starts the flow that uses it.
    chapter.signOn = "2024-04-20";
    chapter.open("service", QStringLiteral("service-voyage-star"));
    QWidget *card = chapter.screen.find(QStringLiteral("service-voyage-star"));
    ASSERT_NE(card, nullptr);
    // Hidden labels may still carry the word; what counts is the text a user can see.
    for (PlainLabel *label : card->findChildren<PlainLabel *>())
        EXPECT_FALSE(label->isVisible() && label->text().contains(QStringLiteral("power"))) << label->text().toStdString();
    chapter.screen.click(QStringLiteral("service-confirm-voyage-star"));
    // Waits for the request and also for the state to leave its busy phase, so the flow has
    // finished before its lines are read.
    ASSERT_TRUE(chapter.screen.settle([&] { return !chapter.requests.empty() && !chapter.state->busy(); }));
    const SignRequest &request = chapter.requests.front();
    const QStringList lines = request.linesForDay("2024-04-20").value();
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("power")));
    Json payload;
    // The lambda fills `payload` again on each try and its pointer serves as the condition. The
    // call after it fetches the pointer for the checks.
    ASSERT_TRUE(chapter.screen.settle([&] { return lastPayloadFields(chapter.entries(), "service.confirm", payload); }));
    const Json *fields = lastPayloadFields(chapter.entries(), "service.confirm", payload);
    EXPECT_FALSE(fields->contains("power"));
    EXPECT_EQ((*fields)["position"], "Cadet");

    // The result of this wait is not used, because the expectation after it fails if the edit
    // button is still there.
    chapter.screen.settle([&] { return chapter.screen.find(QStringLiteral("service-edit-voyage-star")) == nullptr
                                    || !(chapter.screen.find(QStringLiteral("service-edit-voyage-star")) != nullptr); });
    EXPECT_FALSE((chapter.screen.find(QStringLiteral("service-edit-voyage-star")) != nullptr))
        << "a confirmed record has no edit";
    // A confirmed record can be signed again. The second request opens as usual but warns that the
    // signature will be kept in addition to the first.
    chapter.screen.click(QStringLiteral("service-confirm-voyage-star"));
    ASSERT_TRUE(chapter.screen.settle([&] { return chapter.requests.size() == 2; }));
    EXPECT_EQ(chapter.requests.back().warnings, QStringList { QStringLiteral("Already signed – will be kept as also signed") });
}

// The stored count is 0 and 0, yet signing on 10 April has to confirm the count up to that day.
// Both end days count, so 1 to 10 April gives 0 months and 10 days, in the lines shown to the
// signer as well as in the stored payload.
TEST(ServiceSection, TheLinesAndTheDraftFollowTheChosenDay)
{
    ChapterFixture chapter(withRecord(test::serviceChapterPackage(), Json::object(), { { "months", "0" }, { "days", "0" } }));
    chapter.signOn = "2024-04-10";
    chapter.open("service", QStringLiteral("service-voyage-star"));
    chapter.screen.click(QStringLiteral("service-confirm-voyage-star"));
    ASSERT_TRUE(chapter.screen.settle([&] { return !chapter.requests.empty(); }));
    const SignRequest &request = chapter.requests.front();
    EXPECT_EQ(request.kind, "service.confirm");
    // The choice of day is bounded by the voyage's sign-on and the current day; outside that range
    // there would be no service to count.
    EXPECT_EQ(request.firstDay, std::optional<std::string>("2024-04-01"));
    EXPECT_EQ(request.lastDay, std::optional<std::string>("2024-05-01"));
    const QStringList lines = request.linesForDay("2024-04-10").value();
    EXPECT_TRUE(lines.contains(QStringLiteral("Sea service – days: 10 (calculated)"))) << lines.join('\n').toStdString();
    Json payload;
    ASSERT_TRUE(chapter.screen.settle([&] { return lastPayloadFields(chapter.entries(), "service.confirm", payload); }));
    const Json *fields = lastPayloadFields(chapter.entries(), "service.confirm", payload);
    EXPECT_EQ((*fields)["months"], "0");
    EXPECT_EQ((*fields)["days"], "10");
}

// The plain fixture has no service record, so there are no figures to sign. The click must end in
// a message and leave the request list empty, since an opened flow would ask for a signature on
// nothing.
TEST(ServiceSection, NothingToConfirmOpensNoFlow)
{
    ChapterFixture chapter;
    chapter.open("service", QStringLiteral("service-voyage-star"));
    chapter.screen.click(QStringLiteral("service-confirm-voyage-star"));
    EXPECT_EQ(chapter.screen.stack().messages()->text(),
              QStringLiteral("No figures to confirm yet – the cadet fills them in first."));
    EXPECT_TRUE(chapter.requests.empty());
}

} // namespace
} // namespace kelvora
