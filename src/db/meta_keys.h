#pragma once

// Every key of the "meta" table. Values are texts; a flag is on only when it is "1".

#include <array>
#include <string_view>

namespace kelvora::meta {

inline constexpr std::string_view deviceUuid = "device_uuid";
inline constexpr std::string_view chainTail = "chain_tail";
inline constexpr std::string_view token = "token";
inline constexpr std::string_view tokenExpiresAt = "token_expires_at";
inline constexpr std::string_view cadetEmail = "cadet_email";
inline constexpr std::string_view registeredUuid = "registered_uuid";
inline constexpr std::string_view blocked = "blocked";
inline constexpr std::string_view switching = "switching";
inline constexpr std::string_view released = "released";
inline constexpr std::string_view lastSyncAt = "last_sync_at";
inline constexpr std::string_view lastSyncSummary = "last_sync_summary";
// The own chain's entries that owe the server one more upload, from a sequence number on.
inline constexpr std::string_view resendFrom = "resend_from";
inline constexpr std::string_view evidenceVideosMobile = "evidence_videos_mobile";
inline constexpr std::string_view evidenceNotice = "evidence_notice";
inline constexpr std::string_view lang = "lang";
inline constexpr std::string_view demo = "demo";
inline constexpr std::string_view biometrics = "biometrics";
inline constexpr std::string_view appPinHash = "app_pin_hash";
inline constexpr std::string_view pinFailures = "pin_failures";
inline constexpr std::string_view pinLockedUntil = "pin_locked_until";
// Followed by a book's key; one cached printout each.
inline constexpr std::string_view printoutPrefix = "printout:";
// Followed by the uuid of a test's entry.
inline constexpr std::string_view testMarkPrefix = "test_mark:";

// LIKE patterns of the two families.
inline constexpr std::string_view printoutPattern = "printout:%";
inline constexpr std::string_view testMarkPattern = "test_mark:%";

// Deleted, in this order, when the log is cleared after a full acknowledgement; "device_uuid",
// "chain_tail", "registered_uuid", "blocked", "lang" and "demo" stay.
inline constexpr std::array<std::string_view, 14> clearedWithLog = {
    token,           tokenExpiresAt, appPinHash, pinFailures, pinLockedUntil, cadetEmail,           lastSyncAt,
    lastSyncSummary, biometrics,     released,   switching,   evidenceNotice, evidenceVideosMobile, resendFrom,
};

} // namespace kelvora::meta
