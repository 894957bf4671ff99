/*
 * Turns two written dates into day numbers, counts the days from first to last and splits the
 * count into months of 30 days. A date that cannot be read ends the count with no value, so no
 * partial result appears.
 */
#include "signing/sea_service.h"

#include <chrono>

namespace kelvora {

namespace {

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isAsciiSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Does no bounds check: the caller must know that the text reaches at + count. On failure, value
// may hold the digits read so far.
bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int &value)
{
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Days since the epoch of a real calendar date written "YYYY-MM-DD"; none for anything else,
// so that "2024-02-30" or "2024-2-3" counts nothing rather than something wrong.
std::optional<std::int64_t> dayNumber(std::string_view text)
{
    text = trimmed(text);
    int year = 0;
    int month = 0;
    int day = 0;
    // The length is tested first, which makes the fixed positions after it valid to read.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digitsAt(text, 0, 4, year)
        || !digitsAt(text, 5, 2, month) || !digitsAt(text, 8, 2, day))
        return std::nullopt;
    const std::chrono::year_month_day date { std::chrono::year(year), std::chrono::month(unsigned(month)),
                                             std::chrono::day(unsigned(day)) };
    // Must precede the conversion to sys_days, which gives no dependable day for an impossible
    // date such as 30 February.
    if (!date.ok())
        return std::nullopt;
    return std::chrono::sys_days(date).time_since_epoch().count();
}

} // namespace

std::optional<SeaService> seaService(std::string_view from, std::string_view to)
{
    const std::optional<std::int64_t> start = dayNumber(from);
    const std::optional<std::int64_t> end = dayNumber(to);
    if (!start || !end)
        return std::nullopt;
    // The added 1 counts the first day too: 2024-01-01 to 2024-02-05 is 35 + 1 = 36 days, so 1
    // month and 6 days. Equal dates give 1 day, and anything below 1 means the end comes first.
    const std::int64_t days = *end - *start + 1;
    if (days < 1)
        return std::nullopt;
    return SeaService { days / 30, days % 30 };
}

} // namespace kelvora
