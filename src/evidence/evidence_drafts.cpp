/*
 * Builds the log entries that record evidence being added or removed, without touching files or
 * the database. Input is checked first and a draft is made only when all of it passes, so a caller
 * can build one before it changes anything. The adding draft derives both its day and its UTC
 * stamp from one taking time.
 */
#include "evidence/evidence_drafts.h"

#include "evidence/capture_limits.h"
#include "protocol/text.h"
#include "signing/draft_checks.h"

#include <QDate>
#include <QTime>

#include <cstdio>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kMaxCaptionCodePoints = 200;

struct KindLimits
{
    std::string_view mime;
    std::int64_t maxBytes;
};

KindLimits limitsOf(const std::string &kind)
{
    if (kind == "photo")
        return { "image/jpeg", kMaxPhotoBytes };
    if (kind == "video")
        return { "video/mp4", kMaxVideoBytes };
    throw ArgumentError("kind must be photo or video: " + kind);
}

std::string cleanCaption(const std::string &given)
{
    // The cut comes last, so white space around the caption does not use up the 200 places.
    // Counting code points keeps a multi-byte character whole.
    return firstCodePoints(trimmed(_strip(given, "caption")), kMaxCaptionCodePoints);
}

std::string dateText(const QDate &date)
{
    // Large enough for three integers of any value with their separators.
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year(), date.month(), date.day());
    return text;
}

} // namespace

EntryDraft addEvidence(const std::string &book, const std::string &bookVersion, std::int64_t bytes,
                       const std::string &caption, const std::string &kind, const std::string &mime,
                       const std::string &sha256, const QDateTime &takenAt, const std::string &taskKey,
                       const std::string &uuid)
{
    if (uuid.empty() || book.empty() || taskKey.empty())
        throw ArgumentError("uuid, book and task are needed");
    const KindLimits limits = limitsOf(kind);
    if (mime != limits.mime)
        throw ArgumentError(kind + " must be " + std::string(limits.mime) + ", not " + mime);
    // A photo of 2,097,152 bytes passes and one of 2,097,153 is refused.
    if (bytes < 1 || bytes > limits.maxBytes)
        throw ArgumentError(kind + " of " + std::to_string(bytes) + " bytes");
    if (!isLowerHex(sha256, 64))
        throw ArgumentError("sha256 is not 64 lowercase hex characters");

    // An ordered object keeps its keys in the order they are set here, and so does the text
    // written from it.
    Json payload = Json::object();
    payload["evidence_uuid"] = uuid;
    payload["book"] = book;
    payload["task_key"] = taskKey;
    payload["kind"] = kind;
    payload["mime"] = mime;
    payload["bytes"] = bytes;
    payload["sha256"] = sha256;
    payload["caption"] = cleanCaption(caption);
    payload["taken_at"] = isoUtc(takenAt);
    // A photo taken at 00:30 on 2 May at UTC+2 has the day of 2 May but a "taken_at" of 22:30 on 1
    // May.
    return EntryDraft {
        .kind = "evidence.add",
        .day = localDay(takenAt),
        .payload = std::move(payload),
        .bookVersion = bookVersion,
    };
}

EntryDraft removeEvidence(const std::string &bookVersion, const std::string &day, const std::string &uuid)
{
    if (uuid.empty())
        throw ArgumentError("uuid is needed");
    _checkDay(day, "day");
    // The payload's nested braces hold one pair that starts with a string, which the JSON library
    // reads as an object.
    return EntryDraft {
        .kind = "evidence.remove",
        .day = day,
        .payload = Json { { "evidence_uuid", uuid } },
        .bookVersion = bookVersion,
    };
}

std::string localDay(const QDateTime &time)
{
    return dateText(time.date());
}

std::string isoUtc(const QDateTime &time)
{
    const QDateTime utc = time.toUTC();
    const QTime clock = utc.time();
    char text[48];
    std::snprintf(text, sizeof text, "T%02d:%02d:%02dZ", clock.hour(), clock.minute(), clock.second());
    return dateText(utc.date()) + text;
}

} // namespace kelvora
