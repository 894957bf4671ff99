#pragma once

// The entry drafts of evidence: "evidence.add" for a photo or video added on the device and
// "evidence.remove" for one taken away. The evidence store builds them before it writes
// anything and appends them in the same transaction as its row change.

#include "protocol/entry.h"

#include <QDateTime>

#include <cstdint>
#include <string>

namespace kelvora {

// "evidence.add": no voyage and no signer; the day is the local day of the taking time and
// "taken_at" the same instant in UTC. Throws ArgumentError, checking in this order: the uuid,
// book and task key are given; the kind is "photo" or "video"; the mime is the kind's; the
// size is from 1 byte to the kind's limit; the digest is 64 lower-case hex digits. The caption
// loses its NUL characters and surrounding white space and keeps at most 200 code points.
EntryDraft addEvidence(const std::string &book, const std::string &bookVersion, std::int64_t bytes,
                       const std::string &caption, const std::string &kind, const std::string &mime,
                       const std::string &sha256, const QDateTime &takenAt, const std::string &taskKey,
                       const std::string &uuid);

// "evidence.remove" of the evidence uuid on the given day. Throws ArgumentError for an empty
// uuid or a day that is not "YYYY-MM-DD".
EntryDraft removeEvidence(const std::string &bookVersion, const std::string &day, const std::string &uuid);

// "YYYY-MM-DD" from the time's own calendar fields.
std::string localDay(const QDateTime &time);
// The time in UTC as "YYYY-MM-DDTHH:MM:SSZ", without fractions of a second.
std::string isoUtc(const QDateTime &time);

} // namespace kelvora
