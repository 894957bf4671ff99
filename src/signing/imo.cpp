/*
 * Checks a ship number by its weighted digit sum: 1234567 gives 7+12+15+16+15+12 = 77, whose last
 * digit matches the final 7.
 */
#include "signing/imo.h"

#include "protocol/text.h"

namespace kelvora {

bool imoOk(std::string_view text)
{
    if (!isDigits(text, 7, 7))
        return false;
    int sum = 0;
    for (int i = 0; i < 6; ++i)
        sum += (7 - i) * (text[std::size_t(i)] - '0');
    return sum % 10 == text[6] - '0';
}

} // namespace kelvora
