#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// One item of the server's evidence list of a book, as the package publishes it.
struct ServerEvidence
{
    std::string uuid = {};
    std::string taskKey = {};
    std::string kind = {}; // "photo" or "video"
    std::string mime = {};
    std::string sha256 = {};
    std::string caption = {};
    std::string takenAt = {};
    std::int64_t bytes = 0;
    bool hasFile = false;
    bool removable = false;

    // Nothing unless the value is a map with a uuid, a task key and a kind "photo" or "video".
    static std::optional<ServerEvidence> fromJson(const nlohmann::ordered_json &value);
    bool operator==(const ServerEvidence &) const = default;
};

// The book's list: "book_state" -> book -> "evidence", else (when that is absent) "books" ->
// book -> "evidence". The value found must be a list; otherwise the book has none. Items that
// are not evidence are dropped one by one.
std::optional<std::vector<ServerEvidence>> serverEvidence(const nlohmann::ordered_json &package, std::string_view book);

} // namespace kelvora
