/*
 * Reads a book's evidence list out of the package JSON. serverEvidence finds the list by its path
 * and passes each element to ServerEvidence::fromJson, which checks the identifying fields before
 * it reads the rest. Order and duplicates stay as the server sent them.
 */
#include "api/server_evidence.h"

#include "documents/json_read.h"

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

std::string firstText(const Json &map, std::string_view key, std::string_view otherKey)
{
    for (const std::string_view name : { key, otherKey }) {
        const Json *value = json::member(map, name);
        // A text under the first key wins even when it is empty: {"uuid": "", "evidence_uuid":
        // "u1"} gives "", and fromJson then drops the item. A number under the first key is passed
        // over for the second.
        if (value && value->is_string())
            return value->get<std::string>();
    }
    return {};
}

// The value under section -> book -> "evidence", or nullptr where the path breaks off.
const Json *evidenceUnder(const Json &package, std::string_view section, std::string_view book)
{
    const Json *books = json::asMap(json::member(package, section));
    const Json *entry = books ? json::asMap(json::member(*books, book)) : nullptr;
    return entry ? json::member(*entry, "evidence") : nullptr;
}

} // namespace

std::optional<ServerEvidence> ServerEvidence::fromJson(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    ServerEvidence item;
    item.uuid = firstText(value, "uuid", "evidence_uuid");
    item.taskKey = firstText(value, "task_key", "task_no");
    item.kind = json::text(value, "kind");
    if (item.uuid.empty() || item.taskKey.empty() || (item.kind != "photo" && item.kind != "video"))
        return std::nullopt;
    item.mime = json::text(value, "mime");
    item.sha256 = json::text(value, "sha256");
    item.caption = json::text(value, "caption");
    item.takenAt = json::text(value, "taken_at");
    item.bytes = json::wholeNumber(value, "bytes");
    item.hasFile = json::isTrue(value, "has_file");
    item.removable = json::isTrue(value, "removable");
    return item;
}

std::optional<std::vector<ServerEvidence>> serverEvidence(const Json &package, std::string_view book)
{
    const Json *list = evidenceUnder(package, "book_state", book);
    // The second place is tried only when the first yields no value; a value of the wrong type in
    // the first ends in nullopt instead.
    if (!list)
        list = evidenceUnder(package, "books", book);
    if (!list || !list->is_array())
        return std::nullopt;
    // An empty list gives an empty vector, which a caller can tell from the nullopt of a book
    // without a list.
    std::vector<ServerEvidence> items;
    for (const Json &element : *list) {
        if (std::optional<ServerEvidence> item = ServerEvidence::fromJson(element))
            items.push_back(std::move(*item));
    }
    return items;
}

} // namespace kelvora
