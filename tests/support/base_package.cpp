#include "support/base_package.h"

#include "support/fixtures.h"

namespace kelvora::test {

nlohmann::ordered_json basePackage()
{
    static const nlohmann::ordered_json package = loadFixture("rules_package.json");
    return package;
}

} // namespace kelvora::test
