/*
 * Checks how the checks in a package become cards, first as bare texts and then on the screen.
 * checkCards() turns a package, a reason table and a language into a title, reasons and an
 * optional note for each check, whatever shape the data has. The screen tests build a harness with
 * start(), save a package and refresh the state with storePackage(), then show the screen with
 * open(); a package stored later must reach the open screen by itself. Since loading and updating
 * may need the event loop, they settle before reading the cards.
 */
#include "ui/screens/checks_screen.h"

#include "db/app_database.h"
#include "app/app_state.h"
#include "support/base_package.h"
#include "support/screen_harness.h"
#include "support/task_result.h"
#include "ui/elements.h"
#include "ui/keyed_list.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::resultOf;

// The key "7" is there for a check whose code is the number 7, which is looked up by its decimal
// text.
ReasonTexts smallTable()
{
    return ReasonTexts::fromJson(R"({
        "no_voyage": {"et": "Päeval {day} pole reisi", "en": "No voyage on {day}"},
        "7": {"et": "Seitse", "en": "Seven"}
    })");
}

// Puts any JSON value in place of the checks, including values that are not a list, and leaves the
// rest of the base package as it is.
Json packageWithChecks(Json checks)
{
    Json package = test::basePackage();
    package["checks"] = std::move(checks);
    return package;
}

std::vector<CheckCardText> cardsOf(Json checks, const QString &lang = QStringLiteral("en"))
{
    return checkCards(PackageView(packageWithChecks(std::move(checks))), smallTable(), lang);
}

TEST(CheckCards, TitleReasonsAndNoteFromWhateverTheServerSent)
{
    // A value inside 200 lists. As a parameter its outermost list is joined item by item, and its
    // single item is written as JSON, so the expected text is deep[0] with 199 levels.
    const Json deep = [] {
        Json value = "bottom";
        // Json::array() wraps the value in a new list each time; bare braces around a single value
        // could be taken as a copy of it.
        for (int i = 0; i < 200; ++i)
            value = Json::array({ value });
        return value;
    }();
    const struct
    {
        const char *what;
        Json check;
        // The title keeps its separator even when kind and state are missing, hence " · ". The
        // number 18446744073709551615 is the largest unsigned 64-bit value and would lose digits
        // if it passed through a double.
        CheckCardText expected;
    } cases[] = {
        { "kind, state, a reason with parameters and a note",
          { { "kind", "task.sign" },
            { "state", "open" },
            { "reasons", { { { "code", "no_voyage" }, { "params", { { "day", "2024-05-01" } } } } } },
            { "note", "Ask the master." } },
          { QStringLiteral("task.sign · open"), { QStringLiteral("No voyage on 2024-05-01") },
            QStringLiteral("School's note: Ask the master.") } },
        { "nothing but a map", Json::object(), { QStringLiteral(" · "), {}, std::nullopt } },
        { "markup stays text", { { "kind", "<b>x</b>" }, { "state", "<img src=/etc/passwd>" } },
          { QStringLiteral("<b>x</b> · <img src=/etc/passwd>"), {}, std::nullopt } },
        { "numbers as their decimal text, other kinds as nothing",
          { { "kind", 18446744073709551615u }, { "state", { { "a", 1 } } } },
          { QStringLiteral("18446744073709551615 · "), {}, std::nullopt } },
        { "an empty note and a note that is not a text show nothing",
          { { "kind", "k" }, { "state", "s" }, { "note", "" } }, { QStringLiteral("k · s"), {}, std::nullopt } },
        { "a note that is a number", { { "note", 5 } }, { QStringLiteral(" · "), {}, std::nullopt } },
        { "reasons that are not a list", { { "reasons", "no_voyage" } }, { QStringLiteral(" · "), {}, std::nullopt } },
        { "a reason without a code, a code of the wrong kind and items that are no map are left out",
          { { "reasons",
              { { { "params", Json::object() } }, { { "code", { 1, 2 } } }, "no_voyage", 3, nullptr,
                { { "code", "no_voyage" }, { "params", { { "day", "d" } } } } } } },
          { QStringLiteral(" · "), { QStringLiteral("No voyage on d") }, std::nullopt } },
        { "a number code by its decimal text, an unknown code as written",
          { { "reasons", { { { "code", 7 } }, { { "code", "brand_new" } } } } },
          { QStringLiteral(" · "), { QStringLiteral("Seven"), QStringLiteral("brand_new") }, std::nullopt } },
        { "params that are not a map, and missing params, fill nothing",
          { { "reasons", { { { "code", "no_voyage" }, { "params", "x" } }, { { "code", "no_voyage" } } } } },
          { QStringLiteral(" · "), { QStringLiteral("No voyage on {day}"), QStringLiteral("No voyage on {day}") },
            std::nullopt } },
        { "deeply nested parameter",
          { { "reasons", { { { "code", "no_voyage" }, { "params", { { "day", deep } } } } } } },
          { QStringLiteral(" · "),
            { QStringLiteral("No voyage on ") + QString::fromStdString(deep[0].dump()) }, std::nullopt } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<CheckCardText> cards = cardsOf(Json::array({ c.check }));
        // Stops here if the count is wrong, because the next lines read cards[0].
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0].title, c.expected.title);
        EXPECT_EQ(cards[0].reasons, c.expected.reasons);
        EXPECT_EQ(cards[0].note, c.expected.note);
    }
}

TEST(CheckCards, OnePerMapOfTheListInItsOrderAndInEstonian)
{
    // Of the four items the text and the number are no maps and are dropped, so two cards remain,
    // "a" before "b".
    const std::vector<CheckCardText> cards = cardsOf(
        Json::array({ { { "kind", "a" }, { "note", "Vaata üle" } }, "not a check", 5,
                      { { "kind", "b" }, { "reasons", { { { "code", "no_voyage" }, { "params", { { "day", "1" } } } } } } } }),
        QStringLiteral("et"));
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].title, QStringLiteral("a · "));
    // The heading before the note follows the language, while the note itself is shown as it was
    // sent.
    EXPECT_EQ(cards[0].note, QStringLiteral("Kooli märkus: Vaata üle"));
    EXPECT_EQ(cards[1].reasons, QStringList { QStringLiteral("Päeval 1 pole reisi") });
    // A text in place of the list counts as no checks, not as an error.
    EXPECT_TRUE(cardsOf("checks are not a list").empty());
}

TEST(ReasonTextsAsset, TheShippedTableLoadsAndKnowsItsCodesInBothLanguages)
{
    const ReasonTexts texts = resultOf(ReasonTexts::load());
    // Two plain strings in braces make a JSON list, which text() joins with "; ".
    const Json fields = { { "fields", { "surname", "phone" } } };
    EXPECT_EQ(texts.text(QStringLiteral("web_newer"), fields, u"en"),
              QStringLiteral("These fields were changed later on the web: surname; phone"));
    EXPECT_EQ(texts.text(QStringLiteral("web_newer"), fields, u"et"),
              QStringLiteral("Veebis on neid välju hiljem muudetud: surname; phone"));
    // Getting the code back would mean that the table has no text for it.
    EXPECT_NE(texts.text(QStringLiteral("clock"), Json::object(), u"et"), QStringLiteral("clock"));
}

// The screen over the whole application: a real database holding the package, the state
// refreshed from it.
class ChecksScreenTest : public ::testing::Test
{
protected:
    void start(const QString &language = QStringLiteral("en"))
    {
        // Replaces the harness of an earlier case, together with its application, database and
        // widgets, so no pointer from before this call may be used afterwards.
        screen = std::make_unique<test::ScreenHarness>(test::ScreenHarness::Options { .language = language });
        state = &screen->app().start();
        screen->app().signedIn();
    }

    void storePackage(const Json &package)
    {
        resultOf(screen->app().services().db->savePackage(package.dump(), screen->app().now));
        // Saving alone does not update the state. The refresh comes after the save has ended, so
        // that it reads the new package.
        resultOf(state->refresh());
    }

    void open(const QString &bundleRoot = {})
    {
        // An empty bundleRoot leaves the screen with the bundled reason table; another directory
        // must hold its own assets/reasons.json.
        screen->stack().setFirstPage(new ChecksScreen(*state, bundleRoot), page_name::checks);
    }

    // Gives the texts in the order in which findChildren() returns the labels, which the tests
    // expect to be title, reasons, note. A missing card gives an empty list, so it can be polled
    // while settling.
    QStringList linesOf(const QString &cardKey) const
    {
        QStringList lines;
        if (QWidget *card = screen->find(cardKey)) {
            for (const PlainLabel *label : card->findChildren<PlainLabel *>()) {
                // Asks whether the label would show if the card did, so a hidden label, such as
                // one for an absent note, is left out whether or not the window is up.
                if (label->isVisibleTo(card))
                    lines << label->text();
            }
        }
        return lines;
    }

    int cardCount() const
    {
        auto *cards = screen->find<KeyedList>(QStringLiteral("checks"));
        // A screen without the list counts as having no cards, so callers need no null check.
        return cards ? cards->count() : 0;
    }

    std::unique_ptr<test::ScreenHarness> screen;
    // Owned by the harness's application and valid until the next start().
    AppState *state = nullptr;
};

// The first check has a parameter and a note and gives three lines; the second has neither and
// gives two.
const Json kTwoChecks = Json::array({
    { { "kind", "personal.save" },
      { "state", "check" },
      { "reasons", { { { "code", "web_newer" }, { "params", { { "fields", { "surname" } } } } } } },
      { "note", "Please look again." } },
    { { "kind", "task.sign" }, { "state", "open" }, { "reasons", { { { "code", "clock" } } } } },
});

TEST_F(ChecksScreenTest, NothingStoredOrNoChecksSaysNothingIsMarked)
{
    const struct
    {
        const char *what;
        // With nullopt nothing is saved, so the screen opens on a state that has no package at
        // all.
        std::optional<Json> package;
    } cases[] = {
        { "no package stored", std::nullopt },
        { "a package without checks", test::basePackage() },
        { "an empty list", packageWithChecks(Json::array()) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        start();
        if (c.package)
            storePackage(*c.package);
        open();
        auto *none = screen->find<PlainLabel>(QStringLiteral("checksNone"));
        // Checked before use, as the next line reads the label's text.
        ASSERT_NE(none, nullptr);
        EXPECT_EQ(none->text(), QStringLiteral("Nothing is marked for checking."));
        EXPECT_EQ(cardCount(), 0);
    }
}

TEST_F(ChecksScreenTest, ReasonsReadInBothLanguagesWithTheirParameters)
{
    const struct
    {
        QString language;
        QStringList first;
    } cases[] = {
        { QStringLiteral("en"),
          { QStringLiteral("personal.save · check"), QStringLiteral("These fields were changed later on the web: surname"),
            QStringLiteral("School's note: Please look again.") } },
        { QStringLiteral("et"),
          { QStringLiteral("personal.save · check"), QStringLiteral("Veebis on neid välju hiljem muudetud: surname"),
            QStringLiteral("Kooli märkus: Please look again.") } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language.toStdString());
        start(c.language);
        storePackage(packageWithChecks(kTwoChecks));
        open();
        // The window's language reaches the screen once it sits in the window.
        EXPECT_TRUE(screen->settle([&] { return cardCount() == 2 && linesOf(QStringLiteral("check-0")) == c.first; }));
        EXPECT_EQ(screen->find(QStringLiteral("checksNone")), nullptr);
        EXPECT_EQ(linesOf(QStringLiteral("check-0")), c.first);
        const QStringList second = linesOf(QStringLiteral("check-1"));
        // Title and one reason; a third line would mean that a note is shown although the check
        // has none.
        ASSERT_EQ(second.size(), 2);
        // The code itself would appear here only if the table had no text for it.
        EXPECT_NE(second[1], QStringLiteral("clock"));
    }
}

TEST_F(ChecksScreenTest, ADamagedTableStillShowsTheCodes)
{
    // A table cut short, one that is a list and one whose entry is no map. Each is refused as a
    // whole, and the screen must carry on without it.
    const QByteArray damaged[] = { QByteArrayLiteral("{\"clock\": {\"en\": \"cut"), QByteArrayLiteral("[1, 2]"),
                                   QByteArrayLiteral("{\"clock\": 5}") };
    for (const QByteArray &table : damaged) {
        SCOPED_TRACE(table.toStdString());
        QTemporaryDir bundle;
        ASSERT_TRUE(QDir(bundle.path()).mkpath(QStringLiteral("assets")));
        QFile file(bundle.filePath(QStringLiteral("assets/reasons.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(table);
        // Closing writes out the buffer, so the screen meets exactly this damage when it reads the
        // file.
        file.close();
        start();
        storePackage(packageWithChecks(kTwoChecks));
        open(bundle.path());
        ASSERT_TRUE(screen->settle([&] { return cardCount() == 2; }));
        // Without a table the code stands in for its sentence. It has no {fields} place, so the
        // parameter "surname" does not appear, while title and note do not depend on the table.
        EXPECT_EQ(linesOf(QStringLiteral("check-0")),
                  (QStringList { QStringLiteral("personal.save · check"), QStringLiteral("web_newer"),
                                 QStringLiteral("School's note: Please look again.") }));
        EXPECT_EQ(linesOf(QStringLiteral("check-1")),
                  (QStringList { QStringLiteral("task.sign · open"), QStringLiteral("clock") }));
    }
    // A bundle without the table at all.
    const QTemporaryDir empty;
    start();
    storePackage(packageWithChecks(kTwoChecks));
    open(empty.path());
    ASSERT_TRUE(screen->settle([&] { return cardCount() == 2; }));
    // value(1) gives an empty text if the list is too short, so the test fails with a message
    // instead of reading past the end.
    EXPECT_EQ(linesOf(QStringLiteral("check-1")).value(1), QStringLiteral("clock"));
}

TEST_F(ChecksScreenTest, FollowsANewPackageAtOnce)
{
    start();
    storePackage(packageWithChecks(kTwoChecks));
    open();
    ASSERT_TRUE(screen->settle([&] { return cardCount() == 2; }));
    // Keeps only the former second check. Cards are named by position, so it moves from check-1 to
    // check-0, and that card must show the new content instead of keeping the old.
    storePackage(packageWithChecks(Json::array({ kTwoChecks[1] })));
    ASSERT_TRUE(screen->settle([&] { return cardCount() == 1; }));
    EXPECT_EQ(linesOf(QStringLiteral("check-0")).value(0), QStringLiteral("task.sign · open"));
    storePackage(test::basePackage());
    // The base package has no checks, so the open screen must change from cards to the empty
    // message.
    ASSERT_TRUE(screen->settle([&] { return screen->find(QStringLiteral("checksNone")) != nullptr; }));
    EXPECT_EQ(cardCount(), 0);
}

TEST(ChecksScreenPictures, CardsAndTheEmptyScreen)
{
    const auto setUp = [](const Json &checks) {
        // Captures the checks by value, because the callback runs after setUp() has returned.
        return [checks](test::ScreenHarness &screen) {
            AppState &state = screen.app().start();
            screen.app().signedIn();
            Json many = checks;
            // An empty list stays empty to give the picture without cards; otherwise a third check
            // is added, with two reasons and a note long enough to wrap.
            if (!many.empty())
                many.push_back({ { "kind", "particulars.save" },
                                 { "state", "check" },
                                 { "reasons", { { { "code", "not_written" } }, { { "code", "hash_mismatch" } } } },
                                 { "note", "The gross tonnage and the flag state of this ship do not match the register. Please "
                                            "compare them with the ship's certificate of registry and save the "
                                            "form again." } });
            resultOf(screen.app().services().db->savePackage(packageWithChecks(many).dump(), screen.app().now));
            resultOf(state.refresh());
            screen.stack().setFirstPage(new ChecksScreen(state), page_name::checks);
            // Waits for all cards, three for kTwoChecks, so that no picture is taken of a
            // half-filled list. With no checks the condition holds at once.
            screen.settle([&] {
                auto *cards = screen.find<KeyedList>(QStringLiteral("checks"));
                return many.empty() || (cards && cards->count() == int(many.size()));
            });
        };
    };
    test::expectScreenPictures(QStringLiteral("checks"), setUp(kTwoChecks));
    test::expectScreenPictures(QStringLiteral("checks-none"), setUp(Json::array()));
}

} // namespace
} // namespace kelvora
