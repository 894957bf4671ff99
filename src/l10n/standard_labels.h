#pragma once

// The labels of the standard buttons. Qt ships no Estonian texts for its own, so they are ours.

#include "l10n/app_localizations.h"

namespace kelvora::texts {

inline const TextPair ok { QStringLiteral("OK"), QStringLiteral("OK") };
inline const TextPair cancel { QStringLiteral("Loobu"), QStringLiteral("Cancel") };

} // namespace kelvora::texts
