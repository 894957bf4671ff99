#pragma once

// The texts that every chapter section and record form shares: the status of a row or item,
// the notes about local signatures, the one-line summary of a signature, and the texts that
// the package's layouts carry (a plain text, or a map from language code to text).

#include "signing/chapter_state.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <string>
#include <vector>

namespace kelvora {

class AppLocalizations;

// "signed", "also", "corrected", "draft" and "none" by their labels; "open", the empty text
// and no status as not signed; any other status as it is.
QString statusChipText(const AppLocalizations &l10n, QStringView status);

// The notes shown under a row or form, each meant for the error colour: `lockedText` when a
// local entry could not be applied (`locked`), then one line counting the local signatures
// still waiting behind the counting one. Empty when neither applies.
QStringList stateNotes(const AppLocalizations &l10n, bool locked, const QString &lockedText,
                       const std::vector<LocalSignature> &waiting = {});

// Signer, day, the method's label and the local state's label, the absent and empty ones left
// out, joined by " · ".
QString signLine(const AppLocalizations &l10n, const std::optional<std::string> &day,
                 const std::optional<std::string> &localState, const std::optional<std::string> &signMethod,
                 const std::optional<std::string> &signer = {});

// A plain text as it is; of a map, the text under the language code, else under "en"; any
// other value gives the empty text.
QString layoutText(const nlohmann::ordered_json &value, QStringView lang);

// The chapter's label for the column's key when `labels` holds a map there, else the column's
// own texts.
QString columnLabel(const nlohmann::ordered_json &column, QStringView lang,
                    const nlohmann::ordered_json *labels = nullptr);

} // namespace kelvora
