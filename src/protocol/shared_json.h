#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <utility>

namespace kelvora {

// An immutable JSON document shared by its copies: the log decodes each stored entry once
// and hands the same document to every reader, so a copy costs a pointer, not a document.
// Reads through `*`, `->` or as `const ordered_json &`.
class SharedJson
{
public:
    using Json = nlohmann::ordered_json;

    SharedJson()
        : _value(null())
    { }
    SharedJson(Json value)
        : _value(std::make_shared<const Json>(std::move(value)))
    { }

    const Json &operator*() const { return *_value; }
    const Json *operator->() const { return _value.get(); }
    operator const Json &() const { return *_value; }

    bool operator==(const SharedJson &other) const { return _value == other._value || *_value == *other._value; }

private:
    static const std::shared_ptr<const Json> &null()
    {
        static const std::shared_ptr<const Json> value = std::make_shared<const Json>();
        return value;
    }

    std::shared_ptr<const Json> _value;
};

} // namespace kelvora
