#pragma once

// The fields of the three record forms (personal details, certificates, ship particulars) as
// the server's layouts describe them, and the check of one field's value. Pure functions of
// the layout: a member that should be a list and is not counts as an empty list.

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvora {

class AppLocalizations;

// A heading between fields; shown on the edit page, never on the card.
struct FieldHeading
{
    QString text;

    bool operator==(const FieldHeading &) const = default;
};

struct FieldSpec
{
    std::string key;
    QString label;
    // "text", "number" or "date"; any other type is checked as "text".
    std::string type = "text";

    bool operator==(const FieldSpec &) const = default;
};

using LayoutItem = std::variant<FieldHeading, FieldSpec>;

// The groups of the layout with their headings, else its plain "fields".
std::vector<LayoutItem> layoutItems(const nlohmann::ordered_json &layout, QStringView lang);

// A free certificate's "name" first, then the layout's "columns".
std::vector<FieldSpec> certificateItems(const AppLocalizations &l10n, const nlohmann::ordered_json &layout, bool free,
                                        QStringView lang);

// The layout's own fields, then a heading and the fields "to.<n>.<column>" per training-officer
// row (numbered from 0 in the keys and from 1 in the headings).
std::vector<LayoutItem> personalItems(const AppLocalizations &l10n, const nlohmann::ordered_json &layout,
                                      std::int64_t trainingOfficerRows, QStringView lang);

// The FieldSpecs of the items, in order.
std::vector<FieldSpec> fieldsOf(const std::vector<LayoutItem> &items);

// The error of a value (trimmed first), or none: at most 200 characters; the empty text always
// passes; a "date" is a real day written YYYY-MM-DD; a "number" is digits only.
std::optional<QString> fieldError(const AppLocalizations &l10n, const FieldSpec &field, const QString &text);

} // namespace kelvora
