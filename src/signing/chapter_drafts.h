#pragma once

// The entry drafts of the record chapters: the cadet's rows, the officers' confirmations,
// reviews, COLREG items and steering-certificate hours, sea service, assessments, feedback and
// monthly confirmations. They follow the builders of drafts.h: a fixed order of checks, the
// first broken rule throws ArgumentError, fresh payloads. Signed drafts check their voyage,
// day and signer after their own rules. Free-text maxima count code points; references, keys
// and voyages count UTF-16 code units.

#include "protocol/entry.h"
#include "signing/drafts.h"
#include "store/entry_log.h"
#include "documents/ordered_map.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// "bookrow.save": a cadet row ("publication", "cargo" or "steering"). Its fields hold its
// "day"; the voyage is a device voyage or none.
EntryDraft saveBookRow(const std::string &book, const std::string &kind, const std::string &row,
                       const JsonFields &fields, const std::optional<std::string> &voyage, const std::string &day,
                       const std::string &bookVersion);

// "bookrow.delete"
EntryDraft deleteBookRow(const std::string &book, const std::string &row, const std::optional<std::string> &voyage,
                         const std::string &day, const std::string &bookVersion);

// "bookrow.confirm": an officer confirms one row.
EntryDraft confirmBookRow(const std::string &book, const std::string &row, const std::string &voyage,
                          const std::string &day, const nlohmann::ordered_json &signer, const std::string &bookVersion);

// "bookrow.review": an officer's comment on the chapter, at most 1000 characters.
EntryDraft review(const std::string &comment, const std::string &voyage, const std::string &day,
                  const nlohmann::ordered_json &signer, const std::string &bookVersion);

// "bookrow.colreg": an officer signs COLREG items, each once.
EntryDraft colreg(const std::vector<std::string> &items, const std::string &voyage, const std::string &day,
                  const nlohmann::ordered_json &signer, const std::string &bookVersion);

// "bookrow.cert": an officer signs the steering-certificate hours "compass_day",
// "compass_night", "sight" and "port", each 0 to 999.
EntryDraft cert(const OrderedMap<std::int64_t> &hours, const std::string &voyage, const std::string &day,
                const nlohmann::ordered_json &signer, const std::string &bookVersion);

// "service.save": the cadet's sea-service figures of a voyage.
EntryDraft saveService(const JsonFields &fields, const std::string &voyage, const std::string &day,
                       const std::string &bookVersion);

// "service.confirm": an officer signs the same figures.
EntryDraft confirmService(const JsonFields &fields, const std::string &voyage, const std::string &day,
                          const nlohmann::ordered_json &signer, const std::string &bookVersion);

// "assessment.kelvora": the cadet's self-assessment, grades 1 to 5 by criterion. Only a signed
// one needs every criterion graded (when the criteria are known).
EntryDraft kelvoraAssessment(const OrderedMap<std::int64_t> &grades, const std::string &notes,
                             const std::string &studyGroup, bool sign,
                             const std::optional<std::vector<std::string>> &criteria, const std::string &voyage,
                             const std::string &day, const std::string &bookVersion);

// "assessment.sign": the officer's assessment, every criterion graded 1 to 5.
EntryDraft signAssessment(const OrderedMap<std::int64_t> &grades, const std::string &notes,
                          const std::vector<std::string> &criteria, const std::string &voyage, const std::string &day,
                          const nlohmann::ordered_json &signer, const std::string &bookVersion);

// "feedback.sign": an officer's feedback on "assignment:<id>", every criterion graded
// "exceeds", "meets" or "below" (a below needs a comment). Base is the version of the server's
// feedback by this rater that the signature replaces, 0 when none.
EntryDraft signFeedback(const std::string &assignment, const OrderedMap<std::string> &grades,
                        const OrderedMap<std::string> &comments, const std::string &other, const std::string &reason,
                        std::int64_t base, const std::vector<std::string> &criteria, const std::string &voyage,
                        const std::string &day, const nlohmann::ordered_json &signer, const std::string &bookVersion);

// "monthly.confirm": an officer confirms one "YYYY-MM" month of "deck" or "engine". Base is the
// version of the server's confirmation that this one replaces, 0 when none.
EntryDraft confirmMonth(const std::string &month, const std::string &department, const std::string &note,
                        const std::string &reason, std::int64_t base, const std::string &voyage, const std::string &day,
                        const nlohmann::ordered_json &signer, const std::string &bookVersion);

// What the row rules need of a voyage: its uuid, sign-on ("" when none) and last day (the
// actual sign-off, else the new-ship end, else the planned sign-off; none while open).
struct VoyageDays
{
    std::string uuid;
    std::string signOn;
    std::optional<std::string> lastDay;

    bool operator==(const VoyageDays &) const = default;
};

// The device voyage that holds the day: of those whose sign-on is not after it and whose last
// day is none or not before it, the latest sign-on; on a tie the first in the list.
std::optional<std::string> rowVoyage(std::string_view day, const std::vector<VoyageDays> &voyages);

// The voyage under which the row was last saved or deleted while the server has not dealt
// with that entry (not acknowledged, or "pending"); else rowVoyage of the day when there is
// one; else none.
std::optional<std::string> rowEntryVoyage(std::string_view day, const std::vector<StoredEntry> &entries,
                                          std::string_view row, const std::vector<VoyageDays> &voyages);

// A row reference made on a device: 1 to 100 characters that do not begin "row:".
bool isDeviceRow(std::string_view row);

namespace chapter_drafts {

// "deck" for the book keys "deck", "vos_deck_rating" and "vos_deck_officer", else "engine".
std::string departmentOf(std::string_view book);

} // namespace chapter_drafts

} // namespace kelvora
