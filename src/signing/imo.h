#pragma once

#include <string_view>

namespace kelvora {

// Seven ASCII digits whose last is the check digit of an IMO ship number: the sum of the first
// six weighted 7, 6, 5, 4, 3 and 2, modulo 10.
bool imoOk(std::string_view text);

} // namespace kelvora
