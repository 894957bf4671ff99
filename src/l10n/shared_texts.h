#pragma once

// Texts that several screens show.

#include "l10n/app_localizations.h"

namespace kelvora::texts {

// The button that goes one step back.
inline const TextPair back { QStringLiteral("Tagasi"), QStringLiteral("Back") };

// A save that failed, whatever the cause; what was typed stays.
inline const TextPair notSaved { QStringLiteral("Ei salvestatud – proovi uuesti"),
                                 QStringLiteral("Not saved – try again") };

// In place of a part of a screen whose record-book data cannot be read; the rest still works.
inline const TextPair partUnreadable { QStringLiteral("Seda praktikapäeviku osa ei saa näidata."),
                                       QStringLiteral("This part of the record book cannot be shown.") };

// The PIN check itself failed (the database or the hashing), not the PIN.
inline const TextPair pinNotChecked { QStringLiteral("PIN-i ei saanud kontrollida. Proovi uuesti."),
                                      QStringLiteral("The PIN could not be checked. Try again.") };

} // namespace kelvora::texts
