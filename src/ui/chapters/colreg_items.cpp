/*
 * Reads the COLREG checklist out of a layout and words what a signature of it names.
 * colregGroups() alone decides which items count; the key list and colregSigning() both walk its
 * result, so they agree on items and order. Headings, titles and labels are looked up by language
 * with fallbacks, and joined() drops the parts that stay empty.
 */
#include "ui/chapters/colreg_items.h"

#include "l10n/app_localizations.h"
#include "ui/chapters/form_texts.h"

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Under name + "_" + lang, else name + "_en", else (when `plain`) under the name itself; a
// value found there shows as text whatever its kind.
QString localised(const Json &map, std::string_view name, QStringView lang, bool plain)
{
    const std::string base(name);
    std::vector<std::string> keys = { base + "_" + lang.toString().toStdString(), base + "_en" };
    if (plain)
        keys.push_back(base);
    for (const std::string &key : keys) {
        const std::string text = json::asText(json::member(map, key));
        // An empty text does not end the search: with "title_et" empty, "title_en" is tried next.
        if (!text.empty())
            return fromUtf8(text);
    }
    return {};
}

QString joined(const QStringList &parts, const QString &separator)
{
    // Empty parts go before the join, so no separator is left dangling: "A", "" and "B" give "A –
    // B".
    QStringList shown;
    for (const QString &part : parts) {
        if (!part.isEmpty())
            shown << part;
    }
    return shown.join(separator);
}

QString ruleText(const Json &layout, QStringView lang)
{
    const Json *rule = json::member(json::mapOr(json::member(layout, "columns")), "rule");
    // Without a rule the text is empty, and joined() then leaves no leading blank.
    return rule ? layoutText(*rule, lang) : QString();
}

} // namespace

std::vector<ColregGroup> colregGroups(const Json &layout)
{
    std::vector<ColregGroup> groups;
    // One set for all groups, so a key used in one group is also taken for the later ones: A, B
    // and then B, C give A, B and C.
    std::set<std::string, std::less<>> taken;
    for (const Json *group : json::mapItems(layout, "groups")) {
        ColregGroup shown { group, {} };
        for (const Json *item : json::mapItems(*group, "items")) {
            const std::string *key = json::textOf(json::member(*item, "key"));
            if (key && taken.insert(*key).second)
                shown.items.push_back(item);
        }
        // A group is kept even when none of its items were, so its heading can still be shown.
        groups.push_back(std::move(shown));
    }
    return groups;
}

std::vector<std::string> colregItemKeys(const Json &layout)
{
    std::vector<std::string> keys;
    for (const ColregGroup &group : colregGroups(layout)) {
        for (const Json *item : group.items)
            keys.push_back(item->at("key").get<std::string>());
    }
    return keys;
}

QString colregGroupHeading(const Json &group, QStringView lang)
{
    return joined({ layoutText(group, lang), localised(group, "title", lang, true), localised(group, "sub", lang, true) },
                  QStringLiteral(" – "));
}

QString colregItemTitle(const Json &layout, const Json &item, QStringView lang)
{
    // An item without a label gives the rule text alone here; colregItemLabel() falls back to the
    // key.
    return joined({ ruleText(layout, lang), localised(item, "label", lang, false) }, QStringLiteral(" "));
}

QString colregItemLabel(const Json &layout, const Json &item, QStringView lang)
{
    // With plain false, an unsuffixed "label" is not looked at; the key comes next after
    // "label_en".
    QString label = localised(item, "label", lang, false);
    if (label.isEmpty())
        label = fromUtf8(json::text(item, "key"));
    return joined({ ruleText(layout, lang), label }, QStringLiteral(" "));
}

ColregSigning colregSigning(const AppLocalizations &l10n, const Json &layout,
                            const std::set<std::string, std::less<>> &ticked,
                            const std::function<bool(std::string_view)> &signedBefore)
{
    // Both texts start with a blank because they are appended straight to the item's label.
    const TextPair alreadySigned { QStringLiteral(" on juba allkirjastatud – jääb alles kui „ka allkirjastatud“"),
                                   QStringLiteral(" already signed – will be kept as also signed") };
    ColregSigning signing;
    for (const ColregGroup &group : colregGroups(layout)) {
        for (const Json *item : group.items) {
            const std::string &key = item->at("key").get_ref<const std::string &>();
            // Walking the layout instead of the ticked set gives layout order and drops ticked
            // keys the layout does not have.
            if (!ticked.contains(key))
                continue;
            const QString label = colregItemLabel(layout, *item, l10n.localeName());
            // keys and lines grow together, so the same index means the same item in both.
            signing.keys.push_back(key);
            signing.lines << label;
            // A warning does not take the item out: its key and line are already in. An empty
            // signedBefore means no warnings.
            if (signedBefore && signedBefore(key))
                signing.warnings << label + alreadySigned.in(l10n);
        }
    }
    return signing;
}

TextPair colregSignLabel(std::size_t ticked)
{
    const QString n = QString::number(ticked);
    return { QStringLiteral("Allkirjasta märgitud punktid (%1) (ohvitser)").arg(n),
             QStringLiteral("Sign the ticked items (%1) (officer)").arg(n) };
}

} // namespace kelvora
