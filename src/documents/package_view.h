#pragma once

#include "documents/json_read.h"
#include "documents/ordered_map.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// The server's state of one task. `status` is "signed", "also" or "corrected".
struct TaskStatus
{
    std::string status;
    std::optional<std::string> signerName;
    std::optional<std::string> day;
    std::optional<std::string> signMethod;

    bool operator==(const TaskStatus &) const = default;
};

struct FormsLocked
{
    bool book = false;
    bool shared = false;

    bool operator==(const FormsLocked &) const = default;
};

// Read-only view of the downloaded package. Copies share the document and what the view has
// indexed of it, so a view is cheap to copy and to pass on. Maps and lists it gives point into
// the document or the index, so the accessors that give them take a view that outlives the
// call: on a temporary view they do not compile, since the document may die with it.
// A document of the wrong shape makes the accessor that needs the broken part throw
// json::DocumentError; every other accessor keeps working.
class PackageView
{
public:
    using Json = nlohmann::ordered_json;

    // Over the empty map: no package is stored.
    PackageView();
    explicit PackageView(Json package);
    explicit PackageView(std::shared_ptr<const Json> package);

    const Json &package() const & { return *_package; }
    const Json &package() const && = delete;

    std::vector<std::string> bookKeys() const;
    std::string bookVersion(std::string_view book) const;
    // The book's version, else the first non-empty version among all books.
    std::string voyageBookVersion(std::string_view book) const;
    std::string bookTitle(std::string_view book, std::string_view lang) const;
    std::string cadetBook() const;
    const Json &cadet() const &;
    const Json &cadet() const && = delete;
    const Json &feedbackForm() const &;
    const Json &feedbackForm() const && = delete;
    json::MapList voyages() const &;
    json::MapList voyages() const && = delete;
    json::MapList checks() const &;
    json::MapList checks() const && = delete;

    json::MapList parts(std::string_view book) const &;
    json::MapList parts(std::string_view book) const && = delete;
    // Task number to title, in structure order; a number repeated later keeps its first place.
    const OrderedMap<std::string> &taskTitles(std::string_view book, std::string_view lang) const &;
    OrderedMap<std::string> taskTitles(std::string_view book, std::string_view lang) const &&;
    std::optional<std::string> taskLevel(std::string_view book, const Json &task) const;
    // Task number to the best of its rows, in the order the numbers first appear.
    const OrderedMap<TaskStatus> &taskStatus(std::string_view book) const &;
    OrderedMap<TaskStatus> taskStatus(std::string_view book) const &&;

    json::MapList chapter(std::string_view book, std::string_view name) const &;
    json::MapList chapter(std::string_view book, std::string_view name) const && = delete;
    json::MapList muster(std::string_view book) const &;
    json::MapList muster(std::string_view book) const && = delete;
    json::MapList familiarisation(std::string_view book) const &;
    json::MapList familiarisation(std::string_view book) const && = delete;
    json::MapList familiarisationSections(std::string_view book) const &;
    json::MapList familiarisationSections(std::string_view book) const && = delete;
    json::MapList familiarisationItems(std::string_view book) const &;
    json::MapList familiarisationItems(std::string_view book) const && = delete;
    bool familiarisationHasMuster(std::string_view book) const;

    const Json *forms(std::string_view book) const &;
    const Json *forms(std::string_view book) const && = delete;
    json::MapList formChapters(std::string_view book) const &;
    json::MapList formChapters(std::string_view book) const && = delete;
    const Json *formLayout(std::string_view book, std::string_view name) const &;
    const Json *formLayout(std::string_view book, std::string_view name) const && = delete;
    const Json *rowLayout(std::string_view book, std::string_view kind) const &;
    const Json *rowLayout(std::string_view book, std::string_view kind) const && = delete;
    const Json *serviceLayout(std::string_view book) const &;
    const Json *serviceLayout(std::string_view book) const && = delete;
    const Json *assessmentTexts(std::string_view book) const &;
    const Json *assessmentTexts(std::string_view book) const && = delete;
    bool steeringLog(std::string_view book) const;
    std::int64_t trainingOfficerRows(std::string_view book) const;
    bool hasRecordForms(std::string_view book) const;
    const Json &formsPersonal(std::string_view book) const &;
    const Json &formsPersonal(std::string_view book) const && = delete;
    json::MapList formsCertificates(std::string_view book) const &;
    json::MapList formsCertificates(std::string_view book) const && = delete;
    json::MapList formsParticulars(std::string_view book) const &;
    json::MapList formsParticulars(std::string_view book) const && = delete;
    FormsLocked formsLocked(std::string_view book) const;

    const std::set<std::string> &testsNeedingReason(std::string_view book) const &;
    std::set<std::string> testsNeedingReason(std::string_view book) const &&;
    bool hasPrintout(std::string_view book) const;

private:
    struct BookIndex;
    struct Index;

    const Json &_books() const;
    const Json &_book(std::string_view book) const;
    const Json &_structure(std::string_view book) const;
    const Json &_state(std::string_view book) const;

    template<typename T, typename Make>
    const T &_cached(std::string_view book, std::optional<T> BookIndex::*slot, Make make) const;

    std::shared_ptr<const Json> _package;
    std::shared_ptr<Index> _index;
};

} // namespace kelvora
