#pragma once

// The label of the local state of an entry made on this device ("waiting", "check",
// "pending", "sent"), as the record-book screens show it beside a row or a form.

#include <QString>
#include <QStringView>

namespace kelvora {

class AppLocalizations;

// Any state but "waiting", "check" and "pending" reads as sent.
QString localLabel(const AppLocalizations &l10n, QStringView state);

} // namespace kelvora
