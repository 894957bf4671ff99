#pragma once

// The entry drafts of the three record forms: ship particulars, certificates and personal
// details. Each field carries the epoch seconds of its last change; values are texts of at most
// 200 characters. Same manner as drafts.h: fixed order of checks, ArgumentError, fresh payloads.

#include "protocol/entry.h"
#include "documents/ordered_map.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace kelvora {

// "particulars.save": the form of a package ship ("ship:<id>") or of a voyage, exactly one.
EntryDraft saveParticulars(const std::string &book, const OrderedMap<std::string> &fields,
                           const OrderedMap<std::int64_t> &editTimes, const std::optional<std::string> &ship,
                           const std::optional<std::string> &voyage, const std::string &bookVersion);

// "certificates.save": field keys "<row>.<column>", split at the last "."; only a free
// certificate ("free:...") has a "name" column.
EntryDraft saveCertificates(const std::string &book, const OrderedMap<std::string> &fields,
                            const OrderedMap<std::int64_t> &editTimes, const std::string &bookVersion);

// "personal.save": keys of the form's layout, or "to.<n>.<column>" for a training-officer row
// below trainingOfficerRows.
EntryDraft savePersonal(const std::string &book, const OrderedMap<std::string> &fields,
                        const OrderedMap<std::int64_t> &editTimes, const std::set<std::string> &layoutKeys,
                        std::int64_t trainingOfficerRows, const std::string &bookVersion);

} // namespace kelvora
