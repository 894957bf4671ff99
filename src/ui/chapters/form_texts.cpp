/*
 * Builds the short texts shown beside rows and forms, in the language of the localizations or the
 * language code passed in. Fixed wording is held as Estonian and English pairs and picked at each
 * call, so a language change needs only a new call. Wording that comes with a layout is read from
 * its JSON instead. The functions keep no state between calls apart from a constant label table.
 */
#include "ui/chapters/form_texts.h"

#include "documents/json_read.h"
#include "l10n/app_localizations.h"
#include "ui/chapters/local_label.h"
#include "ui/elements.h"

namespace kelvora {

namespace {

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// One signature has its own wording because the noun, and in Estonian the rest of the sentence,
// changes with the number. A count of 3 gives "3 signatures on this device still to be sent – will
// be kept as also signed". The caller leaves out a count of zero.
QString waitingNote(const AppLocalizations &l10n, std::size_t count)
{
    const QString n = QString::number(count);
    if (l10n.isEstonian()) {
        return QStringLiteral("Selles seadmes on veel saatmata ")
            + (count == 1 ? QStringLiteral("1 allkiri – see säilib kui „ka allkirjastatud“")
                          : n + QStringLiteral(" allkirja – need säilivad kui „ka allkirjastatud“"));
    }
    return (count == 1 ? QStringLiteral("1 signature") : n + QStringLiteral(" signatures"))
        + QStringLiteral(" on this device still to be sent – will be kept as also signed");
}

} // namespace

QString statusChipText(const AppLocalizations &l10n, QStringView status)
{
    static const struct
    {
        QLatin1String status;
        TextPair label;
    } labels[] = {
        { QLatin1String("signed"), { QStringLiteral("allkirjastatud"), QStringLiteral("signed") } },
        { QLatin1String("also"), { QStringLiteral("ka allkirjastatud"), QStringLiteral("also signed") } },
        { QLatin1String("corrected"), { QStringLiteral("parandatud"), QStringLiteral("corrected") } },
        { QLatin1String("draft"), { QStringLiteral("mustand"), QStringLiteral("draft") } },
        { QLatin1String("none"), { QStringLiteral("täitmata"), QStringLiteral("not filled in") } },
    };
    for (const auto &entry : labels) {
        if (status == entry.status)
            return entry.label.in(l10n);
    }
    if (status.isEmpty() || status == QLatin1String("open"))
        return TextPair { QStringLiteral("allkirjastamata"), QStringLiteral("not signed") }.in(l10n);
    return status.toString();
}

QStringList stateNotes(const AppLocalizations &l10n, bool locked, const QString &lockedText,
                       const std::vector<LocalSignature> &waiting)
{
    QStringList notes;
    if (locked)
        notes << lockedText;
    if (!waiting.empty())
        notes << waitingNote(l10n, waiting.size());
    return notes;
}

QString signLine(const AppLocalizations &l10n, const std::optional<std::string> &day,
                 const std::optional<std::string> &localState, const std::optional<std::string> &signMethod,
                 const std::optional<std::string> &signer)
{
    QStringList parts;
    // Dropping empty parts here keeps the separator from appearing twice in a row or at either
    // end.
    const auto add = [&parts](const QString &part) {
        if (!part.isEmpty())
            parts << part;
    };
    if (signer)
        add(fromUtf8(*signer));
    if (day)
        add(fromUtf8(*day));
    if (signMethod)
        add(methodLabel(l10n, fromUtf8(*signMethod)));
    // The empty state has to be stopped before localLabel, which would label it as sent.
    if (localState && !localState->empty())
        add(localLabel(l10n, fromUtf8(*localState)));
    return parts.join(QStringLiteral(" · "));
}

QString layoutText(const nlohmann::ordered_json &value, QStringView lang)
{
    return fromUtf8(json::languageText(value, lang.toString().toStdString()));
}

// Only a map under the column's key overrides the column; a plain text there is passed over, as is
// a column without a textual key. The column object itself is then read as the map of languages.
QString columnLabel(const nlohmann::ordered_json &column, QStringView lang, const nlohmann::ordered_json *labels)
{
    const std::string *key = json::textOf(json::member(column, "key"));
    if (labels && key) {
        if (const nlohmann::ordered_json *own = json::asMap(json::member(*labels, *key)))
            return layoutText(*own, lang);
    }
    return layoutText(column, lang);
}

} // namespace kelvora
