/*
 * Checks how PackageView answers questions about a package document: books, tasks, forms, states
 * and the cadet. A test reads the shared fixture or passes an Edit to edited(), which applies it
 * to a private copy and wraps the result in a view. The table tests cover choices and fallbacks,
 * and one large table runs every listed accessor against each broken shape to see which of them
 * fail and with which key. Compile-time checks and the last tests cover lifetime: what may be
 * taken from a temporary view, what copies share, and what is kept after a failure.
 */
#include "documents/package_view.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <set>
#include <utility>
#include <string>
#include <vector>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using Edit = std::function<void(Json &)>;

// The fixture is loaded on the first call and then shared, so a test that needs another document
// must go through edited().
const Json &sample()
{
    static const Json package = test::loadFixture("package_sample.json");
    return package;
}

// The edit runs before the view exists, so a view never sees its document change. This matters
// because views keep computed results, as the test of shared results below shows.
PackageView edited(const Edit &edit)
{
    Json package = sample();
    edit(package);
    return PackageView(std::move(package));
}

// The pointer is kept as a bare address and is read when the edit runs, so it must be a string
// literal or outlive the Edit. The value is copied on each run, which lets one Edit be applied
// more than once.
Edit set(const char *pointer, Json value)
{
    return [pointer, value](Json &package) { package[Json::json_pointer(pointer)] = value; };
}

// A JSON pointer names the member itself, but erasing is done on its parent: "/books/engine/label"
// becomes the map at "/books/engine" and the key "label". The parent must be a map, because
// erasing by key throws on other kinds.
Edit erase(const char *pointer)
{
    return [pointer](Json &package) {
        const Json::json_pointer path(pointer);
        package[path.parent_pointer()].erase(path.back());
    };
}

// Gives the keys in iteration order, so comparing with a vector checks the order as well as the
// content.
template<typename V> std::vector<std::string> keysOf(const OrderedMap<V> &map)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : map)
        keys.push_back(key);
    return keys;
}

// Ids go through asText, so a numeric id shows up as its digits and a missing one as an empty text
// instead of being dropped.
std::vector<std::string> idsOf(const json::MapList &maps, const char *key)
{
    std::vector<std::string> ids;
    for (const Json *map : maps)
        ids.push_back(json::asText(json::member(*map, key)));
    return ids;
}

// Walks parts, functions, competences, groups and tasks in document order and returns the first
// task with that number, so a repeated number gives its earlier place. The reference points into
// the view's document, so the view must stay alive.
const Json &structureTask(const PackageView &view, std::string_view book, std::string_view no)
{
    for (const Json *part : view.parts(book))
        for (const Json *function : json::mapItems(*part, "functions"))
            for (const Json *competence : json::mapItems(*function, "competences"))
                for (const Json *group : json::mapItems(*competence, "groups"))
                    for (const Json *task : json::mapItems(*group, "tasks"))
                        if (json::text(*task, "no") == no)
                            return *task;
    // Throwing turns a number that the fixture lacks into a failed test instead of a null
    // reference.
    throw std::logic_error("no task " + std::string(no));
}

// What points into the document cannot be taken from a temporary view, whose document may
// die with it at the end of the statement: `for (auto *v : PackageView(json).voyages())`
// must not compile. Values (texts, numbers, copies) may still come from a temporary.
template<typename View>
concept GivesVoyages = requires { std::declval<View>().voyages(); };
template<typename View>
concept GivesChecks = requires { std::declval<View>().checks(); };
template<typename View>
concept GivesParts = requires { std::declval<View>().parts("deck"); };
template<typename View>
concept GivesChapter = requires { std::declval<View>().chapter("deck", "rows"); };
template<typename View>
concept GivesCadet = requires { std::declval<View>().cadet(); };
template<typename View>
concept GivesForms = requires { std::declval<View>().forms("deck"); };
template<typename View>
concept GivesFormLayout = requires { std::declval<View>().formLayout("deck", "personal"); };
template<typename View>
concept GivesFamiliarisationItems = requires { std::declval<View>().familiarisationItems("deck"); };
template<typename View>
concept GivesPackage = requires { std::declval<View>().package(); };
template<typename View>
concept GivesTitle = requires { std::declval<View>().bookTitle("deck", "et"); };

// The const temporary is checked on its own, since deleting only the overload for non-const
// temporaries would let a const one bind to the const lvalue overload.
static_assert(GivesVoyages<const PackageView &> && !GivesVoyages<PackageView> && !GivesVoyages<const PackageView>);
static_assert(GivesChecks<PackageView &> && !GivesChecks<PackageView>);
static_assert(GivesParts<PackageView &> && !GivesParts<PackageView>);
static_assert(GivesChapter<PackageView &> && !GivesChapter<PackageView>);
static_assert(GivesCadet<PackageView &> && !GivesCadet<PackageView>);
static_assert(GivesForms<PackageView &> && !GivesForms<PackageView>);
static_assert(GivesFormLayout<PackageView &> && !GivesFormLayout<PackageView>);
static_assert(GivesFamiliarisationItems<PackageView &> && !GivesFamiliarisationItems<PackageView>);
static_assert(GivesPackage<PackageView &> && !GivesPackage<PackageView>);
// The title is returned as a value, so here a temporary view has to be accepted.
static_assert(GivesTitle<PackageView>);

TEST(PackageView, EmptyPackageGivesEmptyValues)
{
    // A default view, a null document and an empty map must behave alike. The list of views lives
    // as long as the loop, so the references taken from each view stay valid in the body.
    for (const PackageView &view :
         { PackageView(), PackageView(std::shared_ptr<const Json>()), PackageView(Json::object()) }) {
        EXPECT_TRUE(view.bookKeys().empty());
        EXPECT_EQ(view.cadetBook(), "");
        EXPECT_EQ(view.bookVersion("deck"), "");
        EXPECT_EQ(view.voyageBookVersion("deck"), "");
        // With no title and no label, the book's key is the last fallback, so even an unknown book
        // has a name to show.
        EXPECT_EQ(view.bookTitle("deck", "et"), "deck");
        EXPECT_TRUE(view.taskStatus("deck").empty());
        EXPECT_TRUE(view.taskTitles("deck", "en").empty());
        EXPECT_EQ(view.formsLocked("deck"), FormsLocked {});
        EXPECT_EQ(view.trainingOfficerRows("deck"), 0);
        EXPECT_FALSE(view.hasRecordForms("deck"));
        EXPECT_FALSE(view.hasPrintout("deck"));
        EXPECT_EQ(view.forms("deck"), nullptr);
        EXPECT_TRUE(view.cadet().is_object() && view.cadet().empty());
        EXPECT_TRUE(view.voyages().empty());
        EXPECT_TRUE(view.familiarisationSections("deck").empty());
        EXPECT_TRUE(view.testsNeedingReason("deck").empty());
    }
}

TEST(PackageView, BooksKeepTheDocumentOrder)
{
    // "engine" comes first because the document lists it first; a container sorted by key would
    // put "deck" in front.
    EXPECT_EQ(PackageView(sample()).bookKeys(), (std::vector<std::string> { "engine", "deck" }));
}

TEST(PackageView, TaskStatusKeepsTheBestRowOfEachTask)
{
    const PackageView view(sample());
    // Only a reference is taken, so the view is a named variable that lives to the end of the
    // test.
    const OrderedMap<TaskStatus> &statuses = view.taskStatus("deck");

    // The number 12 is not a text and the stray row is no map: neither appears.
    EXPECT_EQ(keysOf(statuses),
              (std::vector<std::string> { "1.1.1", "1.1.2", "1.1.3", "1.2.1", "1.2.2", "1.2.3", "2.1.1", "2.1.2" }));

    struct Case
    {
        const char *no;
        const char *why;
        TaskStatus expected;
    };
    // Each row shows one rule for picking among the state rows that share a task number. A passed
    // row beats one that is not passed whatever the days; between two that are not passed, the
    // later day wins; on equal or missing days the first row stays.
    const std::vector<Case> cases = {
        { "1.1.1", "passed beats a later day that is not passed", { "signed", "Jaan Mets", "2024-05-02", "pin" } },
        { "1.1.2", "passed stays against a later day", { "signed", "Jaan Mets", "2024-05-01", "pin" } },
        { "1.1.3",
          "of two passed rows the first stays, whatever the days",
          { "signed", "Anna Saar", "2024-05-04", "pin" } },
        { "1.2.1", "equal days: the first stays", { "also", "Anna Saar", "2024-05-05", std::nullopt } },
        { "1.2.2", "neither passed: the later day wins", { "corrected", "Peeter Kask", "2024-05-07", std::nullopt } },
        { "1.2.3",
          "a day beats no day, and stays against no day",
          { "corrected", "Jaan Mets", "2024-05-08", std::nullopt } },
        { "2.1.1",
          "no day against no day: the first stays",
          { "corrected", "Peeter Kask", std::nullopt, std::nullopt } },
        { "2.1.2", "a row without a status", { "corrected", std::nullopt, std::nullopt, std::nullopt } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.no) + ": " + c.why);
        // find gives a null pointer for an unknown number, so the test stops here before the next
        // line dereferences it.
        ASSERT_NE(statuses.find(c.no), nullptr);
        EXPECT_EQ(*statuses.find(c.no), c.expected);
    }
}

// Puts exactly two rows with the same task number into the document and reads the signer's name
// back to see which of them was kept.
TEST(PackageView, BestRowOfTwo)
{
    struct Case
    {
        Json kept;
        Json candidate;
        bool candidateWins;
    };
    // The status is judged before the day. In the second case "also" on 2024-05-09 loses to
    // "passed" on 2024-05-01, and in the third the same pair in the other order keeps the passed
    // row. Days decide only when neither row is passed, and an equal day does not replace the row
    // already kept.
    const std::vector<Case> cases = {
        { { { "status", "passed" }, { "day", "2024-05-09" } },
          { { "status", "passed" }, { "day", "2024-05-01" } },
          false },
        { { { "status", "also" }, { "day", "2024-05-09" } },
          { { "status", "passed" }, { "day", "2024-05-01" } },
          true },
        { { { "status", "passed" }, { "day", "2024-05-01" } },
          { { "status", "also" }, { "day", "2024-05-09" } },
          false },
        { { { "status", "also" }, { "day", "2024-05-01" } },
          { { "status", "returned" }, { "day", "2024-05-02" } },
          true },
        { { { "status", "also" }, { "day", "2024-05-02" } },
          { { "status", "returned" }, { "day", "2024-05-01" } },
          false },
        { { { "status", "also" }, { "day", "2024-05-02" } },
          { { "status", "returned" }, { "day", "2024-05-02" } },
          false },
        // Days compare as texts: "2024-5-9" comes after "2024-05-10".
        { { { "status", "also" }, { "day", "2024-05-10" } },
          { { "status", "returned" }, { "day", "2024-5-9" } },
          true },
        // A day that is not a text counts as no day.
        { { { "status", "also" }, { "day", 20240510 } }, { { "status", "returned" }, { "day", "2024-05-01" } }, true },
        { { { "status", "PASSED" }, { "day", "2024-05-09" } },
          { { "status", "also" }, { "day", "2024-05-01" } },
          false },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        Json kept = cases[i].kept;
        Json candidate = cases[i].candidate;
        // The rows compete only because they carry the same number; with different numbers both
        // would appear in the result.
        kept["task_no"] = candidate["task_no"] = "1.1.1";
        kept["signer_name"] = "kept";
        candidate["signer_name"] = "candidate";
        // The whole list is replaced, so the fixture's own rows have no part in the outcome.
        const PackageView view = edited(set("/book_state/deck/tasks", Json::array({ kept, candidate })));
        EXPECT_EQ(view.taskStatus("deck").find("1.1.1")->signerName, cases[i].candidateWins ? "candidate" : "kept");
    }
}

TEST(PackageView, StatusOfTheKeptRow)
{
    // "passed" becomes "signed" and "also" stays as it is; the other values give "corrected". The
    // match is exact: "Passed" with a capital, true and 1 do not count as passed. A null status is
    // no error either.
    const std::vector<std::pair<Json, std::string>> cases = {
        { "passed", "signed" }, { "also", "also" }, { "returned", "corrected" }, { "Passed", "corrected" },
        { true, "corrected" },  { 1, "corrected" }, { nullptr, "corrected" },
    };
    for (const auto &[status, expected] : cases) {
        SCOPED_TRACE(status.dump());
        const PackageView view = edited(set("/book_state/engine/tasks/0/status", status));
        EXPECT_EQ(view.taskStatus("engine").find("E1")->status, expected);
    }
}

TEST(PackageView, TaskTitlesFollowTheStructure)
{
    const PackageView view(sample());

    // The keys follow the order of the structure. Tasks 2.1.1 and 2.1.2 have a status in the state
    // but no title here, so the two results need not hold the same tasks.
    const OrderedMap<std::string> &et = view.taskTitles("deck", "et");
    EXPECT_EQ(keysOf(et), (std::vector<std::string> { "1.1.1", "1.1.2", "1.1.3", "1.2.1", "1.2.2", "1.2.3" }));
    // The repeated number takes the later title and keeps its first place.
    EXPECT_EQ(*et.find("1.1.1"), "Koosta reisiplaan uuesti");
    EXPECT_EQ(*et.find("1.2.2"), "Tuletõrjeõppus");

    // A language other than "et" reads the English titles, even an empty one.
    for (const char *lang : { "en", "fr", "" }) {
        SCOPED_TRACE(lang);
        const OrderedMap<std::string> &en = view.taskTitles("deck", lang);
        // 1.2.2 has no English title, and titles never fall back to the other language.
        EXPECT_EQ(keysOf(en), (std::vector<std::string> { "1.1.1", "1.1.2", "1.1.3", "1.2.1", "1.2.3" }));
        EXPECT_EQ(*en.find("1.1.1"), "Prepare a passage plan again");
    }
    EXPECT_EQ(keysOf(view.taskTitles("engine", "en")), std::vector<std::string> { "E1" });
    EXPECT_TRUE(view.taskTitles("cargo", "en").empty());
}

TEST(PackageView, TaskLevelPrefersTheBookLevels)
{
    const PackageView view(sample());
    // The book's "levels" are asked before the task's own level: 1.1.2 is "compulsory" by itself,
    // but the book makes it "recommended". An empty optional means that no usable level was found.
    const std::vector<std::pair<const char *, std::optional<std::string>>> cases = {
        { "1.1.1", "compulsory" }, // its own level
        { "1.1.2", "recommended" }, // the book's "levels" overrides it
        { "1.1.3", std::nullopt }, // the override is not a text, and it has no own level
        { "1.2.1", "second" },      { "1.2.3", std::nullopt }, // its own level is not a text
    };
    for (const auto &[no, expected] : cases) {
        SCOPED_TRACE(no);
        EXPECT_EQ(view.taskLevel("deck", structureTask(view, "deck", no)), expected);
    }
    // With "levels" turned into a text there is no override to read, and the task's own level
    // shows again. The task comes from the unedited view, which works because taskLevel receives
    // the task as an argument.
    EXPECT_EQ(edited(set("/books/deck/levels", "recommended")).taskLevel("deck", structureTask(view, "deck", "1.1.2")),
              "compulsory");
}

TEST(PackageView, BookTitleFallsBackToLabelThenKey)
{
    struct Case
    {
        Edit edit;
        const char *book;
        const char *lang;
        const char *expected;
    };
    const Edit none = [](Json &) {};
    // The order is title, label, key. A missing title does not borrow the other language: the
    // engine book has an English title, yet asking for "et" gives its label "Engine". Without a
    // label, or with an empty one, the key "engine" is left. A title that is not a text is passed
    // over in the same way.
    const std::vector<Case> cases = {
        { none, "deck", "et", "Tekipraktika päevik" },
        { none, "deck", "en", "Deck record book" },
        { none, "deck", "fr", "Deck record book" },
        { none, "engine", "et", "Engine" }, // empty "title_et": the label
        { none, "engine", "en", "Engine record book" },
        { erase("/books/engine/label"), "engine", "et", "engine" },
        { set("/books/engine/label", ""), "engine", "et", "engine" },
        { set("/books/deck/structure/title_en", 5), "deck", "en", "Deck" },
        { erase("/books/deck/structure"), "deck", "en", "Deck" },
        { none, "cargo", "en", "cargo" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.book) + " " + c.lang);
        EXPECT_EQ(edited(c.edit).bookTitle(c.book, c.lang), c.expected);
    }
}

TEST(PackageView, BookVersionAndItsFallbackForVoyages)
{
    struct Case
    {
        Edit edit;
        const char *book;
        const char *version;
        const char *voyageVersion;
    };
    const Edit none = [](Json &) {};
    // bookVersion gives the book's own version or an empty text. voyageBookVersion then searches
    // the books in document order: "cargo" has none and gets "3" from engine, and once engine's
    // version is gone it gets "2024.2" from deck. The number 2.5 becomes text, but true counts as
    // no version, so deck falls back to "3".
    const std::vector<Case> cases = {
        { none, "engine", "3", "3" },
        { none, "deck", "2024.2", "2024.2" },
        { none, "cargo", "", "3" }, // the first non-empty version in book order
        { erase("/books/engine/structure/version"), "engine", "", "2024.2" },
        { set("/books/engine/structure/version", ""), "cargo", "", "2024.2" },
        { set("/books/deck/structure/version", 2.5), "deck", "2.5", "2.5" },
        { set("/books/deck/structure/version", true), "deck", "", "3" },
        { [](Json &package) {
             package["books"]["engine"]["structure"].erase("version");
             package["books"]["deck"]["structure"].erase("version");
         },
          "deck", "", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.book);
        const PackageView view = edited(c.edit);
        EXPECT_EQ(view.bookVersion(c.book), c.version);
        EXPECT_EQ(view.voyageBookVersion(c.book), c.voyageVersion);
    }
}

TEST(PackageView, CadetBookMustBeOneOfTheBooks)
{
    // A stored book is used only if it is a key of "books"; otherwise the first key is taken, and
    // with no books the answer is empty. Only the key matters, so "deck" is accepted even when its
    // value is null.
    const std::vector<std::pair<Edit, const char *>> cases = {
        { [](Json &) {}, "engine" }, // "cargo" is not among the books
        { set("/cadet/book", "deck"), "deck" },
        { set("/cadet/book", 5), "engine" },
        { erase("/cadet"), "engine" },
        { set("/books", Json::object()), "" },
        { set("/books", Json::object({ { "deck", nullptr } })), "deck" },
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // An Edit has nothing printable, so the index identifies the failing row.
        SCOPED_TRACE(i);
        EXPECT_EQ(edited(cases[i].first).cadetBook(), cases[i].second);
    }
}

TEST(PackageView, FamiliarisationSectionsSortByIdAsText)
{
    const PackageView view(sample());
    // Ids are compared character by character, so "10" comes before "9" because '1' is less than
    // '9'. The items follow this section order.
    EXPECT_EQ(idsOf(view.familiarisationSections("deck"), "id"), (std::vector<std::string> { "10", "9", "x" }));
    // Section "x" has no list of items, and section 9 holds one item that is no map.
    EXPECT_EQ(idsOf(view.familiarisationItems("deck"), "id"), (std::vector<std::string> { "10.1", "10.2", "9.1" }));
    EXPECT_TRUE(view.familiarisationHasMuster("deck"));

    EXPECT_TRUE(view.familiarisationSections("engine").empty());
    EXPECT_FALSE(view.familiarisationHasMuster("engine")); // its "muster" is not a map

    // A familiarisation that is a list reads as none at all. It does not throw, unlike a structure
    // or forms value of the wrong kind.
    const PackageView listed = edited(set("/books/deck/familiarisation", Json::array({ 1 })));
    EXPECT_TRUE(listed.familiarisationSections("deck").empty());
    EXPECT_TRUE(listed.familiarisationItems("deck").empty());
    EXPECT_FALSE(listed.familiarisationHasMuster("deck"));
}

TEST(PackageView, TruthValuesCountOnlyWhenTrue)
{
    const PackageView view(sample());
    EXPECT_TRUE(view.hasPrintout("deck"));
    EXPECT_FALSE(view.hasPrintout("engine")); // "true"
    // Only a real true counts, so the number 1 is as good as no flag.
    EXPECT_FALSE(edited(set("/books/deck/printout", 1)).hasPrintout("deck"));
    EXPECT_TRUE(view.steeringLog("deck"));
    EXPECT_FALSE(view.steeringLog("engine")); // 1
    EXPECT_EQ(view.formsLocked("deck"), (FormsLocked { false, true })); // "book" is "true"
    EXPECT_EQ(view.formsLocked("engine"), (FormsLocked { true, false })); // "shared" is 1
    // When the value is not a map, no flag can be read from it and the default FormsLocked comes
    // back.
    EXPECT_EQ(edited(set("/book_state/deck/forms_locked", true)).formsLocked("deck"), FormsLocked {});
}

TEST(PackageView, TrainingOfficerRowsMustBeAPositiveWholeNumber)
{
    EXPECT_EQ(PackageView(sample()).trainingOfficerRows("deck"), 2);
    EXPECT_EQ(PackageView(sample()).trainingOfficerRows("engine"), 0); // "2"
    // Zero, negative numbers and non-numbers all give 0, so a caller can use the result directly
    // as a row count. 2.0 is stored as a float and is refused despite its whole value, and the
    // largest unsigned number does not fit a signed 64-bit result.
    const std::vector<std::pair<Json, std::int64_t>> cases = {
        { 2, 2 }, { 0, 0 }, { -1, 0 }, { "2", 0 }, { 2.5, 0 }, { 2.0, 0 }, { 18446744073709551615u, 0 }, { nullptr, 0 },
    };
    for (const auto &[value, expected] : cases) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(edited(set("/books/deck/forms/training_officer_rows", value)).trainingOfficerRows("deck"), expected);
    }
}

TEST(PackageView, RecordFormsNeedEveryLayoutAndState)
{
    EXPECT_TRUE(PackageView(sample()).hasRecordForms("deck"));
    EXPECT_FALSE(PackageView(sample()).hasRecordForms("engine"));
    // Each edit takes away one needed piece, and that alone must turn the answer to false. A state
    // of the wrong kind, such as a list for "personal", counts as missing here, although
    // formsPersonal throws on the same document. A layout of the wrong kind makes hasRecordForms
    // itself throw, as the failure table below shows.
    const std::vector<Edit> missing = {
        erase("/books/deck/forms/particulars"),
        set("/book_state/deck/personal", Json::array()),
        set("/book_state/deck/certificates", Json::object()),
        erase("/book_state/deck/particulars"),
    };
    for (std::size_t i = 0; i < missing.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(edited(missing[i]).hasRecordForms("deck"));
    }
}

TEST(PackageView, FormLayoutsAreTheFormsMaps)
{
    const PackageView view(sample());
    ASSERT_NE(view.forms("deck"), nullptr);
    // Chapters come in the order of the forms map, and an unknown key is listed too, so a caller
    // must cope with chapters it does not know.
    EXPECT_EQ(
        idsOf(view.formChapters("deck"), "key"),
        (std::vector<std::string> { "personal", "certificates", "particulars", "service", "steering", "unknown" }));
    // The next line follows this pointer, and a null one would crash the run instead of failing
    // one test.
    ASSERT_NE(view.rowLayout("deck", "steering"), nullptr);
    EXPECT_EQ(json::wholeNumber(view.rowLayout("deck", "steering")->at("minimums"), "hours"), 10);
    EXPECT_EQ(view.rowLayout("deck", "cargo"), nullptr);
    EXPECT_EQ(json::text(*view.serviceLayout("deck"), "position_default"), "Deck cadet");
    EXPECT_EQ(json::text(*view.assessmentTexts("deck"), "kelvora"), ""); // a map, not a text
    EXPECT_NE(json::asMap(json::member(*view.assessmentTexts("deck"), "kelvora")), nullptr);
    EXPECT_EQ(json::text(*view.formLayout("deck", "personal"), "heading_en"), "Personal details");
    // A null pointer means that the book has no such layout. An unknown book gives the same
    // answer.
    EXPECT_EQ(view.formLayout("deck", "cargo"), nullptr);
    EXPECT_EQ(view.serviceLayout("engine"), nullptr);
    EXPECT_EQ(json::text(view.formsPersonal("deck")["fields"], "phone"), "+372 5555 0101");
    EXPECT_EQ(idsOf(view.formsCertificates("deck"), "ref"), std::vector<std::string> { "c1" });
    EXPECT_EQ(idsOf(view.formsParticulars("deck"), "ref"), std::vector<std::string> { "p1" });
    EXPECT_TRUE(view.formsPersonal("engine").empty());
    EXPECT_EQ(view.forms("cargo"), nullptr);
    EXPECT_TRUE(view.formChapters("cargo").empty());
}

TEST(PackageView, ListsGiveTheirMapItemsOnly)
{
    const PackageView view(sample());
    // The items are pointers into the view's document, so the view must outlive the table.
    struct Case
    {
        const char *name;
        json::MapList items;
        std::size_t expected;
    };
    // chapter returns the map rows unmerged: there are 17 in "tasks", while taskStatus reduces
    // them to eight task numbers. An unknown book gives an empty list, not an error.
    const std::vector<Case> cases = {
        { "voyages", view.voyages(), 3 },
        { "checks", view.checks(), 1 },
        { "parts", view.parts("deck"), 2 },
        { "rows", view.chapter("deck", "rows"), 1 },
        { "tasks", view.chapter("deck", "tasks"), 17 },
        { "service", view.chapter("deck", "service"), 1 },
        { "muster", view.muster("deck"), 1 },
        { "familiarisation", view.familiarisation("deck"), 1 },
        { "sections", view.familiarisationSections("deck"), 3 },
        { "chapters", view.formChapters("deck"), 6 },
        { "engine rows", view.chapter("engine", "rows"), 0 },
        { "unknown book", view.chapter("cargo", "tasks"), 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.items.size(), c.expected);
    }
    EXPECT_EQ(json::text((*view.voyages()[0])["officers"][0], "name"), "Jaan Mets");

    // Where a list is expected, a map or a text reads as an empty list. That is the lenient side
    // of the view, in contrast to the values that must be maps.
    const PackageView voyagesMap = edited(set("/voyages", Json::object({ { "uuid", "x" } })));
    EXPECT_TRUE(voyagesMap.voyages().empty());
    const PackageView checksText = edited(set("/checks", "3"));
    EXPECT_TRUE(checksText.checks().empty());
    const PackageView rowsMap = edited(set("/book_state/deck/rows", Json::object()));
    EXPECT_TRUE(rowsMap.chapter("deck", "rows").empty());
}

TEST(PackageView, TestsNeedingReasonAreTheTexts)
{
    // The result is a set, so order and duplicates in the document do not matter to callers. A
    // text in place of the list gives no entries, even if it looks like a task number.
    EXPECT_EQ(PackageView(sample()).testsNeedingReason("deck"), (std::set<std::string> { "1.1.2", "1.2.1" }));
    EXPECT_TRUE(PackageView(sample()).testsNeedingReason("engine").empty());
    EXPECT_TRUE(edited(set("/book_state/deck/tests", "1.1.2")).testsNeedingReason("deck").empty());
}

TEST(PackageView, TopLevelMapsAreTheDocumentsOwn)
{
    const PackageView view(sample());
    EXPECT_EQ(json::text(view.cadet(), "name"), "Mari Tamm");
    EXPECT_EQ(json::text(view.feedbackForm()["other"], "en"), "Other");
    // The same address shows that cadet() returns the document's own node, so reading it makes no
    // copy.
    EXPECT_EQ(&view.cadet(), &view.package()["cadet"]);
}

// Every accessor, asked about the deck book, by name.
const std::vector<std::pair<std::string, std::function<void(const PackageView &)>>> &accessors()
{
    // The names tie this table to the sets of expected failures below, which are matched by name
    // alone. A new or renamed accessor has to be entered in both places. The arguments matter as
    // well: rowLayout asks for "steering", the layout that one of the edits breaks.
    static const std::vector<std::pair<std::string, std::function<void(const PackageView &)>>> all = {
        { "bookKeys", [](const PackageView &v) { v.bookKeys(); } },
        { "bookVersion", [](const PackageView &v) { v.bookVersion("deck"); } },
        { "voyageBookVersion", [](const PackageView &v) { v.voyageBookVersion("deck"); } },
        { "bookTitle", [](const PackageView &v) { v.bookTitle("deck", "en"); } },
        { "cadetBook", [](const PackageView &v) { v.cadetBook(); } },
        { "cadet", [](const PackageView &v) { v.cadet(); } },
        { "feedbackForm", [](const PackageView &v) { v.feedbackForm(); } },
        { "voyages", [](const PackageView &v) { v.voyages(); } },
        { "checks", [](const PackageView &v) { v.checks(); } },
        { "parts", [](const PackageView &v) { v.parts("deck"); } },
        { "taskTitles", [](const PackageView &v) { v.taskTitles("deck", "en"); } },
        { "taskLevel",
          [](const PackageView &v) {
              // The task needs no more than its number here, since the fixture's "levels" hold an
              // entry for 1.1.2.
              v.taskLevel("deck", Json { { "no", "1.1.2" } });
          } },
        { "taskStatus", [](const PackageView &v) { v.taskStatus("deck"); } },
        { "chapter", [](const PackageView &v) { v.chapter("deck", "rows"); } },
        { "muster", [](const PackageView &v) { v.muster("deck"); } },
        { "familiarisation", [](const PackageView &v) { v.familiarisation("deck"); } },
        { "familiarisationSections", [](const PackageView &v) { v.familiarisationSections("deck"); } },
        { "familiarisationItems", [](const PackageView &v) { v.familiarisationItems("deck"); } },
        { "familiarisationHasMuster", [](const PackageView &v) { v.familiarisationHasMuster("deck"); } },
        { "forms", [](const PackageView &v) { v.forms("deck"); } },
        { "formChapters", [](const PackageView &v) { v.formChapters("deck"); } },
        { "formLayout", [](const PackageView &v) { v.formLayout("deck", "personal"); } },
        { "rowLayout", [](const PackageView &v) { v.rowLayout("deck", "steering"); } },
        { "serviceLayout", [](const PackageView &v) { v.serviceLayout("deck"); } },
        { "assessmentTexts", [](const PackageView &v) { v.assessmentTexts("deck"); } },
        { "steeringLog", [](const PackageView &v) { v.steeringLog("deck"); } },
        { "trainingOfficerRows", [](const PackageView &v) { v.trainingOfficerRows("deck"); } },
        { "hasRecordForms", [](const PackageView &v) { v.hasRecordForms("deck"); } },
        { "formsPersonal", [](const PackageView &v) { v.formsPersonal("deck"); } },
        { "formsCertificates", [](const PackageView &v) { v.formsCertificates("deck"); } },
        { "formsParticulars", [](const PackageView &v) { v.formsParticulars("deck"); } },
        { "formsLocked", [](const PackageView &v) { v.formsLocked("deck"); } },
        { "testsNeedingReason", [](const PackageView &v) { v.testsNeedingReason("deck"); } },
        { "hasPrintout", [](const PackageView &v) { v.hasPrintout("deck"); } },
    };
    return all;
}

// Accessors that go through the map of the deck book and so fail when that map is a text. bookKeys
// and cadetBook are left out because they need the keys of "books" and not the value behind each
// key.
const std::set<std::string> deckBookAccessors = {
    "bookVersion",
    "voyageBookVersion",
    "bookTitle",
    "parts",
    "taskTitles",
    "taskLevel",
    "familiarisationSections",
    "familiarisationItems",
    "familiarisationHasMuster",
    "forms",
    "formChapters",
    "formLayout",
    "rowLayout",
    "serviceLayout",
    "assessmentTexts",
    "steeringLog",
    "trainingOfficerRows",
    "hasRecordForms",
    "hasPrintout",
};
// Accessors that read the deck book's state. hasRecordForms is in this set and in the one above,
// because it needs both the layouts and the state.
const std::set<std::string> deckStateAccessors = {
    "taskStatus",        "chapter",          "muster",      "familiarisation",    "formsPersonal",
    "formsCertificates", "formsParticulars", "formsLocked", "testsNeedingReason", "hasRecordForms",
};
// The part of the deck book's accessors that also passes through its "forms" map. hasPrintout is
// not here, since the printout flag sits on the book itself.
const std::set<std::string> formsAccessors = {
    "forms",           "formChapters", "formLayout",          "rowLayout",      "serviceLayout",
    "assessmentTexts", "steeringLog",  "trainingOfficerRows", "hasRecordForms",
};

// The set is taken by value, so adding names does not change the shared set that the caller
// passed.
std::set<std::string> plus(std::set<std::string> names, std::initializer_list<std::string> more)
{
    names.insert(more);
    return names;
}

TEST(PackageView, WrongShapeFailsOnlyWhereItIsRead)
{
    // The unedited fixture must pass through every accessor first; otherwise a failure below could
    // not be blamed on the edit.
    for (const auto &[name, read] : accessors()) {
        SCOPED_TRACE(name);
        EXPECT_NO_THROW(read(PackageView(sample())));
    }

    // One broken value, the key that the error must name, and the accessors that must fail because
    // of it. When no accessor is expected to fail, the key is unused and stays empty.
    struct Case
    {
        const char *what;
        Edit edit;
        std::string key;
        std::set<std::string> failing;
    };
    // The deeper the broken value lies, the fewer accessors fail: a list in place of "books" stops
    // every reader of the deck book, while a bad "steering" layout stops rowLayout alone. Rows are
    // checked only once chosen: a numeric signer in task row 2, which is kept, makes taskStatus
    // throw, but in row 0, which loses, it goes unnoticed. The last three rows show values that
    // are tolerated when they have the wrong kind.
    const std::vector<Case> cases = {
        { "books is a list", set("/books", Json::array()), "books",
          plus(deckBookAccessors, { "bookKeys", "cadetBook" }) },
        { "a book is a text", set("/books/deck", "deck"), "deck", deckBookAccessors },
        { "structure is a text",
          set("/books/deck/structure", "s"),
          "structure",
          { "bookVersion", "voyageBookVersion", "bookTitle", "parts", "taskTitles" } },
        { "forms is a list", set("/books/deck/forms", Json::array()), "forms", formsAccessors },
        { "the rows layouts are a text", set("/books/deck/forms/rows", "r"), "rows", { "rowLayout" } },
        { "one rows layout is a list",
          set("/books/deck/forms/rows/steering", Json::array()),
          "steering",
          { "rowLayout" } },
        { "the service layout is a list",
          set("/books/deck/forms/service", Json::array()),
          "service",
          { "serviceLayout" } },
        { "the personal layout is a text",
          set("/books/deck/forms/personal", "p"),
          "personal",
          { "formLayout", "hasRecordForms" } },
        { "book_state is a list", set("/book_state", Json::array()), "book_state", deckStateAccessors },
        { "a book state is a text", set("/book_state/deck", "d"), "deck", deckStateAccessors },
        { "the personal state is a list",
          set("/book_state/deck/personal", Json::array()),
          "personal",
          { "formsPersonal" } },
        { "cadet is a text", set("/cadet", "Mari"), "cadet", { "cadet", "cadetBook" } },
        { "feedback_form is a list", set("/feedback_form", Json::array()), "feedback_form", { "feedbackForm" } },
        { "a kept row's signer is a number",
          set("/book_state/deck/tasks/2/signer_name", 5),
          "signer_name",
          { "taskStatus" } },
        { "a kept row's day is a map", set("/book_state/deck/tasks/2/day", Json::object()), "day", { "taskStatus" } },
        { "a losing row's signer is a number", set("/book_state/deck/tasks/0/signer_name", 5), "", {} },
        { "voyages is a map", set("/voyages", Json::object()), "", {} },
        { "levels is a list", set("/books/deck/levels", Json::array()), "", {} },
        { "forms_locked is a text", set("/book_state/deck/forms_locked", "yes"), "", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One view serves all accessors of a case, so a failure in one must not spoil what the
        // next one reads.
        const PackageView view = edited(c.edit);
        for (const auto &[name, read] : accessors()) {
            SCOPED_TRACE(name);
            // An accessor outside the set must not throw at all, which catches a reader that
            // starts to depend on more of the document than it needs.
            if (!c.failing.contains(name)) {
                EXPECT_NO_THROW(read(view));
                continue;
            }
            try {
                read(view);
                // Unlike FAIL, this does not return, so the remaining accessors are still tried
                // and reported.
                ADD_FAILURE() << "no DocumentError";
            } catch (const json::DocumentError &error) {
                // The key tells which level was wrong. For a list in "books" it is "books", even
                // though the accessor asked for the deck book.
                EXPECT_EQ(error.key(), c.key);
                EXPECT_NE(std::string(error.what()).find("\"" + c.key + "\""), std::string::npos) << error.what();
            }
        }
    }
}

TEST(PackageView, FailureIsNotRememberedAndCopiesShareResults)
{
    const PackageView broken = edited(set("/book_state/deck/tasks/2/signer_name", 5));
    // The second call must throw again: neither an empty nor a half-built result may be stored by
    // the first. The engine book's status still works, because each book is computed on its own.
    EXPECT_THROW(broken.taskStatus("deck"), json::DocumentError);
    EXPECT_THROW(broken.taskStatus("deck"), json::DocumentError);
    EXPECT_EQ(broken.taskStatus("engine").size(), 1u);

    const PackageView view(sample());
    const PackageView copy = view;
    // Equal addresses show that a copied view uses the same stored result as the original, so
    // copying a view repeats no work.
    EXPECT_EQ(&view.taskStatus("deck"), &copy.taskStatus("deck"));
    EXPECT_EQ(&view.package(), &copy.package());
    // Titles are stored once per language that is really read. Estonian and English differ, while
    // "fr" is read as English and so shares its result.
    EXPECT_NE(&view.taskTitles("deck", "et"), &view.taskTitles("deck", "en"));
    EXPECT_EQ(&view.taskTitles("deck", "en"), &view.taskTitles("deck", "fr"));
}

TEST(PackageView, ResultsOfATemporaryViewOutliveIt)
{
    std::vector<std::string> numbers;
    // Before C++23 the temporary view is already destroyed when the loop body runs, so taskStatus
    // called on a temporary must give a result that does not depend on the view. A plain reference
    // into it would dangle here.
    for (const auto &[no, status] : PackageView(sample()).taskStatus("deck"))
        numbers.push_back(no + ":" + status.status);
    EXPECT_EQ(numbers.front(), "1.1.1:signed");
    EXPECT_EQ(PackageView(sample()).taskTitles("engine", "en").size(), 1u);
    EXPECT_TRUE(PackageView(sample()).testsNeedingReason("deck").contains("1.2.1"));
}

} // namespace
} // namespace kelvora
