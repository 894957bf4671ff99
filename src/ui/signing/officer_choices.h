#pragma once

// The officer list of the signing flow as data: who is offered for a voyage, and what each
// officer's tile says and does. The view only lays it out.

#include "db/rows.h"
#include "signing/book_state.h"
#include "signing/voyages.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

class AppLocalizations;

// Lock ends of locked officers by officer key.
using OfficerLocks = std::map<std::string, QDateTime, std::less<>>;

struct OfficerList
{
    // The voyage's server officers, then those registered here for it; a server officer who
    // registered here (by officer id or by user id) is listed once, as the device's.
    std::vector<OfficerChoice> choices = {};
    // The package names no officer for the voyage: the list says to register on the device.
    bool noServerOfficers = false;
};

OfficerList officerList(const VoyageInfo &voyage, const std::vector<LocalOfficer> &localOfficers);

// The keys whose lock-out to ask for, in list order: only an officer with a PIN verifier can
// be locked.
std::vector<std::string> lockKeys(const std::vector<OfficerChoice> &choices);

const OfficerChoice *findChoice(const std::vector<OfficerChoice> &choices, std::string_view key);

// What a tap on a tile does.
enum class TileTap
{
    pin,
    setPin,
    none,
};

struct OfficerTile
{
    // "officer-" and the choice's key.
    QString controlKey = {};
    QString name = {};
    // Under the name, in order; none leaves the tile with one line.
    QStringList lines = {};
    bool enabled = false;
    TileTap tap = TileTap::none;

    bool operator==(const OfficerTile &) const = default;
};

// "Locked until 07:05": on the tile of a locked officer and under the PIN field.
QString lockedUntilLine(const AppLocalizations &l10n, const QDateTime &lockEnd);

// An officer with a verifier signs unless locked; one with an account but no verifier sets a
// PIN on this device unless locked; any other cannot be tapped.
OfficerTile tileState(const OfficerChoice &choice, const std::optional<QDateTime> &lockEnd,
                      const AppLocalizations &l10n);

} // namespace kelvora
