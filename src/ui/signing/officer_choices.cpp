/*
 * Turns a voyage's officers and the device's own into the data the officer step shows. lockKeys
 * picks the keys worth a lock-out query, and the lock ends found for them come back one at a time
 * through tileState, which derives both the wording and the tap action of a tile. findChoice leads
 * from a key back to its officer.
 */
#include "ui/signing/officer_choices.h"

#include "l10n/app_localizations.h"
#include "ui/elements.h"

#include <algorithm>

namespace kelvora {

namespace {

const TextPair registeredHere { QStringLiteral("registreeritud selles seadmes"),
                                QStringLiteral("registered on this device") };
const TextPair setPinHere { QStringLiteral("Sea PIN selles telefonis"), QStringLiteral("Set a PIN on this phone") };
const TextPair cannotSign { QStringLiteral("ei saa selles seadmes allkirjastada – registreeri end"),
                            QStringLiteral("cannot sign on this device – register instead") };
const TextPair lockedUntil { QStringLiteral("Lukus kuni "), QStringLiteral("Locked until ") };

} // namespace

QString lockedUntilLine(const AppLocalizations &l10n, const QDateTime &lockEnd)
{
    return lockedUntil.in(l10n) + clockTime(lockEnd);
}

OfficerList officerList(const VoyageInfo &voyage, const std::vector<LocalOfficer> &localOfficers)
{
    return { .choices = officerChoices(voyage, localOfficers), .noServerOfficers = voyage.officers.empty() };
}

std::vector<std::string> lockKeys(const std::vector<OfficerChoice> &choices)
{
    std::vector<std::string> keys;
    for (const OfficerChoice &choice : choices) {
        if (choice.pinVerifier)
            keys.push_back(choice.key);
    }
    return keys;
}

// The pointer refers into the vector passed in, so it lasts only until that vector changes or goes
// away. An unknown key gives null; with duplicate keys the first entry wins.
const OfficerChoice *findChoice(const std::vector<OfficerChoice> &choices, std::string_view key)
{
    const auto found = std::find_if(choices.begin(), choices.end(),
                                    [key](const OfficerChoice &choice) { return choice.key == key; });
    return found == choices.end() ? nullptr : &*found;
}

OfficerTile tileState(const OfficerChoice &choice, const std::optional<QDateTime> &lockEnd,
                      const AppLocalizations &l10n)
{
    // At most one of the two can be true, since they need opposite answers about the verifier, and
    // a lock end rules out both. An officer with a user id but no verifier gets setPin; add a lock
    // end and the same tile is disabled with the tap none.
    const bool canSign = choice.pinVerifier && !lockEnd;
    const bool canSetPin = !choice.pinVerifier && choice.userId && !lockEnd;

    OfficerTile tile { .controlKey = QStringLiteral("officer-") + QString::fromStdString(choice.key),
                       .name = QString::fromStdString(choice.name) };
    if (choice.rank && !choice.rank->empty())
        tile.lines << QString::fromStdString(*choice.rank);
    if (choice.local)
        tile.lines << registeredHere.in(l10n);
    if (!choice.pinVerifier)
        tile.lines << (choice.userId ? setPinHere : cannotSign).in(l10n);
    // Added after the other lines, not in their place: a locked officer registered here shows the
    // rank, if there is one, then the registration, then the lock.
    if (lockEnd)
        tile.lines << lockedUntilLine(l10n, *lockEnd);
    tile.enabled = canSign || canSetPin;
    tile.tap = canSign ? TileTap::pin : canSetPin ? TileTap::setPin : TileTap::none;
    return tile;
}

} // namespace kelvora
