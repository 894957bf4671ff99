#pragma once

// What a voyage card offers and says, as data: the actions for a voyage's state, the days a
// confirmation may be dated on, the local state of the voyage's latest entry on this device,
// and the lines of its officers and of its confirmation request. Pure: the voyages screen and
// the officer registration page read the package and the log and ask as often as they like.

#include "db/rows.h"
#include "documents/package_view.h"
#include "signing/drafts.h"
#include "signing/voyages.h"
#include "store/entry_log.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvora {

class AppLocalizations;

// A voyage that a device proposed ("period:" ids are the server's own) and no officer has
// confirmed yet: it can be confirmed on board, and until then edited.
bool canConfirm(const VoyageInfo &voyage);

struct VoyageActions
{
    bool edit = false;
    bool confirm = false;
    bool signOff = false;

    bool operator==(const VoyageActions &) const = default;
};

VoyageActions voyageActions(const VoyageInfo &voyage);

// The first and last day a confirmation may be dated on: from the later of the stored and the
// corrected sign-on (empty when the voyage has none) to today, cut at the voyage's end (actual
// sign-off, else new-ship end, else planned sign-off) and at its corrected end. First after
// last means no day fits.
std::pair<std::string, std::string> confirmDayRange(const VoyageInfo &voyage, const JsonFields &corrections,
                                                    std::string_view today);

// Of the log's voyage entries about this voyage, the last; none when there is none.
std::optional<StoredEntry> latestLocal(const std::vector<StoredEntry> &entries, std::string_view voyageUuid);

// "waiting" until the server acknowledged the entry; then, while the package does not know
// the voyage yet, the entry's result ("check", "pending", else "sent"); none once it does.
std::optional<std::string> voyageLocalState(const VoyageInfo &voyage, const std::optional<StoredEntry> &latest);

// One line per server officer of the voyage not registered on this device (by officer id or
// user id), then one per officer registered here for the voyage. Empty: nobody is known.
QStringList officerLines(const VoyageInfo &voyage, const std::vector<LocalOfficer> &localOfficers,
                         const AppLocalizations &l10n);

// The lines of a confirmation request: the voyage's details with the corrections laid over.
QStringList confirmLines(const VoyageInfo &voyage, const JsonFields &corrections, const PackageView &view,
                         const AppLocalizations &l10n);

} // namespace kelvora
