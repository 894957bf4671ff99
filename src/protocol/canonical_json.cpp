/*
 * Turns a JSON value into its one text by recursive descent and throws CanonicalError at the first
 * thing it cannot write. Both public functions create a CanonicalWriter, run it once and move the
 * text out, so a throw leaves no state to undo. Lists and maps recurse through the type switch,
 * while scalars append straight to the output. The depth counter and the stack of member pointers
 * are shared by all levels, so each level restores them on its way out.
 */
#include "protocol/canonical_json.h"

#include "protocol/json_limits.h"
#include "protocol/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace kelvora {

namespace {

using Json = nlohmann::ordered_json;
using Member = Json::object_t::value_type;

constexpr std::size_t kInitialCapacity = 1024;

// ASCII bytes written as they are: everything from 0x20 but the double quote and the backslash.
constexpr std::array<bool, 256> kPlainAscii = [] {
    std::array<bool, 256> plain {};
    // Bytes from 0x80 up stay false too, which stops the scan in _writeString at each multi-byte
    // character so that it gets checked. 0x7F counts as plain.
    for (int byte = 0x20; byte < 0x80; ++byte)
        plain[std::size_t(byte)] = byte != '"' && byte != '\\';
    return plain;
}();

// Only for the error message, as floats are never written. The library dumps a non-finite number
// as null, hence the separate spellings.
std::string floatText(double number)
{
    if (std::isnan(number))
        return "NaN";
    if (std::isinf(number))
        return number < 0 ? "-Infinity" : "Infinity";
    return Json(number).dump();
}

class CanonicalWriter
{
public:
    CanonicalWriter() { _out.reserve(kInitialCapacity); }

    std::string take() { return std::move(_out); }

    void write(const Json &value) { _write(value); }

    void writeMapWithout(const Json::object_t &map, std::string_view leftOut) { _writeMap(map, leftOut); }

private:
    void _write(const Json &value)
    {
        switch (value.type()) {
        case Json::value_t::null:
            _out += "null";
            return;
        case Json::value_t::boolean:
            _out += value.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
            _writeInteger(value.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            // 9223372036854775807 still passes and 9223372036854775808 is refused, so the cast
            // below never changes the value.
            if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                throw CanonicalError("unsupported type uint64");
            _writeInteger(std::int64_t(number));
            return;
        }
        case Json::value_t::number_float:
            throw CanonicalError("floating-point number " + floatText(value.get<double>()));
        case Json::value_t::string:
            _writeString(value.get_ref<const std::string &>());
            return;
        case Json::value_t::array:
            _writeList(value.get_ref<const Json::array_t &>());
            return;
        case Json::value_t::object:
            _writeMap(value.get_ref<const Json::object_t &>(), std::nullopt);
            return;
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
        }
        throw CanonicalError(std::string("unsupported type ") + value.type_name());
    }

    // Writing recurses: a value nested deeper than any document of ours would end the process.
    void _enter()
    {
        // Only lists and maps count, empty ones included; a scalar inside the deepest allowed list
        // is still written.
        if (++_depth > kMaxJsonDepth)
            throw CanonicalError("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    }

    // leftOut applies to this map alone, as nested maps come through _write with nullopt. The
    // left-out key is skipped before the ASCII test and so never examined.
    void _writeMap(const Json::object_t &map, std::optional<std::string_view> leftOut)
    {
        _enter();
        // Every key is examined before any value, so a bad key wins over a bad value.
        const std::size_t first = _members.size();
        for (const Member &member : map) {
            if (leftOut && member.first == *leftOut)
                continue;
            if (!isAscii(member.first))
                throw CanonicalError("non-ASCII key " + member.first);
            _members.push_back(&member);
        }
        // Sorted only after all keys have passed, so of several bad keys the first in the map's
        // own order is named. Starting at first leaves the members of the enclosing maps in place.
        std::sort(_members.begin() + std::ptrdiff_t(first), _members.end(),
                  [](const Member *a, const Member *b) { return a->first < b->first; });

        // The nested maps push their members above ours, so walk by index: the vector may grow.
        const std::size_t end = _members.size();
        // For {"b":{"y":1,"x":2},"a":3} the outer map holds slots 0 and 1 as a, b; writing b fills
        // slots 2 and 3 with x, y and cuts the stack back to 2. The text is
        // {"a":3,"b":{"x":2,"y":1}}.
        _out += '{';
        for (std::size_t i = first; i < end; ++i) {
            if (i != first)
                _out += ',';
            _writeString(_members[i]->first);
            _out += ':';
            _write(_members[i]->second);
        }
        _out += '}';
        _members.resize(first);
        --_depth;
    }

    void _writeInteger(std::int64_t number)
    {
        // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out
        // of room. It adds no terminator, hence the end pointer.
        std::array<char, 24> digits;
        const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number);
        _out.append(digits.data(), result.ptr);
    }

    void _writeList(const Json::array_t &list)
    {
        _enter();
        _out += '[';
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i != 0)
                _out += ',';
            _write(list[i]);
        }
        _out += ']';
        --_depth;
    }

    void _writeString(std::string_view text)
    {
        _out += '"';
        const char *const begin = text.data();
        const char *const end = begin + text.size();
        // Start of the run not copied yet. For a"b the quote makes the loop copy a, write the
        // escape and restart the run at b, which the append after the loop copies.
        const char *plainFrom = begin;
        const char *at = begin;
        while (at != end) {
            while (at != end && kPlainAscii[static_cast<unsigned char>(*at)])
                ++at;
            if (at == end)
                break;
            const auto byte = static_cast<unsigned char>(*at);
            if (byte >= 0x80) {
                const Utf8Sequence sequence = utf8SequenceAt(text, std::size_t(at - begin));
                if (sequence.status == Utf8Status::surrogate)
                    throw CanonicalError("lone surrogate");
                if (sequence.status == Utf8Status::invalid)
                    throw CanonicalError("invalid UTF-8");
                // A valid sequence joins the current run: plainFrom stays, and the bytes are
                // copied unchanged later.
                at += sequence.length;
                continue;
            }
            _out.append(plainFrom, at);
            _writeEscape(byte);
            plainFrom = ++at;
        }
        _out.append(plainFrom, end);
        _out += '"';
    }

    void _writeEscape(unsigned char byte)
    {
        switch (byte) {
        case '\b':
            _out += "\\b";
            return;
        case '\t':
            _out += "\\t";
            return;
        case '\n':
            _out += "\\n";
            return;
        case '\f':
            _out += "\\f";
            return;
        case '\r':
            _out += "\\r";
            return;
        case '"':
            _out += "\\\"";
            return;
        case '\\':
            _out += "\\\\";
            return;
        default:
            static constexpr char hex[] = "0123456789abcdef";
            const char escape[] = { '\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0x0F] };
            _out.append(escape, sizeof escape);
        }
    }

    std::string _out;
    std::size_t _depth = 0;
    // The sorted members of every map being written, innermost last.
    std::vector<const Member *> _members;
};

} // namespace

// The base is initialised before the member, so the text is read for what() before it is moved
// from.
CanonicalError::CanonicalError(std::string message)
    : std::runtime_error("CanonicalError: " + message)
    , _message(std::move(message))
{ }

std::string canonicalString(const nlohmann::ordered_json &value)
{
    CanonicalWriter writer;
    writer.write(value);
    return writer.take();
}

std::string canonicalStringWithout(const nlohmann::ordered_json &map, std::string_view leftOut)
{
    if (!map.is_object())
        return canonicalString(map);
    CanonicalWriter writer;
    writer.writeMapWithout(map.get_ref<const Json::object_t &>(), leftOut);
    return writer.take();
}

} // namespace kelvora
