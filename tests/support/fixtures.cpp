/*
 * Reads test fixtures from a directory fixed at build time, as raw bytes or parsed into JSON that
 * keeps the file's key order.
 */
#include "support/fixtures.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kelvora::test {

std::string fixtureText(std::string_view name)
{
    const std::string path = std::string(KELVORA_FIXTURES_DIR) + "/" + std::string(name);
    // Binary mode, so that line ends are not translated.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read fixture " + path);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

nlohmann::ordered_json loadFixture(std::string_view name)
{
    return nlohmann::ordered_json::parse(fixtureText(name));
}

} // namespace kelvora::test
