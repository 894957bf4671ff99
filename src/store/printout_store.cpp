/*
 * Caches rendered printouts as JSON texts in the meta table and reads from the stored package
 * which books offer one. Reads answer with nothing when the data is absent or malformed, while
 * prune() and save() change rows inside AppDatabase::keep(). The book's key is not part of the
 * JSON: _key() puts it into the row's key, prune() cuts it out again and load() takes it from its
 * argument.
 */
#include "store/printout_store.h"

#include "db/app_database.h"
#include "documents/json_read.h"
#include "db/meta_keys.h"
#include "db/sqlite.h"
#include "store/header_text.h"

#include <algorithm>
#include <stdexcept>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

// The pointer leads into `map` and is valid only as long as that value; load() copies the texts
// out before its own goes.
const std::string *textMember(const Json &map, std::string_view key)
{
    const Json *value = json::member(map, key);
    return value && value->is_string() ? &value->get_ref<const std::string &>() : nullptr;
}

} // namespace

Json StoredPrintout::toJson() const
{
    Json object = Json::object();
    object["lang"] = lang;
    object["etag"] = etag;
    object["at"] = at;
    object["html"] = html;
    return object;
}

PrintoutStore::PrintoutStore(AppDatabase &database)
    : _database(database)
{ }

std::optional<StoredPrintout> PrintoutStore::load(const std::string &book)
{
    const std::optional<std::string> stored = _database.getMeta(_key(book));
    if (!stored)
        return std::nullopt;
    // With exceptions turned off, broken JSON gives a discarded value instead of a throw.
    const Json value = Json::parse(*stored, nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    const std::string *lang = textMember(value, "lang");
    const std::string *etag = textMember(value, "etag");
    const std::string *html = textMember(value, "html");
    const std::optional<std::int64_t> at = json::asWholeNumber(json::member(value, "at"));
    if (!lang || !etag || !html || !at)
        return std::nullopt;
    return StoredPrintout { book, *lang, *etag, *at, *html };
}

std::vector<std::string> PrintoutStore::offered()
{
    std::vector<std::string> books;
    const std::optional<Json> package = _database.loadPackage();
    if (!package)
        return books;
    const Json *byKey = json::asMap(json::member(*package, "books"));
    if (!byKey)
        return books;
    for (const auto &[key, book] : byKey->items()) {
        if (book.is_object() && json::isTrue(book, "printout"))
            books.push_back(key);
    }
    return books;
}

std::string PrintoutStore::lang()
{
    return _database.getMeta(meta::lang) == "et" ? "et" : "en";
}

QCoro::Task<void> PrintoutStore::prune(std::vector<std::string> offered)
{
    // Held in the coroutine's own frame, so nothing after the suspension reaches through `this`,
    // which may be gone by then.
    AppDatabase &database = _database;
    co_await database.keep([&](bool) {
        // Gathered first, so no row is deleted while the SELECT is still stepping through the
        // table.
        std::vector<std::string> keys;
        sql::Statement printouts = database.connection().prepare(R"(SELECT "key" FROM "meta" WHERE "key" LIKE ?;)");
        printouts.bind(1, meta::printoutPattern);
        while (printouts.step())
            keys.push_back(printouts.text("key"));
        for (const std::string &key : keys) {
            // For "printout:abc" the book is "abc". The min keeps substr() from throwing on a key
            // shorter than the prefix.
            const std::string_view book
                = std::string_view(key).substr(std::min(key.size(), meta::printoutPrefix.size()));
            if (std::find(offered.begin(), offered.end(), book) == offered.end())
                database.deleteMetaNested(key);
        }
    });
}

QCoro::Task<void> PrintoutStore::save(StoredPrintout printout, std::function<bool()> live)
{
    // The etag goes back to the server in If-None-Match.
    if (!fitsHeader(printout.etag))
        throw std::invalid_argument("the printout's etag holds a line break or NUL");
    AppDatabase &database = _database;
    co_await database.keep([&](bool) {
        // Asked inside keep() rather than before it, so a run stopped while the save was waiting
        // writes nothing.
        if (live())
            database.setMetaNested(_key(printout.book), printout.toJson().dump());
    });
}

std::string PrintoutStore::_key(std::string_view book)
{
    return std::string(meta::printoutPrefix).append(book);
}

} // namespace kelvora
