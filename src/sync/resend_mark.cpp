/*
 * Keeps the resend mark as a small JSON text under one meta key, where anything unusable reads as
 * no mark.
 */
#include "sync/resend_mark.h"

#include "db/app_database.h"
#include "db/meta_keys.h"
#include "documents/json_read.h"

#include <nlohmann/json.hpp>

namespace kelvora {

using Json = nlohmann::ordered_json;

std::optional<ResendMark> readResendMark(AppDatabase &db)
{
    const std::optional<std::string> text = db.getMeta(meta::resendFrom);
    if (!text)
        return std::nullopt;
    // With exceptions off, malformed text parses to a discarded value instead of throwing.
    const Json stored = Json::parse(*text, nullptr, false);
    const std::string device = json::text(stored, "device");
    const std::optional<std::int64_t> from = json::asWholeNumber(json::member(stored, "from"));
    // A stored "from" of 0 gives no mark; 1 is the lowest accepted.
    if (device.empty() || !from || *from < 1)
        return std::nullopt;
    return ResendMark { device, *from };
}

void writeResendMarkNested(AppDatabase &db, const std::optional<ResendMark> &mark)
{
    if (!mark) {
        db.deleteMetaNested(meta::resendFrom);
        return;
    }
    db.setMetaNested(meta::resendFrom, Json { { "device", mark->device }, { "from", mark->from } }.dump());
}

} // namespace kelvora
