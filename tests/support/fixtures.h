#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace kelvora::test {

// The bytes of a file in tests/fixtures, exactly as stored.
std::string fixtureText(std::string_view name);
// A fixture decoded as JSON; throws when the file is missing or is not JSON.
nlohmann::ordered_json loadFixture(std::string_view name);

} // namespace kelvora::test
