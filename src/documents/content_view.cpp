/*
 * Gives read access to a content document by book and task without copying its JSON. task() looks
 * the task up in an index that is filled for one book at a time, when that book is first asked
 * for. The TaskContent it returns points into the document and shares its ownership. Copies of a
 * view share both document and index, so a mutex guards the index.
 */
#include "documents/content_view.h"

#include "documents/json_read.h"
#include "documents/ordered_map.h"

#include <mutex>
#include <utility>

namespace kelvora {

using Json = nlohmann::ordered_json;

TaskContent::TaskContent()
    : TaskContent(std::shared_ptr<const Json>())
{ }

// A null pointer becomes an empty map, so the getters can dereference _map unchecked and simply
// find nothing.
TaskContent::TaskContent(std::shared_ptr<const Json> map)
    : _map(map ? std::move(map) : std::make_shared<const Json>(Json::object()))
{ }

const Json *TaskContent::shared() const
{
    return json::asMap(json::member(*_map, "shared"));
}

const Json *TaskContent::ship() const
{
    return json::asMap(json::member(*_map, "ship"));
}

bool TaskContent::colregOpen() const
{
    const Json *material = shared();
    const Json *colreg = material ? json::asMap(json::member(*material, "colreg")) : nullptr;
    // Only the boolean true at shared, colreg, open counts; a missing level or the text "true"
    // gives false.
    return colreg && json::isTrue(*colreg, "open");
}

bool TaskContent::colregPassed() const
{
    return json::isTrue(*_map, "colreg_passed");
}

// The task maps of each book asked for, so that the readiness rules, which ask for every task of
// a book, do not walk the document's task map once per task.
struct ContentView::Index
{
    std::mutex mutex;
    // The pointers lead into the document, which every view sharing this index holds.
    std::map<std::string, OrderedMap<const Json *>, std::less<>> books;
};

ContentView::ContentView(Json content, std::map<std::string, std::int64_t> acked)
    : ContentView(std::make_shared<const Json>(std::move(content)), std::move(acked))
{ }

ContentView::ContentView(std::shared_ptr<const Json> content, std::map<std::string, std::int64_t> acked)
    : _content(content ? std::move(content) : std::make_shared<const Json>(Json::object()))
    , _acked(std::move(acked))
    , _index(std::make_shared<Index>())
{ }

std::string ContentView::version() const
{
    return json::asText(json::member(*_content, "version"));
}

ContentView ContentView::withAcked(std::map<std::string, std::int64_t> acked) const
{
    // The index depends on the document alone, so the copy can keep it while the counts change.
    ContentView view = *this;
    view._acked = std::move(acked);
    return view;
}

std::optional<TaskContent> ContentView::task(std::string_view book, std::string_view taskNo) const
{
    // Held from lookup to insertion, so two threads asking for the same new book build its index
    // once.
    std::lock_guard lock(_index->mutex);
    auto it = _index->books.find(book);
    if (it == _index->books.end()) {
        OrderedMap<const Json *> tasks;
        const Json *books = json::asMap(json::member(*_content, "books"));
        const Json *own = books ? json::asMap(json::member(*books, book)) : nullptr;
        if (const Json *map = own ? json::asMap(json::member(*own, "tasks")) : nullptr) {
            for (const auto &[no, content] : map->items()) {
                // A task whose value is not a map is left out and reads as not found, unlike one
                // with an empty map.
                if (content.is_object())
                    tasks.set(no, &content);
            }
        }
        // An unknown book is stored too, with no tasks, so asking again needs no new walk.
        it = _index->books.emplace(std::string(book), std::move(tasks)).first;
    }
    const Json *const *found = it->second.find(taskNo);
    if (!found)
        return std::nullopt;
    // This shared_ptr points at the task's map but counts as an owner of the whole document.
    return TaskContent(std::shared_ptr<const Json>(_content, *found));
}

bool ContentView::countedByServer(const std::string &device, std::int64_t seq) const
{
    const auto it = _acked.find(device);
    // A device without an entry counts as 0. With 7 acknowledged, entry 7 is counted and entry 8
    // is not.
    return (it == _acked.end() ? 0 : it->second) >= seq;
}

} // namespace kelvora
