#pragma once

// The texts that tell the user why a link did not open, and the manual's address.

#include "app/link_opener.h"

#include <QString>
#include <QStringView>

#include <QCoro/QCoroTask>

class QWidget;

namespace kelvora {

class AppLocalizations;

// What the message bar says for a result; empty for opened.
QString linkMessage(const AppLocalizations &l10n, LinkResult result);

// Opens the address for a screen and tells why it did not open in the message bar of the page
// stack the screen is shown in (nothing when there is none). Never throws.
QCoro::Task<void> openLink(QWidget *context, LinkOpener links, QString address);

// The user manual of the web service in the language: "en", or "et" for any other code.
QString manualUrl(QStringView baseUrl, QStringView languageCode);

} // namespace kelvora
