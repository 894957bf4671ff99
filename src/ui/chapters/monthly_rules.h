#pragma once

// What the monthly confirmations compute from a snapshot: the voyage and month offered, the
// texts of the list and of the request, and the first day a month can be signed on.

#include "signing/voyages.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <string>
#include <vector>

namespace kelvora {

// "deck" and "engine" by their names; any other key as it is.
QString departmentName(const std::string &department, QStringView lang);

// Ship name (else "—"), " · ", sign-on, " – " and the actual sign-off, else the new-ship end,
// else the planned sign-off, else "…".
QString monthlyVoyageText(const VoyageInfo &voyage);

// One recorded confirmation: "month · department" and "signer · version n", empty parts left out.
struct MonthlyRowText
{
    QString title;
    QString subtitle;
};
MonthlyRowText monthlyRowText(const nlohmann::ordered_json &row, QStringView lang);

// The chosen voyage when it is begun, else the latest sign-on (the last); none without voyages.
std::optional<VoyageInfo> monthlyVoyage(const std::vector<VoyageInfo> &begun, const std::optional<std::string> &chosen);
// The chosen month when offered, else the newest (the first); none without months.
std::optional<std::string> monthlyMonth(const std::vector<std::string> &months, const std::optional<std::string> &chosen);

// The first day of the month, or the sign-on when that is later.
std::string monthlyFirstDay(const std::string &month, const std::string &signOn);

// "Month: …", "Department: …", "Note: …" when there is one, "Reason for the correction: …" for a
// correction.
QStringList monthlyLines(const std::string &month, const QString &department, const QString &note,
                         const std::optional<QString> &reason, QStringView lang);

} // namespace kelvora
