#pragma once

// Day texts as the screens write and read them: "YYYY-MM-DD", compared as plain text.

#include <QDate>
#include <QDateTime>
#include <QStringView>

#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

// The year padded to at least four digits, month and day to two: 0987-01-05.
std::string ymd(const QDate &date);
// The local calendar date of the moment.
std::string ymd(const QDateTime &at);

// Only exactly "YYYY-MM-DD" in ASCII digits, nothing before or after, naming a day the calendar
// has: no 30th of February, no month 00 or 13, no day 00. Callers that ignore spaces trim first.
std::optional<QDate> parseDay(QStringView text);
std::optional<QDate> parseDay(std::string_view text);

} // namespace kelvora
