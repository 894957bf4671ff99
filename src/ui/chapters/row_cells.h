#pragma once

// What the rows table and the officer's confirmation show of a row: the value of each column,
// the signature line, the note over a signed row, and the lines that describe a row to the
// officer who confirms it.

#include "signing/chapter_state.h"
#include "ui/chapters/voyage_days.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

namespace kelvora {

class AppLocalizations;
struct TextPair;

// The value a column of the layout shows for the row; the empty text when there is none.
QString cellText(const AppLocalizations &l10n, const nlohmann::ordered_json &column, const RowView &row,
                 const ShipNames &shipNames);

// The signer (unless the row is a draft or an "app" column shows the signer), the sign day,
// the method (unless an "app" column shows the signature) and the local state.
QString rowSignLine(const AppLocalizations &l10n, const nlohmann::ordered_json &layout, const RowView &row);

// The note beside a row whose local change or deletion cannot apply because it is signed.
TextPair rowLockedText(const RowView &row);

// Only a draft that this device or the server keeps as the cadet's can be edited.
bool canOpenRow(const RowView &row);

// "Label: value" for each cadet column the row fills, in layout order.
QStringList rowLines(const AppLocalizations &l10n, const nlohmann::ordered_json &layout,
                     const nlohmann::ordered_json *labels, const ShipNames &shipNames, const RowView &row);

} // namespace kelvora
