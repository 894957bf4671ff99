/*
 * Checks how a reason code and its parameters become a sentence in the reader's language. A table
 * read from JSON gives each code its texts by language, and text() fills the {name} places from
 * the parameters. A table that cannot be read must throw ReasonTextsError when it loads, while a
 * gap in a good table, such as an unknown code or a missing parameter, must still give a text.
 * load() returns a task, so the tests run it through test::resultOf() to get its value or its
 * exception.
 */
#include "ui/reason_texts.h"

#include "support/task_result.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

// The entries differ on purpose: only_et has no English text, so asking for it in English gives
// the code, and other mixes real names with braces such as {x-y} that must come out as written.
ReasonTexts table()
{
    return ReasonTexts::fromJson(R"({
        "no_voyage": {"et": "Päeval {day} pole reisi: {voyages}", "en": "No voyage on {day}: {voyages}"},
        "fields": {"et": "Väljad {fields}", "en": "Fields {fields}"},
        "only_et": {"et": "Ainult eesti keeles"},
        "other": {"en": "{a}{b} {missing} {not a name} {} {x-y}"}
    })");
}

TEST(ReasonTexts, FillsPlaceholdersInOnePass)
{
    const ReasonTexts texts = table();
    const struct
    {
        const char *what;
        QString code;
        // Ordered JSON keeps keys as inserted, which is why the map case expects "b" before "a"; a
        // sorting JSON type would swap them.
        Json params;
        QString language;
        QString expected;
    } cases[] = {
        { "a day and a list", QStringLiteral("no_voyage"),
          Json { { "day", "2024-05-01" }, { "voyages", { "Aegna", "Naissaar" } } }, QStringLiteral("en"),
          QStringLiteral("No voyage on 2024-05-01: Aegna; Naissaar") },
        { "in Estonian", QStringLiteral("no_voyage"), Json { { "day", "2024-05-01" }, { "voyages", Json::array() } },
          QStringLiteral("et"), QStringLiteral("Päeval 2024-05-01 pole reisi: ") },
        { "a value holding a placeholder stays as it is", QStringLiteral("no_voyage"),
          Json { { "day", "{voyages}" }, { "voyages", "{day}" } }, QStringLiteral("en"),
          QStringLiteral("No voyage on {voyages}: {day}") },
        { "a missing parameter stays as written", QStringLiteral("no_voyage"), Json { { "day", "d" } },
          QStringLiteral("en"), QStringLiteral("No voyage on d: {voyages}") },
        { "a map by its JSON text, a list of mixed items", QStringLiteral("fields"),
          Json { { "fields", { { "b", 1 }, { "a", { true, nullptr } } } } }, QStringLiteral("en"),
          QStringLiteral("Fields {\"b\":1,\"a\":[true,null]}") },
        { "list items as text", QStringLiteral("fields"), Json { { "fields", { 7, 1.5, "x", Json { { "k", "v" } } } } },
          QStringLiteral("en"), QStringLiteral("Fields 7; 1.5; x; {\"k\":\"v\"}") },
        { "numbers, truth and null as text", QStringLiteral("other"),
          Json { { "a", 18446744073709551615u }, { "b", false }, { "missing", nullptr } }, QStringLiteral("en"),
          QStringLiteral("18446744073709551615false null {not a name} {} {x-y}") },
        { "broken UTF-8 inside a map", QStringLiteral("fields"), Json { { "fields", { { "k", "a\xff" } } } },
          QStringLiteral("en"), QStringLiteral("Fields {\"k\":\"a\uFFFD\"}") },
        { "params that are not a map fill nothing", QStringLiteral("fields"), Json::array({ "x" }),
          QStringLiteral("en"), QStringLiteral("Fields {fields}") },
        { "another language falls back to English", QStringLiteral("fields"), Json { { "fields", "f" } },
          QStringLiteral("fi"), QStringLiteral("Fields f") },
        { "only Estonian, asked in English", QStringLiteral("only_et"), Json::object(), QStringLiteral("en"),
          QStringLiteral("only_et") },
        { "an unknown code", QStringLiteral("unknown {day}"), Json { { "day", "d" } }, QStringLiteral("et"),
          QStringLiteral("unknown {day}") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The swapped case proves the single pass. With day "{voyages}" and voyages "{day}",
        // filling one name after the other would give "No voyage on {day}: {day}" instead of
        // "{voyages}: {day}".
        EXPECT_EQ(texts.text(c.code, c.params, c.language), c.expected);
    }
}

TEST(ReasonTexts, RefusesABadTableAsAWhole)
{
    // One bad entry spoils the table even after a good one, as with clock and broken. The number
    // 1e400 follows the JSON grammar but does not fit a double, and that parser error must arrive
    // as ReasonTextsError too.
    const char *bad[] = {
        "",
        "[]",
        "\"text\"",
        "{\"clock\": \"not a map\"}",
        "{\"clock\": {\"et\": \"a\", \"en\": \"b\"}, \"broken\": [1]}",
        "{\"clock\": {\"et\": \"a\"",
        "{\"n\": 1e400}",
    };
    for (const char *document : bad) {
        SCOPED_TRACE(document);
        EXPECT_THROW(ReasonTexts::fromJson(document), ReasonTextsError);
    }
    // Balanced brackets are valid JSON at this depth, yet the load must end in the same error
    // instead of exhausting the stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_THROW(ReasonTexts::fromJson(QByteArray::fromStdString("{\"a\":{\"et\":" + deep + "}}")), ReasonTextsError);

    // Values that are not texts are kept as their JSON text.
    const ReasonTexts texts = ReasonTexts::fromJson(R"({"n": {"en": 5, "et": null}})");
    EXPECT_EQ(texts.text(QStringLiteral("n"), Json::object(), u"en"), QStringLiteral("5"));
    // The null counts as a text of its own, so Estonian does not fall back to the English 5.
    EXPECT_EQ(texts.text(QStringLiteral("n"), Json::object(), u"et"), QStringLiteral("null"));
}

TEST(ReasonTexts, LoadsTheBundledTableAndFailsWithoutOne)
{
    const ReasonTexts bundled = test::resultOf(ReasonTexts::load());
    // The codes by which the server checks the chain and the evidence, in both languages.
    for (const char *code : { "clock", "chain_break", "hash_mismatch", "web_newer", "evidence_locked", "not_written",
                              "check", "missing", "mismatch", "too_big", "wrong_type" }) {
        SCOPED_TRACE(code);
        const QString et = bundled.text(QString::fromUtf8(code), Json::object(), u"et");
        const QString en = bundled.text(QString::fromUtf8(code), Json::object(), u"en");
        // text() returns the code itself when it has nothing to show, so a result equal to the
        // code means a gap in the table.
        EXPECT_NE(et, QString::fromUtf8(code));
        EXPECT_NE(en, QString::fromUtf8(code));
        // A language without a text can be served in English, as the "fi" case shows, so the two
        // must differ as well.
        EXPECT_NE(et, en);
    }
    EXPECT_EQ(bundled.text(QStringLiteral("web_newer"), Json { { "fields", { "Ship", "Day" } } }, u"en"),
              QStringLiteral("These fields were changed later on the web: Ship; Day"));

    QTemporaryDir empty;
    EXPECT_THROW(test::resultOf(ReasonTexts::load(empty.path())), ReasonTextsError);

    QTemporaryDir broken;
    // QFile does not create missing directories, so assets has to exist before the file is opened.
    ASSERT_TRUE(QDir(broken.path()).mkpath(QStringLiteral("assets")));
    QFile file(broken.filePath(QStringLiteral("assets/reasons.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"clock\": {\"et\": \"Kell\"}, \"x\": 3}");
    // Closing flushes the buffered bytes, so load() reads the whole table and fails on "x", not on
    // a cut file.
    file.close();
    EXPECT_THROW(test::resultOf(ReasonTexts::load(broken.path())), ReasonTextsError);
}

} // namespace
} // namespace kelvora
