/*
 * Follows the personal, certificate and ship chapters from a saved package to the log entry that
 * an edit leaves behind. In the fixture, start must come first, as it builds the signed-in app and
 * stores the package; show then puts one chapter on the stack, and openPersonal goes on through
 * Edit to the form. The tests type, save and judge the result by the stack depth, the message and
 * the entry log. The picture test repeats this setup itself, because its harness is handed to it.
 */
#include "ui/chapters/record_chapters.h"

#include "db/app_database.h"
#include "store/entry_log.h"
#include "app/app_state.h"
#include "support/base_package.h"
#include "support/screen_harness.h"
#include "support/task_result.h"
#include "ui/chapters/fields_form_page.h"
#include "ui/chapters/record_card.h"
#include "ui/elements.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::resultOf;

// The layouts go under the book's forms and the values under its book_state. The stored height
// "180 cm" does not fit its number field, so a test that wants to save the personal form must
// replace it first.
Json formsPackage()
{
    Json package = test::basePackage();
    package["books"]["deck"]["forms"] = Json::parse(R"json({
        "training_officer_rows": 2,
        "personal": {"heading_en": "Personal details", "heading_et": "Isikuandmed",
                     "fields": [{"key": "surname", "en": "Surname", "et": "Perekonnanimi"},
                                {"key": "born", "type": "date", "en": "Date of birth", "et": "Sünniaeg"},
                                {"key": "height", "type": "number", "en": "Height (cm)", "et": "Pikkus (cm)"}]},
        "certificates": {"rows": [{"key": "cert:1", "en": "Basic safety training", "et": "Ohutusõpe", "stcw": "STCW VI/1"}],
                         "columns": [{"key": "number", "en": "Number", "et": "Number"},
                                     {"key": "valid_to", "type": "date", "en": "Valid to", "et": "Kehtib kuni"}],
                         "name_label": {"en": "Certificate name", "et": "Tunnistuse nimi"}},
        "particulars": {"groups": [{"en": "Ship", "et": "Laev", "fields": [
                            {"key": "flag", "en": "Flag", "et": "Lipp"},
                            {"key": "gross_tonnage", "type": "number", "en": "Gross tonnage", "et": "Kogumahutavus"}]}]}
    })json");
    // A reference into package, so the assignments below change the package that is returned.
    Json &state = package["book_state"]["deck"];
    state["personal"] = { { "fields", { { "surname", "Tamm" }, { "height", "180 cm" } } }, { "times", Json::object() } };
    // The first certificate fills a row that the layout lists. The second has no such row and
    // therefore carries its own name, which is what makes it a free certificate.
    state["certificates"] = Json::array({
        { { "ref", "cert:1" }, { "data", { { "number", "C-100" } } } },
        { { "ref", "free:1" }, { "name", "Radar course" }, { "data", { { "number", "R-7" } } } },
    });
    state["particulars"] = Json::array({ { { "ref", "ship:501" },
                                           { "vessel_id", test::starShip },
                                           { "name", "Kelvora Star" },
                                           { "data", { { "flag", "EE" } } } } });
    return package;
}

class RecordChaptersTest : public ::testing::Test
{
protected:
    // A test may call this more than once. Each call replaces the harness and points state at the
    // new one, so widgets and pages found before a second call must not be used after it.
    void start(const Json &package = formsPackage(), const QString &language = QStringLiteral("en"))
    {
        screen = std::make_unique<test::ScreenHarness>(test::ScreenHarness::Options { .language = language });
        // The tests move this clock by hand, which lets them compare edit times exactly.
        screen->app().now = 1714560000;
        state = &screen->app().start();
        screen->app().signedIn();
        // Saved before the refresh, because the refresh is what brings the stored package into the
        // state that the chapters read.
        resultOf(screen->app().services().db->savePackage(package.dump(), screen->app().now));
        resultOf(state->refresh());
    }

    // The layout gives the page ownership of the chapter widget. Setting the first page again
    // replaces the chapter shown, so one test can go through several in turn.
    void show(RecordChapters::Chapter chapter)
    {
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        column->addWidget(new RecordChapters(*state, "deck", chapter));
        column->addStretch();
        screen->stack().setFirstPage(page, page_name::chapter);
    }

    // The personal form page, pushed as the card's Edit pushes it.
    FieldsFormPage *openPersonal()
    {
        show(RecordChapters::Chapter::personal);
        screen->click(QStringLiteral("personal-edit"));
        screen->settle([&] { return screen->stack().depth() == 2; });
        // The result is null when the top page is not the form, for instance when Edit was
        // missing, so callers assert on it before going on.
        return qobject_cast<FieldsFormPage *>(screen->stack().top());
    }

    std::vector<StoredEntry> entries() { return screen->app().services().log->all(); }

    std::unique_ptr<test::ScreenHarness> screen;
    // Owned by the harness and valid only until the next start.
    AppState *state = nullptr;
};

TEST_F(RecordChaptersTest, OpeningThePageRecordsNoEditTimeAndTypingBackTheOldValueIsNoChange)
{
    // The height is made valid here, since "180 cm" would stop the save with an error before the
    // comparison of old and new values is reached.
    Json package = formsPackage();
    package["book_state"]["deck"]["personal"]["fields"]["height"] = "180";
    start(package);
    FieldsFormPage *page = openPersonal();
    ASSERT_NE(page, nullptr);
    // The keys cover filled and empty fields as well as both training officer rows, which count
    // from 0.
    for (const char *key : { "surname", "born", "height", "to.0.ship", "to.1.email" })
        EXPECT_EQ(page->editTime(key), std::nullopt) << key;
    auto *surname = screen->find<QLineEdit>(QStringLiteral("field-surname"));
    ASSERT_NE(surname, nullptr);
    EXPECT_EQ(surname->text(), QStringLiteral("Tamm"));
    // Selecting the text first makes the typing replace it; otherwise "Kask" would be added to
    // "Tamm".
    surname->selectAll();
    screen->type(QStringLiteral("field-surname"), QStringLiteral("Kask"));
    EXPECT_EQ(page->editTime("surname"), screen->app().now);
    // Moving the clock between the two edits shows that the latest typing sets the edit time, even
    // when it brings the old value back.
    screen->app().now += 30;
    surname->selectAll();
    // The blanks are trimmed before comparing, so "  Tamm " equals the stored "Tamm". The field
    // has an edit time and still counts as unchanged.
    screen->type(QStringLiteral("field-surname"), QStringLiteral("  Tamm "));
    EXPECT_EQ(page->editTime("surname"), screen->app().now);
    // The form closes although there is nothing to save; only the message and the empty log tell
    // this apart from a real save.
    screen->click(QStringLiteral("save"));
    ASSERT_TRUE(screen->settle([&] { return screen->stack().depth() == 1; }));
    EXPECT_EQ(screen->stack().messages()->text(), QStringLiteral("Nothing changed."));
    EXPECT_TRUE(entries().empty());
}

TEST_F(RecordChaptersTest, FieldErrorsStandUnderTheirFieldsAndNothingIsWritten)
{
    start();
    ASSERT_NE(openPersonal(), nullptr);
    // The stored height "180 cm" breaks its type: it blocks saving though nobody touched it.
    screen->type(QStringLiteral("field-born"), QStringLiteral("2004-02-30"));
    // One press must report both fields. The date has the right shape, but February 2004 ended on
    // the 29th.
    screen->click(QStringLiteral("save"));
    auto *born = screen->find<ErrorText>(QStringLiteral("field-born-error"));
    ASSERT_NE(born, nullptr);
    EXPECT_EQ(born->text(), QStringLiteral("Enter a date as YYYY-MM-DD."));
    auto *height = screen->find<ErrorText>(QStringLiteral("field-height-error"));
    ASSERT_NE(height, nullptr);
    EXPECT_EQ(height->text(), QStringLiteral("Enter a whole number."));
    // The form stays open above the chapter, so the typed values are not lost.
    EXPECT_EQ(screen->stack().depth(), 2);
    EXPECT_TRUE(entries().empty());
}

TEST_F(RecordChaptersTest, ASaveCarriesTheChangedFieldsWithTheirEditTimes)
{
    start();
    ASSERT_NE(openPersonal(), nullptr);
    // Emptied first, so that the field ends up as "181" and not as the old text with digits added.
    screen->find<QLineEdit>(QStringLiteral("field-height"))->clear();
    screen->type(QStringLiteral("field-height"), QStringLiteral("181"));
    // The height is typed at 1714560000, the email 60 seconds later and Save is pressed at
    // 1714560660. That last time must not appear in the edited map.
    screen->app().now += 60;
    screen->type(QStringLiteral("field-to.1.email"), QStringLiteral(" mets@example.org "));
    screen->app().now += 600;
    screen->click(QStringLiteral("save"));
    // The log is read only once the form has closed and the message says "Saved", because the
    // write does not finish within the click.
    ASSERT_TRUE(screen->settle(
        [&] { return screen->stack().depth() == 1 && screen->stack().messages()->text() == QStringLiteral("Saved"); }));
    const std::vector<StoredEntry> log = entries();
    ASSERT_EQ(log.size(), 1u);
    const Json &payload = (*log[0].json).at("payload");
    EXPECT_EQ(log[0].kind, "personal.save");
    EXPECT_EQ(payload.at("fields"), (Json { { "height", "181" }, { "to.1.email", "mets@example.org" } }));
    // Each field with the time it was typed in, not the time of Save.
    EXPECT_EQ(payload.at("edited"), (Json { { "height", 1714560000 }, { "to.1.email", 1714560060 } }));
    // An untouched field must be missing from the whole payload, from the edit times as much as
    // from the values.
    EXPECT_EQ(payload.dump().find("surname"), std::string::npos);
    // The card shows the local value and its state at once.
    ASSERT_TRUE(screen->settle([&] {
        auto *card = screen->stack().top()->findChild<RecordCard *>();
        return card && card->findChildren<PlainLabel *>().size() > 0;
    }));
}

TEST_F(RecordChaptersTest, TheLocksTakeAwayTheEditButtons)
{
    // The book lock takes away editing of the ship's particulars only, and the shared lock that of
    // the personal details and certificates only. A lock counts only when it is the JSON value
    // true: 1 and "yes" leave all three open.
    const struct
    {
        const char *what;
        Json locks;
        bool personal;
        bool certificates;
        bool particulars;
    } cases[] = {
        { "none", Json::object(), true, true, true },
        { "the book submitted", { { "book", true } }, true, true, false },
        { "the shared forms", { { "shared", true } }, false, false, true },
        { "a truth that is not true", { { "book", 1 }, { "shared", "yes" } }, true, true, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Json package = formsPackage();
        package["book_state"]["deck"]["forms_locked"] = c.locks;
        // Each case gets a fresh app, so no lock carries over from the case before.
        start(package);
        show(RecordChapters::Chapter::personal);
        EXPECT_EQ(screen->find(QStringLiteral("personal-edit")) != nullptr, c.personal);
        show(RecordChapters::Chapter::certificates);
        EXPECT_EQ(screen->find(QStringLiteral("certificate-edit-cert:1")) != nullptr, c.certificates);
        // A free certificate follows the same lock as one listed in the layout.
        EXPECT_EQ(screen->find(QStringLiteral("certificate-edit-free:1")) != nullptr, c.certificates);
        // The notice must appear exactly when the buttons are gone, so that a missing button is
        // explained to the user.
        EXPECT_EQ(screen->find(QStringLiteral("formsLocked")) != nullptr, !c.certificates);
        show(RecordChapters::Chapter::particulars);
        EXPECT_EQ(screen->find(QStringLiteral("particulars-edit-ship:501")) != nullptr, c.particulars);
        EXPECT_EQ(screen->find(QStringLiteral("formsLocked")) != nullptr, !c.particulars);
    }
}

TEST_F(RecordChaptersTest, NoShipYetAndABrokenPackage)
{
    Json noShip = formsPackage();
    // Both lists are emptied, because a voyage brings a ship's form of its own even when no
    // particulars are recorded.
    noShip["book_state"]["deck"]["particulars"] = Json::array();
    noShip["voyages"] = Json::array();
    start(noShip);
    show(RecordChapters::Chapter::particulars);
    auto *text = screen->find<PlainLabel>(QStringLiteral("noShip"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("No ship yet – a ship's form comes with a voyage of this record book."));

    Json broken = formsPackage();
    // A layout that is text instead of an object must leave the chapter without an Edit button,
    // not bring the page down.
    broken["books"]["deck"]["forms"]["personal"] = "not a map";
    start(broken);
    show(RecordChapters::Chapter::personal);
    EXPECT_EQ(screen->find(QStringLiteral("personal-edit")), nullptr);
}

TEST(RecordChaptersPictures, TheThreeChaptersAndAFormPage)
{
    // The inner function runs after this one has returned, so it captures the chapter and the flag
    // by value; references to them would dangle.
    const auto chapter = [](RecordChapters::Chapter which, bool edit) {
        return [which, edit](test::ScreenHarness &screen) {
            AppState &state = screen.app().start();
            screen.app().signedIn();
            resultOf(screen.app().services().db->savePackage(formsPackage().dump(), screen.app().now));
            resultOf(state.refresh());
            auto *page = new QWidget;
            auto *body = new FormBody(page);
            body->addWidget(new RecordChapters(state, "deck", which));
            auto *column = new QVBoxLayout(page);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(body);
            screen.stack().setFirstPage(page, page_name::chapter);
            if (edit) {
                // The chapter takes the window's language first.
                QCoreApplication::processEvents();
                // Only the personal and certificate chapters have a form picture. Any other
                // chapter with edit set would look for the certificate's button.
                const QString key = which == RecordChapters::Chapter::personal ? QStringLiteral("personal-edit")
                                                                               : QStringLiteral("certificate-edit-free:1");
                screen.click(key);
                screen.settle([&] { return screen.stack().depth() == 2; });
            }
        };
    };
    test::expectScreenPictures(QStringLiteral("record-personal"), chapter(RecordChapters::Chapter::personal, false));
    test::expectScreenPictures(QStringLiteral("record-certificates"),
                               chapter(RecordChapters::Chapter::certificates, false));
    test::expectScreenPictures(QStringLiteral("record-particulars"), chapter(RecordChapters::Chapter::particulars, false));
    test::expectScreenPictures(QStringLiteral("record-personal-form"), chapter(RecordChapters::Chapter::personal, true),
                               1400);
    test::expectScreenPictures(QStringLiteral("record-certificate-form"),
                               chapter(RecordChapters::Chapter::certificates, true));
}

} // namespace
} // namespace kelvora
