/*
 * Runs PrintoutStore against a test database and checks both sides: what the store returns and
 * what lies under the raw meta keys. A printout is saved as JSON under "printout:" plus its book,
 * and the tests write odd values straight to such keys to see how load() takes them. The books on
 * offer come from the saved package, and pruning removes the printouts of books outside a given
 * list.
 */
#include "store/printout_store.h"

#include "db/app_database.h"
#include "db/meta_keys.h"
#include "support/task_result.h"
#include "support/test_app_database.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelvora {
namespace {

using test::resultOf;

class PrintoutStoreTest : public testing::Test
{
protected:
    void putMeta(const std::string &key, const std::string &value) { resultOf(db->setMeta(key, value)); }

    // Derives the html from the book name, so printouts of different books differ and a mixed-up
    // key would show in a comparison.
    StoredPrintout printout(const std::string &book) const
    {
        return { book, "et", "W/\"7\"", 1'717'000'000, "<p>" + book + "</p>" };
    }

    // The callback passed to save() says whether the run is still live; here it always agrees, so
    // each printout is written.
    void savePrintouts(const std::vector<std::string> &books)
    {
        for (const std::string &book : books)
            resultOf(store.save(printout(book), [] { return true; }));
    }

    // Asks the database for the raw keys rather than calling load(), so a value that load()
    // rejects would still be seen. Only A, B and C are looked for, in that fixed order.
    std::vector<std::string> storedBooks()
    {
        std::vector<std::string> books;
        for (const char *book : { "A", "B", "C" }) {
            if (db->getMeta(std::string("printout:") + book))
                books.push_back(book);
        }
        return books;
    }

    test::TestAppDatabase db;
    // Declared after db, because its initializer dereferences db and it must be destroyed first.
    PrintoutStore store { *db };
};

TEST_F(PrintoutStoreTest, SaveWritesTheFourKeysInOrderAndLoadReadsThemBack)
{
    const StoredPrintout saved { "deck", "en", "\"e1\"", 1'717'000'000, "<h1>Läbisõit ⚓</h1>\n" };
    resultOf(store.save(saved, [] { return true; }));
    // Compares the stored text itself, so key order, spacing and escaping count, and the non-ASCII
    // characters must stay unescaped. The book is not among the keys; it is found only in the meta
    // key.
    EXPECT_EQ(db->getMeta("printout:deck"),
              R"({"lang":"en","etag":"\"e1\"","at":1717000000,"html":"<h1>Läbisõit ⚓</h1>\n"})");
    EXPECT_EQ(store.load("deck"), saved);
    EXPECT_EQ(store.load("engine"), std::nullopt);

    std::vector<std::string> keys;
    // ordered_json keeps insertion order. The plain json type would sort the keys and hide a
    // change of order.
    const nlohmann::ordered_json object = saved.toJson();
    for (const auto &[key, value] : object.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "lang", "etag", "at", "html" }));
}

TEST_F(PrintoutStoreTest, SaveOfARunThatIsNoLongerLiveWritesNothing)
{
    resultOf(store.save(printout("A"), [] { return false; }));
    EXPECT_EQ(db->getMeta("printout:A"), std::nullopt);

    savePrintouts({ "A" });
    // Differs from the stored printout only in its time, 60 seconds later. The refused save must
    // leave the old one in place, and the same save must replace it once the callback agrees.
    StoredPrintout newer = printout("A");
    newer.at += 60;
    resultOf(store.save(newer, [] { return false; }));
    EXPECT_EQ(store.load("A"), printout("A"));
    resultOf(store.save(newer, [] { return true; }));
    EXPECT_EQ(store.load("A"), newer);
}

TEST_F(PrintoutStoreTest, AnEtagThatCannotGoBackIntoAHeaderIsRefused)
{
    savePrintouts({ "A" });
    // The last tag holds a NUL, so its length of 3 is given; without it the string would end after
    // "e". The literal is split because "\01" would be read as one octal escape.
    const std::string etags[] = { "e1\r\nX-Evil: 1", "e1\n", "\re1", std::string("e\0" "1", 3) };
    for (const std::string &etag : etags) {
        StoredPrintout broken = printout("A");
        broken.etag = etag;
        // The html changes too, so the comparison below would notice a save that wrote the page
        // despite the refused tag.
        broken.html = "<p>new</p>";
        EXPECT_THROW(resultOf(store.save(broken, [] { return true; })), std::invalid_argument);
        EXPECT_EQ(store.load("A"), printout("A"));
    }
}

TEST_F(PrintoutStoreTest, AValueThatIsNotAPrintoutLoadsAsNothing)
{
    // An empty etag and an empty html are valid values; only missing or wrongly typed ones make
    // the printout unreadable.
    putMeta("printout:good", R"({"lang":"et","etag":"","at":5,"html":""})");
    EXPECT_EQ(store.load("good"), (StoredPrintout { "good", "et", "", 5, "" }));

    // The time must be an integer in signed 64-bit range: 5.0 is refused as a floating-point
    // number, and 18446744073709551615 is above the maximum of 9223372036854775807. The later
    // values lack a key, have a wrong type, are not an object, or are not complete JSON.
    for (const char *value : {
             R"({"lang":"et","etag":"e","at":5.5,"html":"h"})",
             R"({"lang":"et","etag":"e","at":5.0,"html":"h"})",
             R"({"lang":"et","etag":"e","at":"5","html":"h"})",
             R"({"lang":"et","etag":"e","at":18446744073709551615,"html":"h"})",
             R"({"lang":"et","at":5,"html":"h"})",
             R"({"lang":"et","etag":null,"at":5,"html":"h"})",
             R"({"lang":1,"etag":"e","at":5,"html":"h"})",
             R"({"lang":"et","etag":"e","at":5})",
             R"([{"lang":"et","etag":"e","at":5,"html":"h"}])",
             R"("a text")",
             R"({"lang":"et","etag":"e","at":5,"html":"h")",
             "",
         }) {
        SCOPED_TRACE(value);
        putMeta("printout:bad", value);
        EXPECT_EQ(store.load("bad"), std::nullopt);
    }
}

TEST_F(PrintoutStoreTest, OfferedBooksAreThoseWhosePrintoutIsTrueInThePackagesOrder)
{
    EXPECT_TRUE(store.offered().empty());

    // Only the JSON value true counts, not the text "true" or the number 1. "zeta" stands before
    // "alpha" so that sorting the names would fail the test.
    resultOf(db->savePackage(R"({"books":{"zeta":{"printout":true},"text":{"printout":"true"},)"
                             R"("one":{"printout":1},"off":{"printout":false},"none":{},"odd":"printout",)"
                             R"("alpha":{"printout":true}}})",
                             1));
    EXPECT_EQ(store.offered(), (std::vector<std::string> { "zeta", "alpha" }));

    // A package whose books are a list, absent or null offers nothing and raises no error.
    for (const char *package : { R"({"books":[{"printout":true}]})", R"({"cadet":{}})", R"({"books":null})" }) {
        SCOPED_TRACE(package);
        resultOf(db->savePackage(package, 1));
        EXPECT_TRUE(store.offered().empty());
    }
}

TEST_F(PrintoutStoreTest, PruneKeepsOnlyThePrintoutsOfOfferedBooks)
{
    // This key begins like the printout keys but has no colon, so a prune that matched on
    // "printout" alone would delete it.
    putMeta("printouts", "not a printout");
    savePrintouts({ "A", "B", "C" });

    // "D" has no stored printout, so naming it must do no harm; "C" is stored but not named, so it
    // goes.
    resultOf(store.prune({ "A", "B", "D" }));
    EXPECT_EQ(storedBooks(), (std::vector<std::string> { "A", "B" }));

    resultOf(store.prune({}));
    EXPECT_TRUE(storedBooks().empty());
    EXPECT_EQ(db->getMeta("printouts"), "not a printout");
}

TEST_F(PrintoutStoreTest, LangIsEstonianOnlyWhenTheSettingIsExactlyEt)
{
    // With no setting stored the language is English. The comparison is exact, so "ET" and "et "
    // with a trailing space fall back to English too.
    EXPECT_EQ(store.lang(), "en");
    for (const auto &[setting, lang] : std::vector<std::pair<std::string, std::string>> {
             { "et", "et" }, { "en", "en" }, { "ET", "en" }, { "et ", "en" }, { "", "en" }, { "fi", "en" } }) {
        SCOPED_TRACE(setting);
        putMeta(std::string(meta::lang), setting);
        EXPECT_EQ(store.lang(), lang);
    }
}

} // namespace
} // namespace kelvora
