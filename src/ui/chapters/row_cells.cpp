/*
 * Turns a row and its column layout into display text for the table and for the confirming
 * officer. A column's "fill" decides the source: "app" columns are mostly computed from the row
 * itself, others come from the fields the cadet filled in, which cellText and rowLines both format
 * through filledText. rowSignLine reads the same layout to leave out what a column already shows.
 */
#include "ui/chapters/row_cells.h"

#include "documents/json_read.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/clock_times.h"
#include "ui/chapters/form_texts.h"
#include "ui/elements.h"

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool isDraft(const RowView &row)
{
    return row.status == "draft";
}

// True when at least one of the keys belongs to a column filled by the app; a column of the same
// key with another "fill" does not count.
bool hasAppColumn(const Json &layout, std::initializer_list<std::string_view> keys)
{
    for (const Json *column : json::mapItems(layout, "columns")) {
        if (json::text(*column, "fill") != "app")
            continue;
        const std::string key = json::text(*column, "key");
        for (std::string_view wanted : keys) {
            if (key == wanted)
                return true;
        }
    }
    return false;
}

// A value the cadet filled in: a known ship by its name, a choice by its text, else as text.
QString filledText(const AppLocalizations &l10n, const Json &column, const Json &value, const ShipNames &shipNames)
{
    if (json::text(column, "type") == "ship") {
        if (const std::optional<std::int64_t> ship = shipIdOf(&value)) {
            if (const QString *name = shipNames.find(*ship))
                return *name;
        }
    } else if (const Json *choices = json::asMap(json::member(column, "choices")); choices && value.is_string()) {
        if (const Json *choice = json::member(*choices, value.get_ref<const std::string &>()))
            return layoutText(*choice, l10n.localeName());
    }
    return fromUtf8(json::asText(&value));
}

} // namespace

// An "app" column with a key not handled here shows the stored field as plain text, without
// looking up ship names or choices.
QString cellText(const AppLocalizations &l10n, const Json &column, const RowView &row, const ShipNames &shipNames)
{
    const std::string key = json::text(column, "key");
    if (json::text(column, "fill") == "app") {
        // A draft shows neither signer nor method, even if the row carries them.
        if (key == "signer" || key == "name")
            return isDraft(row) ? QString() : fromUtf8(row.signerName.value_or(std::string()));
        if (key == "signature")
            return isDraft(row) ? QString() : methodLabel(l10n, fromUtf8(row.signMethod.value_or(std::string())));
        if (key == "day")
            return fromUtf8(row.day);
        if (key == "ship") {
            // An unknown ship leaves the cell empty here, whereas a ship column the cadet filled
            // falls back to the stored value.
            const QString *name = row.vesselId ? shipNames.find(*row.vesselId) : nullptr;
            return name ? *name : QString();
        }
        if (key == "duration") {
            // Worked out from "start" and "end" on each call; a stored "duration" is not read. The
            // cell stays empty when no length results.
            const std::optional<int> minutes
                = durationMinutes(json::member(row.fields, "start"), json::member(row.fields, "end"));
            return minutes ? formatMinutes(*minutes) : QString();
        }
        return fromUtf8(json::asText(json::member(row.fields, key)));
    }
    const Json *value = json::member(row.fields, key);
    return value ? filledText(l10n, column, *value, shipNames) : QString();
}

// The signer and the method are held back separately: a layout with only a "signature" column
// still gets the signer in this line, unless the row is a draft.
QString rowSignLine(const AppLocalizations &l10n, const Json &layout, const RowView &row)
{
    const bool signerShown = isDraft(row) || hasAppColumn(layout, { "signer", "name" });
    const bool methodShown = hasAppColumn(layout, { "signature" });
    return signLine(l10n, row.signDay, row.localState, methodShown ? std::nullopt : row.signMethod,
                    signerShown ? std::nullopt : row.signerName);
}

// Any kind of entry other than "bookrow.delete", and a row with no locked entry, gets the text
// about a change.
TextPair rowLockedText(const RowView &row)
{
    if (row.locked && row.locked->entry.kind == "bookrow.delete") {
        return { QStringLiteral("Sinu kustutamist ei saa rakendada – see rida on juba allkirjastatud."),
                 QStringLiteral("Your deletion can't be applied – this row is already signed.") };
    }
    return { QStringLiteral("Sinu muudatust ei saa rakendada – see rida on juba allkirjastatud."),
             QStringLiteral("Your change can't be applied – this row is already signed.") };
}

// Both conditions must hold: a signed row is refused whatever its ref, and so is a draft whose ref
// starts with "local:".
bool canOpenRow(const RowView &row)
{
    return isDraft(row) && !row.ref.starts_with("local:");
}

// Columns filled by the app are skipped, so the officer reads only what the cadet entered. A value
// whose plain text is empty is dropped before any lookup, so no label stands alone.
QStringList rowLines(const AppLocalizations &l10n, const Json &layout, const Json *labels, const ShipNames &shipNames,
                     const RowView &row)
{
    QStringList lines;
    for (const Json *column : json::mapItems(layout, "columns")) {
        const std::string *key = json::textOf(json::member(*column, "key"));
        if (!key || json::text(*column, "fill") != "cadet")
            continue;
        const Json *value = json::member(row.fields, *key);
        if (!value || json::asText(value).empty())
            continue;
        const QString text = filledText(l10n, *column, *value, shipNames);
        lines << columnLabel(*column, l10n.localeName(), labels) + QStringLiteral(": ") + text;
    }
    return lines;
}

} // namespace kelvora
