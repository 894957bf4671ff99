#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kelvora {

// Text keys in the order they were first set, with lookups in constant time.
template<typename V> class OrderedMap
{
public:
    using value_type = std::pair<std::string, V>;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    const_iterator begin() const { return _items.begin(); }
    const_iterator end() const { return _items.end(); }
    std::size_t size() const { return _items.size(); }
    bool empty() const { return _items.empty(); }

    const V *find(std::string_view key) const
    {
        const auto it = _index.find(key);
        return it == _index.end() ? nullptr : &_items[it->second].second;
    }
    bool contains(std::string_view key) const { return _index.find(key) != _index.end(); }

    // A key that is already there keeps its place and takes the new value.
    void set(std::string key, V value)
    {
        const auto [it, added] = _index.try_emplace(key, _items.size());
        if (added)
            _items.emplace_back(std::move(key), std::move(value));
        else
            _items[it->second].second = std::move(value);
    }

private:
    struct Hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view> {}(key); }
    };

    std::vector<value_type> _items;
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> _index;
};

} // namespace kelvora
