#pragma once

// What the screens say of an evidence item and of a picked file the record book does not take.

#include "evidence/task_evidence.h"

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

class AppLocalizations;

QString evidenceStateText(const AppLocalizations &l10n, const EvidenceItem &item);

// By the reason code of EvidenceRefused; an unknown code reads as "format".
QString refusedText(const AppLocalizations &l10n, std::string_view code);

// "YYYY-MM-DD": the local day of the taken-at moment, as the entry's own day is; a bare day is
// taken as it is. Empty when the text names no day.
QString evidenceDay(const EvidenceItem &item);

// The day and the state text, the non-empty ones joined by " · ".
QString evidenceDayAndState(const AppLocalizations &l10n, const EvidenceItem &item);

// "1.2 · 2 photos, 1 video": the task key and the counts of photos and videos present.
QString evidenceSummaryText(const AppLocalizations &l10n, const std::string &taskKey,
                            const std::vector<EvidenceItem> &items);

} // namespace kelvora
