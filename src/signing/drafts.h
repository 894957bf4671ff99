#pragma once

// The entry drafts of voyages, the book and officers. Each builder tests its inputs in a fixed
// order and throws ArgumentError with a plain English message at the first broken rule; the
// screens catch it and show their own texts. Free text loses its NUL characters (noNul) before
// the tests. Payloads are fresh maps with their keys in a fixed order; the signer map goes into
// the draft as the caller passed it. Nothing here reads a clock or touches storage.
//
// The append checks the entry's shape once more and is stricter in places (a signer "method"
// other than "offline_pin" or "offline_qr", NUL characters in texts the builders pass through):
// callers catch EntryShapeError from the append as well.

#include "protocol/entry.h"
#include "protocol/text.h"
#include "signing/imo.h"
#include "signing/ranks.h"
#include "documents/ordered_map.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

// Field key to value, in the caller's order: voyage fields (a text, or a whole number for
// "practice") and the fields of chapter rows and sea service (a text or a whole number).
using JsonFields = OrderedMap<nlohmann::ordered_json>;

// "voyage.propose": a new voyage of the cadet; voyageUuid is a new version-4 UUID.
EntryDraft proposeVoyage(const std::string &voyageUuid, const std::string &shipName, const std::string &imo,
                         const std::string &companyName, const std::string &companyImo, const std::string &signOn,
                         const std::string &signOffPlanned, const std::string &book, std::int64_t practice,
                         const std::string &bookVersion);

// "voyage.update": the cadet's change to a voyage proposed on a device.
EntryDraft updateVoyage(const std::string &voyageUuid, const JsonFields &fields, const std::string &bookVersion);

// "voyage.confirm": an officer confirms a device voyage, with corrections (which may be empty).
EntryDraft confirmVoyage(const std::string &voyageUuid, const JsonFields &corrections, const std::string &day,
                         const nlohmann::ordered_json &signer, const std::string &bookVersion);

// "voyage.signoff": an officer signs the actual sign-off of a device voyage.
EntryDraft signOffVoyage(const std::string &voyageUuid, const std::string &signOffActual, const std::string &day,
                         const nlohmann::ordered_json &signer, const std::string &bookVersion);

// "muster.set": the cadet's boat and fire stations, signed by an officer.
EntryDraft setMuster(const std::string &book, const std::string &boatStation, const std::string &fireStation,
                     const std::optional<std::string> &voyage, const std::string &day,
                     const nlohmann::ordered_json &signer, const std::string &bookVersion);

// "familiarisation.sign": 1 to 100 familiarisation items.
EntryDraft signFamiliarisation(const std::string &book, const std::vector<std::string> &itemIds,
                               const std::optional<std::string> &voyage, const std::string &day,
                               const nlohmann::ordered_json &signer, const std::string &bookVersion);

// "task.sign": 1 to 100 tasks, with a remark and an override reason that may be empty.
EntryDraft signTasks(const std::string &book, const std::vector<std::string> &taskNos, const std::string &remark,
                     const std::string &overrideReason, const std::optional<std::string> &voyage,
                     const std::string &day, const nlohmann::ordered_json &signer, const std::string &bookVersion);

// "officer.register": an officer who registers on the device under a new uuid. The specimen is
// the Base64 text of the PNG of the drawn signature.
EntryDraft registerOfficer(const std::string &officerUuid, const std::string &name, const std::string &rank,
                           const std::string &department, const std::string &email, const std::string &cocNo,
                           const std::string &cocState, const std::string &phone, const std::string &specimen,
                           const std::string &shipCheck, const std::optional<std::string> &voyage,
                           const std::string &bookVersion);

// "officer.register": an officer with a server account who sets a PIN on this device. The rank
// is "" when the package gives none; the specimen may be empty.
EntryDraft registerAccountOfficer(const std::string &officerUuid, std::int64_t userId, const std::string &name,
                                  const std::string &rank, const std::string &specimen,
                                  const std::optional<std::string> &voyage, const std::string &bookVersion);

// The signer map of a server officer record of a package voyage: {"user", "method"} when its
// "user_id" is a whole number, else {"officer", "method"} when its "officer_uuid" is a
// non-empty text; throws ArgumentError otherwise.
nlohmann::ordered_json signerFor(const nlohmann::ordered_json &officer);

} // namespace kelvora
