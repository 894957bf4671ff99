#pragma once

// Texts that several screens show.

#include "l10n/app_localizations.h"

namespace kelvora::texts {

// A save that failed, whatever the cause; what was typed stays.
inline const TextPair notSaved { QStringLiteral("Ei salvestatud – proovi uuesti"),
                                 QStringLiteral("Not saved – try again") };

} // namespace kelvora::texts
