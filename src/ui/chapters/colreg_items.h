#pragma once

// The COLREG checklist of a record book as its layout gives it: groups of items, each item
// named by a text key. An item key is taken once: a key repeated later in the layout is left
// out, so that one signature never names an item twice.

#include "documents/json_read.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

class AppLocalizations;
struct TextPair;

struct ColregGroup
{
    const nlohmann::ordered_json *group;
    // The group's items with a text key not taken by an earlier item, in order.
    json::MapList items;
};

// The map groups of the layout, in order; they point into the layout, which must outlive them.
std::vector<ColregGroup> colregGroups(const nlohmann::ordered_json &layout);
std::vector<ColregGroup> colregGroups(const nlohmann::ordered_json &&layout) = delete;

std::vector<std::string> colregItemKeys(const nlohmann::ordered_json &layout);

// The group's name in the language (else "en"), its title and its subtitle, the empty ones
// left out, joined by " – ".
QString colregGroupHeading(const nlohmann::ordered_json &group, QStringView lang);

// The rule text of the layout and the item's label, the empty ones left out, joined by a blank.
QString colregItemTitle(const nlohmann::ordered_json &layout, const nlohmann::ordered_json &item, QStringView lang);
// The same, with the item's key where it has no label: how a signature names the item.
QString colregItemLabel(const nlohmann::ordered_json &layout, const nlohmann::ordered_json &item, QStringView lang);

struct ColregSigning
{
    // The ticked keys the layout has, in layout order.
    std::vector<std::string> keys;
    QStringList lines;
    QStringList warnings;
};

// What a signature of the ticked items names and warns about; `signedBefore` tells an item
// that is signed already or has signatures waiting.
ColregSigning colregSigning(const AppLocalizations &l10n, const nlohmann::ordered_json &layout,
                            const std::set<std::string, std::less<>> &ticked,
                            const std::function<bool(std::string_view)> &signedBefore);

// "Sign the ticked items (n) (officer)".
TextPair colregSignLabel(std::size_t ticked);

} // namespace kelvora
