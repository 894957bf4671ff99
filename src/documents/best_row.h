#pragma once

// Of several book-state rows for one thing (a task, a familiarisation item, a chapter row),
// the one the server's state shows: the first row with the status that counts, or, when none
// has it, the first of the rows with the latest day.

#include "documents/json_read.h"

#include <nlohmann/json.hpp>

#include <string_view>

namespace kelvora {

// Whether `candidate` replaces `kept` while walking the rows in order. A row with `status`
// beats one without it; of two with it the kept one stays; of two without it the candidate
// wins only with a strictly later "day" text.
bool rowBeats(const nlohmann::ordered_json &candidate, const nlohmann::ordered_json &kept, std::string_view status);

// The best of the rows by rowBeats; nullptr for no rows.
const nlohmann::ordered_json *bestRow(const json::MapList &rows, std::string_view status);

} // namespace kelvora
