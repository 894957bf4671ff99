/*
 * Converts between dates and YYYY-MM-DD texts. Both parseDay overloads share one template, so
 * UTF-8 and UTF-16 texts are held to the same rules, and both ymd overloads end in one format.
 */
#include "ui/day.h"

#include <QString>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace kelvora {

std::string ymd(const QDate &date)
{
    const int year = date.year();
    std::array<char, 32> text {};
    // The sign is written apart from the digits, so the year -5 becomes "-0005"; a plain %04d
    // would count the minus sign in the width and give "-005".
    std::snprintf(text.data(), text.size(), "%s%04d-%02d-%02d", year < 0 ? "-" : "", std::abs(year), date.month(),
                  date.day());
    return text.data();
}

std::string ymd(const QDateTime &at)
{
    // Converted to local time before the date is taken: 23:30 UTC is already the next day at
    // UTC+2.
    return ymd(at.toLocalTime().date());
}

namespace {

template<typename Char>
std::optional<QDate> parseDigits(const Char *text, std::size_t size)
{
    // The size is tested first, which keeps the reads at 4 and 7 and those of `number` inside the
    // text.
    if (size != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    const auto number = [text](std::size_t from, std::size_t to) -> std::optional<int> {
        int value = 0;
        for (std::size_t at = from; at < to; ++at) {
            if (text[at] < '0' || text[at] > '9')
                return std::nullopt;
            value = value * 10 + int(text[at] - '0');
        }
        return value;
    };
    const std::optional<int> year = number(0, 4), month = number(5, 7), day = number(8, 10);
    if (!year || !month || !day)
        return std::nullopt;
    // QDate refuses what the calendar would roll over instead of rolling it.
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;
    return date;
}

} // namespace

std::optional<QDate> parseDay(QStringView text)
{
    return parseDigits(text.utf16(), std::size_t(text.size()));
}

std::optional<QDate> parseDay(std::string_view text)
{
    return parseDigits(text.data(), text.size());
}

} // namespace kelvora
