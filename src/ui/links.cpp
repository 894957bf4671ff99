/*
 * Opens an address on behalf of a screen, puts the outcome into words, and builds the manual's
 * address. openLink finds the message bar, waits for the opener and passes the result through
 * linkMessage, where an empty string means there is nothing to show.
 */
#include "ui/links.h"

#include "l10n/app_localizations.h"
#include "ui/page_stack.h"

#include <QPointer>

namespace kelvora {

QString linkMessage(const AppLocalizations &l10n, LinkResult result)
{
    switch (result) {
    case LinkResult::opened:
        return {};
    case LinkResult::offline:
        return TextPair { QStringLiteral("Internetiühendus puudub. Link avaneb, kui oled võrgus."),
                          QStringLiteral("No internet connection. The link opens when you are online.") }
            .in(l10n);
    case LinkResult::invalid:
        return TextPair { QStringLiteral("Seda linki ei saa avada."), QStringLiteral("This link cannot be opened.") }
            .in(l10n);
    case LinkResult::failed:
        return TextPair { QStringLiteral("Linki ei õnnestunud avada."),
                          QStringLiteral("The link could not be opened.") }
            .in(l10n);
    }
    return {};
}

// The opener and the address are taken by value, so the coroutine owns them while it is suspended.
QCoro::Task<void> openLink(QWidget *context, LinkOpener links, QString address)
{
    try {
        const AppLocalizations &l10n = AppLocalizations::of(context);
        const PageStack *stack = PageStack::of(context);
        // Fetched before the wait, since the screen may close meanwhile; the guarded pointer turns
        // null if the bar goes.
        const QPointer<MessageBar> messages = stack ? stack->messages() : nullptr;
        const LinkResult result = co_await links.open(std::move(address));
        const QString message = linkMessage(l10n, result);
        if (messages && !message.isEmpty())
            messages->showMessage(message);
    } catch (...) {
        // Every outcome of open is a result; nothing else here can fail in a way to report.
    }
}

QString manualUrl(QStringView baseUrl, QStringView languageCode)
{
    QStringView base = baseUrl;
    // A base of "host//" with the code "fi" gives "host/manual/app?lang=et".
    while (base.endsWith(u'/'))
        base.chop(1);
    return base.toString() + QStringLiteral("/manual/app?lang=")
        + (languageCode == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("et"));
}

} // namespace kelvora
