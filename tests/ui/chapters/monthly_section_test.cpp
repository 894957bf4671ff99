/*
 * Drives the monthly confirmation part of the "confirmations" chapter through its widgets, then
 * checks the text and date helpers behind it directly. The widget tests start from a voyage that
 * began on 2024-01-20, with today fixed at 2024-03-05, pick a month or a voyage and press the sign
 * button. Two traces show the outcome: requests grows when a signing is asked for, and entries
 * grows when one is saved. Setting signOn lets the signing go through; left unset, the flow ends
 * as cancelled and saves nothing.
 */
#include "ui/chapters/monthly_rules.h"
#include "ui/chapters/service_chapter_fixture.h"
#include "ui/elements.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::ChapterFixture;

// The two recorded rows serve different ends. Deck 2024-02 at version 2 turns a new signing of
// that month into a correction. The engine row lies before the voyage, has no signer and holds
// text where a version number belongs, which exercises the gaps in monthlyRowText.
Json monthlyPackage()
{
    Json package = test::serviceChapterPackage();
    package["voyages"][0]["sign_on"] = "2024-01-20";
    package["book_state"]["deck"]["monthly"] = Json::array({
        { { "vessel_id", 501 }, { "month", "2024-02" }, { "department", "deck" }, { "version", 2 },
          { "signer_name", "Peeter Kask" } },
        { { "vessel_id", 501 }, { "month", "2023-12" }, { "department", "engine" }, { "version", "x" } },
    });
    return package;
}

struct MonthlyChapter : ChapterFixture
{
    explicit MonthlyChapter(const Json &package = monthlyPackage())
        : ChapterFixture(package)
    {
        // Set before the chapter opens, because the month list ends at today's month: a sign-on of
        // 2024-01-20 and this date give 2024-03, 2024-02 and 2024-01.
        today = QDate(2024, 3, 5);
        open("confirmations", QStringLiteral("monthlySign"));
    }

    QComboBox *month() { return child<QComboBox>(QStringLiteral("monthlyMonth")); }

    void choose(QComboBox *box, int index)
    {
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is
        // sent by hand to reach code that listens for it.
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
        // The screen redraws on its zero timer.
        auto *redraw = screen.stack().top()->findChild<QTimer *>();
        // Without a timer the wait ends at once. Otherwise it lasts until the redraw has fired, so
        // a caller can look up the new widgets as soon as choose returns.
        screen.settle([&] { return !redraw || !redraw->isActive(); });
    }
};

TEST(MonthlySection, TheMonthsOfTheVoyageNewestFirstAndTheirFirstDays)
{
    MonthlyChapter chapter;
    QComboBox *month = chapter.month();
    ASSERT_EQ(month->count(), 3);
    EXPECT_EQ(month->itemText(0), QStringLiteral("2024-03"));
    EXPECT_EQ(month->itemText(1), QStringLiteral("2024-02"));
    EXPECT_EQ(month->itemText(2), QStringLiteral("2024-01"));
    EXPECT_EQ(month->currentIndex(), 0);
    EXPECT_EQ(chapter.screen.find(QStringLiteral("monthlyVoyage")), nullptr) << "one voyage: no choice";
    EXPECT_NE(chapter.screen.find(QStringLiteral("month-voyage-star")), nullptr);

    chapter.choose(month, 2);
    chapter.screen.click(QStringLiteral("monthlySign"));
    ASSERT_EQ(chapter.requests.size(), 1u);
    // January began before the voyage did, so the first day moves from the 1st to the sign-on day.
    // The last day is today, not the end of the chosen month.
    EXPECT_EQ(chapter.requests.back().firstDay, std::optional<std::string>("2024-01-20"));
    EXPECT_EQ(chapter.requests.back().lastDay, std::optional<std::string>("2024-03-05"));
    EXPECT_EQ(chapter.requests.back().lines,
              (QStringList{ QStringLiteral("Month: 2024-01"), QStringLiteral("Department: Deck") }));

    // February lies after the sign-on month, so its first day stays the 1st. The month is already
    // confirmed, so without the reason below no second request would come.
    chapter.choose(chapter.month(), 1);
    chapter.child<QPlainTextEdit>(QStringLiteral("monthlyReason"))->setPlainText(QStringLiteral("Wrong days"));
    chapter.screen.click(QStringLiteral("monthlySign"));
    ASSERT_EQ(chapter.requests.size(), 2u);
    EXPECT_EQ(chapter.requests.back().firstDay, std::optional<std::string>("2024-02-01"));
}

TEST(MonthlySection, AMonthConfirmedAtVersionTwoNeedsAReason)
{
    MonthlyChapter chapter;
    chapter.signOn = "2024-03-01";
    EXPECT_EQ(chapter.screen.find(QStringLiteral("monthlyReason")), nullptr) << "2024-03 is not confirmed";
    chapter.screen.click(QStringLiteral("monthlySign"));
    ASSERT_TRUE(chapter.screen.settle([&] { return chapter.entries().size() == 1; }));
    // The base is the version that the new confirmation replaces: 0 for a month not yet confirmed,
    // 2 for 2024-02 further down. The default of -1 makes a missing key fail the check.
    EXPECT_EQ((*chapter.entries().back().json)["payload"].value("base", -1), 0);
    EXPECT_EQ((*chapter.entries().back().json)["payload"].value("department", ""), "deck");

    chapter.choose(chapter.month(), 1);
    auto *confirmed = chapter.screen.find<PlainLabel>(QStringLiteral("monthlyConfirmed"));
    ASSERT_NE(confirmed, nullptr);
    EXPECT_EQ(confirmed->text(),
              QStringLiteral("Confirmed already (version 2, Peeter Kask): a new confirmation is a correction."));
    chapter.screen.click(QStringLiteral("monthlySign"));
    // The one request is still the March signing from above.
    EXPECT_EQ(chapter.requests.size(), 1u) << "no flow without a reason";
    EXPECT_EQ(chapter.child<ErrorText>(QStringLiteral("monthlyReason-error"))->text(),
              QStringLiteral("This month is confirmed already: give the reason for the correction."));
    // Leaving the month must drop its error, and coming back must accept a reason as if no attempt
    // had failed.
    chapter.choose(chapter.month(), 2);
    EXPECT_TRUE(chapter.child<ErrorText>(QStringLiteral("monthlyReason-error"))->text().isEmpty());
    chapter.choose(chapter.month(), 1);
    chapter.child<QPlainTextEdit>(QStringLiteral("monthlyReason"))->setPlainText(QStringLiteral(" Wrong days "));
    chapter.screen.click(QStringLiteral("monthlySign"));
    ASSERT_TRUE(chapter.screen.settle([&] { return chapter.entries().size() == 2; }));
    const Json payload = (*chapter.entries().back().json)["payload"];
    EXPECT_EQ(payload.value("base", -1), 2);
    EXPECT_EQ(payload.value("reason", ""), "Wrong days");
    EXPECT_EQ(payload.value("month", ""), "2024-02");
}

TEST(MonthlySection, TheNoteIsClearedOnlyAfterASave)
{
    MonthlyChapter chapter;
    auto *note = chapter.child<QPlainTextEdit>(QStringLiteral("monthlyNote"));
    note->setPlainText(QStringLiteral("Good work"));
    chapter.screen.click(QStringLiteral("monthlySign"));
    // The request alone shows only that signing was asked for. Waiting for busy to end as well
    // makes sure the cancelled flow is over before the note is read.
    ASSERT_TRUE(chapter.screen.settle([&] { return chapter.requests.size() == 1 && !chapter.state->busy(); }));
    EXPECT_EQ(chapter.requests.back().lines.last(), QStringLiteral("Note: Good work"));
    EXPECT_EQ(note->toPlainText(), QStringLiteral("Good work")) << "a cancelled flow keeps the note";
    chapter.signOn = "2024-03-02";
    chapter.screen.click(QStringLiteral("monthlySign"));
    ASSERT_TRUE(chapter.screen.settle([&] { return note->toPlainText().isEmpty(); }));
    EXPECT_EQ((*chapter.entries().back().json)["payload"].value("note", ""), "Good work");
}

TEST(MonthlySection, TwoVoyagesOfferTheChoiceStartingAtTheLatest)
{
    Json package = monthlyPackage();
    // Copied before the first voyage gets its sign-off below, so that date does not end up in the
    // later voyage.
    Json later = package["voyages"][0];
    later["uuid"] = "voyage-later";
    later["sign_on"] = "2024-02-10";
    later["ship"]["name"] = "Kelvora Dawn";
    package["voyages"].push_back(later);
    package["voyages"][0]["sign_off_actual"] = "2024-02-09";
    MonthlyChapter chapter(package);
    auto *voyage = chapter.child<QComboBox>(QStringLiteral("monthlyVoyage"));
    ASSERT_TRUE(voyage->isVisible());
    ASSERT_EQ(voyage->count(), 2);
    EXPECT_EQ(voyage->itemText(0), QStringLiteral("Kelvora Star · 2024-01-20 – 2024-02-09"));
    EXPECT_EQ(voyage->currentIndex(), 1);
    // The later voyage began on 2024-02-10, so it offers only 2024-03 and 2024-02.
    EXPECT_EQ(chapter.month()->count(), 2);
    chapter.choose(chapter.month(), 1);
    chapter.choose(voyage, 0);
    ASSERT_NE(chapter.screen.find(QStringLiteral("month-voyage-star")), nullptr);
    // The first voyage ended on 2024-02-09, so 2024-02 is its newest month and the one shown after
    // the switch.
    EXPECT_EQ(chapter.month()->currentText(), QStringLiteral("2024-02")) << "the chosen month was cleared";
    chapter.child<QPlainTextEdit>(QStringLiteral("monthlyReason"))->setPlainText(QStringLiteral("Days"));
    chapter.screen.click(QStringLiteral("monthlySign"));
    ASSERT_EQ(chapter.requests.size(), 1u);
    EXPECT_EQ(chapter.requests.back().voyageUuid, std::optional<std::string>("voyage-star"));
    EXPECT_EQ(chapter.requests.back().lastDay, std::optional<std::string>("2024-03-05"))
        << "signing runs to today, also after the voyage ended";
}

TEST(MonthlyRules, RecordedRowsAndDepartments)
{
    const Json rows = monthlyPackage()["book_state"]["deck"]["monthly"];
    EXPECT_EQ(monthlyRowText(rows[0], u"en").title, QStringLiteral("2024-02 · Deck"));
    EXPECT_EQ(monthlyRowText(rows[0], u"et").subtitle, QStringLiteral("Peeter Kask · versioon 2"));
    EXPECT_EQ(monthlyRowText(rows[1], u"et").title, QStringLiteral("2023-12 · Masinaosakond"));
    // With neither a signer nor a numeric version, the subtitle is empty and keeps no separator,
    // unlike the title of an empty row below.
    EXPECT_EQ(monthlyRowText(rows[1], u"en").subtitle, QString());
    EXPECT_EQ(monthlyRowText(Json::object(), u"en").title, QStringLiteral(" · "));
    EXPECT_EQ(departmentName("galley", u"et"), QStringLiteral("galley"));
    // The first day is the later of the month's 1st and the sign-on day; an empty sign-on leaves
    // the 1st.
    EXPECT_EQ(monthlyFirstDay("2024-01", "2024-01-20"), "2024-01-20");
    EXPECT_EQ(monthlyFirstDay("2024-02", "2024-01-20"), "2024-02-01");
    EXPECT_EQ(monthlyFirstDay("2024-02", ""), "2024-02-01");
}

} // namespace
} // namespace kelvora
