#pragma once

// Texts that the feedback and the assessments chapters both show.

#include "l10n/app_localizations.h"

namespace kelvora::ratings_texts {

inline const TextPair alreadySigned { QStringLiteral("Juba allkirjastatud – jääb alles kui „ka allkirjastatud“"),
                                      QStringLiteral("Already signed – will be kept as also signed") };
inline const TextPair gradeEvery { QStringLiteral("Hinda iga kriteeriumi."), QStringLiteral("Grade every criterion.") };

} // namespace kelvora::ratings_texts
