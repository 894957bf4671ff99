/*
 * Tests the voyage form in two layers. The rule tests call validateVoyage() and voyageChanges() on
 * plain field values, with no window. The form tests use FormRun, which starts a signed-in app,
 * stores a package, opens the page and catches what it returns when it closes. Depending on the
 * voyage and the edit flag, the form proposes a new voyage, appends an update, or only hands the
 * changes back. The tests therefore check both the returned value and the number of log entries.
 */
#include "ui/screens/voyage_form.h"

#include "db/app_database.h"
#include "app/app_state.h"
#include "support/base_package.h"
#include "support/screen_harness.h"
#include "support/task_result.h"
#include "ui/elements.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::resultOf;

// Fields that pass the rules, for tests to break one at a time. The IMO check digit is the last
// digit of a weighted sum: for 9074729 it is 9*7 + 0*6 + 7*5 + 4*4 + 7*3 + 2*2 = 139, which ends
// in 9, the seventh digit. An empty company IMO is allowed.
VoyageFields goodFields()
{
    return { .shipName = QStringLiteral("Nordic Tern"),
             .imo = QStringLiteral("9074729"),
             .companyName = QStringLiteral("Tern Shipping"),
             .companyImo = QString(),
             .signOn = QStringLiteral("2024-05-10"),
             .signOffPlanned = QStringLiteral("2024-08-31") };
}

// The validator must not stop at the first breach: it returns one error per broken field, in the
// order of the form, so that the page can mark them together.
TEST(VoyageFormRules, EveryBrokenRuleInOnePassInFieldOrder)
{
    using Keys = std::vector<std::string>;
    const struct
    {
        const char *what;
        // Applied to a fresh copy of goodFields(), so a case names only what it breaks.
        std::function<void(VoyageFields &)> change;
        Keys keys;
        // Compared with the first error only. nullptr means that the message is not checked, just
        // the keys.
        const char *firstMessage;
    } cases[] = {
        { "all good, spaces around", [](VoyageFields &f) { f.shipName = QStringLiteral("  Tern "); }, {}, nullptr },
        { "empty ship", [](VoyageFields &f) { f.shipName = QStringLiteral("   "); }, { "ship" }, "Required." },
        { "IMO with a wrong check digit", [](VoyageFields &f) { f.imo = QStringLiteral("9074728"); }, { "imo" },
          "The IMO number is not valid (7 digits with a check digit)." },
        { "IMO of six digits", [](VoyageFields &f) { f.imo = QStringLiteral("907472"); }, { "imo" }, nullptr },
        { "IMO of Arabic-Indic digits", [](VoyageFields &f) { f.imo = QStringLiteral("٩٠٧٤٧٢٩"); }, { "imo" }, nullptr },
        { "empty company", [](VoyageFields &f) { f.companyName.clear(); }, { "company" }, "Required." },
        { "company IMO of six digits", [](VoyageFields &f) { f.companyImo = QStringLiteral("123456"); },
          { "companyImo" }, "The company IMO must be 7 digits or empty." },
        { "company IMO without a check digit is fine", [](VoyageFields &f) { f.companyImo = QStringLiteral("1234567"); },
          {}, nullptr },
        { "sign-on the 30th of February", [](VoyageFields &f) { f.signOn = QStringLiteral("2024-02-30"); },
          { "signOn" }, "Enter a date as YYYY-MM-DD." },
        { "planned sign-off not a day", [](VoyageFields &f) { f.signOffPlanned = QStringLiteral("31.08.2024"); },
          { "signOff" }, "Enter a date as YYYY-MM-DD." },
        { "planned sign-off before the sign-on", [](VoyageFields &f) { f.signOffPlanned = QStringLiteral("2024-05-09"); },
          { "signOff" }, "The planned sign-off cannot be before the sign-on." },
        { "the same day for both", [](VoyageFields &f) { f.signOffPlanned = f.signOn; }, {}, nullptr },
        { "everything wrong at once",
          [](VoyageFields &f) {
              // Empties the fields. The company IMO may be empty, so it gets two digits to be
              // wrong as well, which brings the list to six keys.
              f = VoyageFields {};
              f.companyImo = QStringLiteral("12");
          },
          { "ship", "imo", "company", "companyImo", "signOn", "signOff" }, "Required." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VoyageFields fields = goodFields();
        c.change(fields);
        const std::vector<FieldError> errors = validateVoyage(fields);
        Keys keys;
        for (const FieldError &error : errors)
            keys.push_back(error.key);
        EXPECT_EQ(keys, c.keys);
        // The key comparison above does not stop the test, so an unexpectedly empty list can get
        // here, and front() on an empty vector is undefined.
        if (c.firstMessage && !errors.empty()) {
            EXPECT_EQ(errors.front().message.en, QString::fromUtf8(c.firstMessage));
        }
    }
}

TEST(VoyageFormRules, ChangesHoldOnlyWhatDiffersAndPracticeZeroBecomesOne)
{
    VoyageInfo voyage { .uuid = "v-1", .shipName = "Nordic Tern", .imo = "9074729", .signOn = "2024-05-10",
                        .signOffPlanned = "2024-08-31", .practice = 0 };
    VoyageFields fields = VoyageFields::of(voyage);
    // The form has no practice 0: of() turns it into 1. The stored voyage still says 0, so even
    // untouched fields give one change.
    EXPECT_EQ(fields.practice, 1);
    const JsonFields practiceOnly = voyageChanges(voyage, fields);
    ASSERT_EQ(practiceOnly.size(), 1u);
    EXPECT_EQ(*practiceOnly.find("practice"), Json(1));

    // With a stored practice of 2 the form keeps the value, and untouched fields give no change at
    // all.
    voyage.practice = 2;
    fields = VoyageFields::of(voyage);
    EXPECT_TRUE(voyageChanges(voyage, fields).empty());
    // Spaces around a value are trimmed before the comparison, so the ship name does not count as
    // changed. The voyage has no company name, so the one set next does.
    fields.shipName = QStringLiteral(" Nordic Tern ");
    fields.companyName = QStringLiteral("Tern Shipping");
    fields.signOffPlanned = QStringLiteral("2024-09-30");
    const JsonFields changes = voyageChanges(voyage, fields);
    std::vector<std::string> keys;
    for (const auto &[key, value] : changes)
        keys.push_back(key);
    // The order is checked too: the changes come in the order of the form's fields.
    EXPECT_EQ(keys, (std::vector<std::string> { "company_name", "sign_off_planned" }));
}

// The base package's voyage "voyage-star" is applied on Kelvora Star (IMO 9300001) from
// 2024-04-01 to 2024-09-30: a new voyage from 2024-05-10 on another ship ends it.
struct FormRun
{
    test::ScreenHarness screen;
    VoyageFormPage *page = nullptr;
    // Two levels: the outer optional is empty while the form is open, and once it closes it holds
    // an any, which is itself empty if the page gave no value. Shared, because the waiting
    // coroutine writes to it later.
    std::shared_ptr<std::optional<std::any>> result = std::make_shared<std::optional<std::any>>();

    // The order matters: the package is saved and then taken in by refresh() before the page is
    // built, so that the form finds its books and voyages. No voyage means a new one, a voyage
    // with edit set means an edit, and a voyage alone means check mode.
    explicit FormRun(std::optional<VoyageInfo> voyage = std::nullopt, bool edit = false, Json package = test::basePackage())
    {
        AppState &state = screen.app().start();
        screen.app().signedIn();
        resultOf(screen.app().services().db->savePackage(package.dump(), screen.app().now));
        resultOf(state.refresh());
        screen.stack().setFirstPage(new QWidget, QStringLiteral("first"));
        page = new VoyageFormPage(state, std::move(voyage), edit);
        // The result type has to match the mode: check mode returns the changes themselves, the
        // other modes a bool that says whether something was written.
        if (page->mode() == VoyageFormMode::check)
            keep(screen.stack().pushForResult<JsonFields>(page, page_name::voyageForm), result);
        else
            keep(screen.stack().pushForResult<bool>(page, page_name::voyageForm), result);
    }

    // Waits for the form to close and stores its value with the type erased, so both result types
    // fit in one member. The parameters are taken by value because they must live in the
    // coroutine's frame: the constructor returns long before the task ends. A QCoro task starts at
    // once and runs on after its Task object is dropped.
    template<typename T> static QCoro::Task<void> keep(QCoro::Task<std::optional<T>> task,
                                                      std::shared_ptr<std::optional<std::any>> into)
    {
        const std::optional<T> value = co_await std::move(task);
        *into = value ? std::any(*value) : std::any();
    }

    // The number of log entries, used to show that a form wrote nothing.
    std::size_t entries() { return screen.app().services().log->all().size(); }
    // Replaces the six text fields through key presses, so the fields' own input limits apply as
    // they do for a user. Practice is not touched. The ASSERT leaves only this helper, not the
    // test that called it.
    void fill(const VoyageFields &fields)
    {
        const std::pair<const char *, QString> values[] = {
            { "shipName", fields.shipName }, { "imo", fields.imo }, { "companyName", fields.companyName },
            { "companyImo", fields.companyImo }, { "signOn", fields.signOn }, { "signOffPlanned", fields.signOffPlanned },
        };
        for (const auto &[key, value] : values) {
            auto *edit = screen.find<QLineEdit>(QString::fromLatin1(key));
            ASSERT_TRUE(edit) << key;
            // type() adds to the existing text, so a prefilled value has to go first.
            edit->clear();
            screen.type(QString::fromLatin1(key), value);
        }
    }
};

// A voyage as it could be stored, with practice 0. The form shows that as 1, so tests that need an
// unchanged form set practice to 1 first.
VoyageInfo storedVoyage()
{
    return { .uuid = "v-1", .shipName = "Nordic Tern", .imo = "9074729", .companyName = "Tern Shipping",
             .companyImo = "", .signOn = "2024-04-01", .signOffPlanned = "2024-08-31", .book = "deck",
             .practice = 0, .proposedHere = true };
}

TEST(VoyageForm, ANewVoyageIsProposedAsTyped)
{
    FormRun run;
    run.fill(goodFields());
    ASSERT_TRUE(run.screen.click(QStringLiteral("saveVoyage")));
    ASSERT_TRUE(run.screen.settle([&] { return run.result->has_value(); }));
    // The first star goes through the shared pointer, the second through the optional. any_cast
    // throws if the form returned no value or one of another type.
    EXPECT_EQ(std::any_cast<bool>(**run.result), true);
    const std::vector<StoredEntry> log = run.screen.app().services().log->all();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, "voyage.propose");
    // Refers into the entry held by log, so log has to stay alive while payload is read.
    const Json &payload = (*log[0].json)["payload"];
    EXPECT_EQ(payload["ship_name"], "Nordic Tern");
    EXPECT_EQ(payload["imo"], "9074729");
    // An empty company IMO is written as an empty string, not left out.
    EXPECT_EQ(payload["company_imo"], "");
    EXPECT_EQ(payload["sign_on"], "2024-05-10");
    // The book and the practice were not typed by fill(): the form supplies them.
    EXPECT_EQ(payload["book"], "deck");
    EXPECT_EQ(payload["practice"], 1);
}

TEST(VoyageForm, RuleBreachesShowUnderTheirFieldsAndWriteNothing)
{
    Json bookless = test::basePackage();
    // Without books in the package the form has none to choose, which breaks a rule that is not
    // about a text field.
    bookless["books"] = Json::object();
    FormRun run(std::nullopt, false, bookless);
    VoyageFields fields = goodFields();
    // Seven digits, but the weighted sum is 7 + 12 + 15 + 16 + 15 + 12 = 77, so the check digit
    // would have to be 7, not 8.
    fields.imo = QStringLiteral("1234568");
    run.fill(fields);
    // Return in a field submits the form just as the button does.
    ASSERT_TRUE(run.screen.press(QStringLiteral("shipName"), Qt::Key_Return));
    const auto *imoError = run.screen.find<ErrorText>(QStringLiteral("imoError"));
    ASSERT_TRUE(imoError);
    EXPECT_EQ(imoError->text(), QStringLiteral("The IMO number is not valid (7 digits with a check digit)."));
    const auto *bookError = run.screen.find<ErrorText>(QStringLiteral("bookError"));
    ASSERT_TRUE(bookError);
    EXPECT_EQ(bookError->text(), QStringLiteral("Required."));
    EXPECT_EQ(run.entries(), 0u);
    // No result yet means that the form is still open, so the errors can be corrected.
    EXPECT_FALSE(run.result->has_value());
}

TEST(VoyageForm, ImoFieldsTakeSevenDigitsOnly)
{
    FormRun run;
    // The letter is dropped and the rest is cut after seven digits: 12a34567890 becomes 1234567.
    run.screen.type(QStringLiteral("imo"), QStringLiteral("12a34567890"));
    // The minus and the spaces do not use up room: 9876543 fits and the final 2 is refused.
    run.screen.type(QStringLiteral("companyImo"), QStringLiteral("-9 8 7 6 5 4 3 2"));
    EXPECT_EQ(run.screen.find<QLineEdit>(QStringLiteral("imo"))->text(), QStringLiteral("1234567"));
    EXPECT_EQ(run.screen.find<QLineEdit>(QStringLiteral("companyImo"))->text(), QStringLiteral("9876543"));
}

TEST(VoyageForm, AnUnchangedEditReturnsFalseAndAppendsNothing)
{
    VoyageInfo voyage = storedVoyage();
    // With the stored 0 the form's 1 would count as a change, and the edit would no longer be an
    // unchanged one.
    voyage.practice = 1;
    FormRun run(voyage, true);
    ASSERT_TRUE(run.screen.click(QStringLiteral("saveVoyage")));
    ASSERT_TRUE(run.screen.settle([&] { return run.result->has_value(); }));
    EXPECT_EQ(std::any_cast<bool>(**run.result), false);
    EXPECT_EQ(run.entries(), 0u);
}

TEST(VoyageForm, AnEditAppendsTheChangedFields)
{
    VoyageInfo voyage = storedVoyage();
    // Keeps practice out of the update, so that the company name is the only field in it.
    voyage.practice = 1;
    FormRun run(voyage, true);
    run.screen.find<QLineEdit>(QStringLiteral("companyName"))->clear();
    run.screen.type(QStringLiteral("companyName"), QStringLiteral("Tern Lines"));
    ASSERT_TRUE(run.screen.click(QStringLiteral("saveVoyage")));
    ASSERT_TRUE(run.screen.settle([&] { return run.result->has_value(); }));
    EXPECT_EQ(std::any_cast<bool>(**run.result), true);
    const std::vector<StoredEntry> log = run.screen.app().services().log->all();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].kind, "voyage.update");
    EXPECT_EQ((*log[0].json)["payload"]["voyage_uuid"], "v-1");
    // The JSON library reads a list of pairs that start with a string as an object, so this is one
    // object with one key. Comparing the whole object also shows that unchanged fields are left
    // out.
    EXPECT_EQ((*log[0].json)["payload"]["fields"], (Json { { "company_name", "Tern Lines" } }));
}

TEST(VoyageForm, CheckModeReturnsTheChangesAndWritesNothing)
{
    FormRun run(storedVoyage());
    // The button says Continue because this mode saves nothing: the caller gets the changes and
    // decides what to do with them.
    EXPECT_EQ(run.screen.find<QPushButton>(QStringLiteral("saveVoyage"))->text(), QStringLiteral("Continue"));
    run.screen.find<QLineEdit>(QStringLiteral("signOn"))->clear();
    run.screen.type(QStringLiteral("signOn"), QStringLiteral("2024-04-03"));
    ASSERT_TRUE(run.screen.click(QStringLiteral("saveVoyage")));
    ASSERT_TRUE(run.screen.settle([&] { return run.result->has_value(); }));
    const JsonFields changes = std::any_cast<JsonFields>(**run.result);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(*changes.find("sign_on"), "2024-04-03");
    // The stored practice 0 is no practice: the form's 1 is a change.
    EXPECT_EQ(*changes.find("practice"), Json(1));
    EXPECT_EQ(run.entries(), 0u);
}

TEST(VoyageForm, CheckModeOfAnUntouchedVoyageReturnsOnlyPracticeOne)
{
    FormRun run(storedVoyage());
    ASSERT_TRUE(run.screen.click(QStringLiteral("saveVoyage")));
    ASSERT_TRUE(run.screen.settle([&] { return run.result->has_value(); }));
    const JsonFields changes = std::any_cast<JsonFields>(**run.result);
    // Practice goes from the stored 0 to the form's 1, so the result holds one change although
    // nothing was typed.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(*changes.find("practice"), Json(1));
}

TEST(VoyageForm, TheEndNoteFollowsTheTypingAndLeavesForTheSameShip)
{
    FormRun run;
    const QString note = QStringLiteral("endsEarlier-voyage-star");
    EXPECT_FALSE(run.screen.find(note));
    // The date is still one digit short, so there is no day to compare with the other voyage and
    // the note must not appear.
    run.screen.type(QStringLiteral("signOn"), QStringLiteral("2024-05-1"));
    EXPECT_FALSE(run.screen.find(note));
    // Added to the text already there, which completes 2024-05-10. The old voyage then ends one
    // day earlier, on 2024-05-09.
    run.screen.type(QStringLiteral("signOn"), QStringLiteral("0"));
    auto *line = run.screen.find<PlainLabel>(note);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), QStringLiteral("You are still on Kelvora Star: it will be signed off on 2024-05-09, the day "
                                           "before this voyage begins. One voyage, one ship at a time."));
    run.screen.find<QLineEdit>(QStringLiteral("signOn"))->clear();
    run.screen.type(QStringLiteral("signOn"), QStringLiteral("2024-06-01"));
    // Looked up again rather than read through line, since the form may have replaced the label
    // when the date changed.
    ASSERT_TRUE(run.screen.find<PlainLabel>(note));
    // The day before 2024-06-01 falls in the previous month, so the end date is worked out on the
    // calendar and not on the day number alone.
    EXPECT_TRUE(run.screen.find<PlainLabel>(note)->text().contains(QStringLiteral("2024-05-31")));
    // The same IMO number as the running voyage: on the same ship nothing has to end, so the note
    // goes.
    run.screen.type(QStringLiteral("imo"), QStringLiteral("9300001"));
    EXPECT_FALSE(run.screen.find(note));
    // Saving does not depend on the notes and writes nothing for the ended voyage.
    EXPECT_EQ(run.entries(), 0u);
}

TEST(VoyageForm, CheckModeShowsNoEndNotes)
{
    VoyageInfo voyage = storedVoyage();
    // The date lies within the running voyage and the ship is another one, which would bring up
    // the note for a new voyage. Here only the mode keeps it away.
    voyage.signOn = "2024-05-10";
    FormRun run(voyage);
    EXPECT_FALSE(run.screen.find(QStringLiteral("endsEarlier-voyage-star")));
}

} // namespace
} // namespace kelvora
