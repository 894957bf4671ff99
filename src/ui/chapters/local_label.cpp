/*
 * Looks up the label for a local entry's state in a small constant table and picks the language at
 * each call.
 */
#include "ui/chapters/local_label.h"

#include "l10n/app_localizations.h"

namespace kelvora {

QString localLabel(const AppLocalizations &l10n, QStringView state)
{
    static const struct
    {
        QLatin1String state;
        TextPair label;
    } labels[] = {
        { QLatin1String("waiting"),
          { QStringLiteral("selles seadmes – ootab saatmist"), QStringLiteral("on this device – waiting") } },
        { QLatin1String("check"),
          { QStringLiteral("selles seadmes – kontrollimisel"), QStringLiteral("on this device – check") } },
        { QLatin1String("pending"),
          { QStringLiteral("selles seadmes – ootel"), QStringLiteral("on this device – pending") } },
    };
    for (const auto &entry : labels) {
        if (state == entry.state)
            return entry.label.in(l10n);
    }
    // The fallback takes in the empty text as well as unknown states, so a caller that means "no
    // local entry" has to check for that before calling, as signLine does.
    return TextPair { QStringLiteral("selles seadmes – saadetud"), QStringLiteral("on this device – sent") }.in(l10n);
}

} // namespace kelvora
