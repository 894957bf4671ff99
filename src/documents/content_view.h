#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

// The material of one task. It keeps the content document alive, so it may outlive its view.
// Every getter tolerates any shape: a value of the wrong kind counts as absent.
class TaskContent
{
public:
    // A task without material.
    TaskContent();
    explicit TaskContent(std::shared_ptr<const nlohmann::ordered_json> map);

    const nlohmann::ordered_json &map() const { return *_map; }
    const nlohmann::ordered_json *shared() const;
    const nlohmann::ordered_json *ship() const;
    bool colregOpen() const;
    bool colregPassed() const;

private:
    std::shared_ptr<const nlohmann::ordered_json> _map;
};

// One stored version of the content document, with the highest acknowledged entry sequence
// per device that this version already counts. Copies share the document.
class ContentView
{
public:
    ContentView(nlohmann::ordered_json content, std::map<std::string, std::int64_t> acked);
    ContentView(std::shared_ptr<const nlohmann::ordered_json> content, std::map<std::string, std::int64_t> acked);

    const nlohmann::ordered_json &content() const { return *_content; }
    const std::map<std::string, std::int64_t> &acked() const { return _acked; }

    std::string version() const;
    ContentView withAcked(std::map<std::string, std::int64_t> acked) const;
    std::optional<TaskContent> task(std::string_view book, std::string_view taskNo) const;
    // Whether this version already reflects the acknowledged entry `seq` of `device`.
    bool countedByServer(const std::string &device, std::int64_t seq) const;

private:
    struct Index;

    std::shared_ptr<const nlohmann::ordered_json> _content;
    std::map<std::string, std::int64_t> _acked;
    std::shared_ptr<Index> _index;
};

} // namespace kelvora
