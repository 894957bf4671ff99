/*
 * Checks clock times and turns a pair of them into a duration. The text overload of
 * durationMinutes() validates both ends before minutesOf() reads them, and the JSON overload ends
 * in the text one.
 */
#include "ui/chapters/clock_times.h"

#include "documents/json_read.h"

namespace kelvora {

namespace {

constexpr int kMinutesPerDay = 24 * 60;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads fixed positions without checking, so the text must have passed isClockTime().
int minutesOf(std::string_view time)
{
    return ((time[0] - '0') * 10 + (time[1] - '0')) * 60 + (time[3] - '0') * 10 + (time[4] - '0');
}

} // namespace

bool isClockTime(std::string_view text)
{
    if (text.size() != 5 || text[2] != ':')
        return false;
    if (!isDigit(text[0]) || !isDigit(text[1]) || !isDigit(text[3]) || !isDigit(text[4]))
        return false;
    const int hour = (text[0] - '0') * 10 + (text[1] - '0');
    // The last digit may be anything from 0 to 9, so the tens digit alone keeps minutes below 60.
    return hour <= 23 && text[3] <= '5';
}

std::optional<int> durationMinutes(std::string_view start, std::string_view end)
{
    if (!isClockTime(start) || !isClockTime(end))
        return std::nullopt;
    // 23:30 to 01:15 is 75 - 1410 = -1335. The remainder keeps the minus sign in C++, so a day is
    // added, giving 105; the outer remainder brings positive differences back below 1440.
    const int difference = ((minutesOf(end) - minutesOf(start)) % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
    if (difference == 0)
        return std::nullopt;
    return difference;
}

std::optional<int> durationMinutes(const nlohmann::ordered_json *start, const nlohmann::ordered_json *end)
{
    const std::string *startText = json::textOf(start);
    const std::string *endText = json::textOf(end);
    if (!startText || !endText)
        return std::nullopt;
    return durationMinutes(*startText, *endText);
}

QString formatMinutes(int minutes)
{
    const int hours = minutes / 60;
    const int rest = minutes % 60;
    if (hours == 0)
        return QStringLiteral("%1 min").arg(rest);
    if (rest == 0)
        return QStringLiteral("%1 h").arg(hours);
    return QStringLiteral("%1 h %2 min").arg(hours).arg(rest);
}

} // namespace kelvora
