#pragma once

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

class AppDatabase;

// The last printout of one book that the web service rendered.
struct StoredPrintout
{
    std::string book;
    std::string lang;
    std::string etag;
    std::int64_t at = 0; // epoch seconds of the last fetch or confirmation
    std::string html;

    // The stored form, without the book: "lang", "etag", "at", "html".
    nlohmann::ordered_json toJson() const;
    bool operator==(const StoredPrintout &) const = default;
};

// Printouts cached in the meta settings, one per book under "printout:" + the book's key. The
// tasks do not use the store object after they start, so a temporary store is fine.
class PrintoutStore
{
public:
    explicit PrintoutStore(AppDatabase &database);

    // Nothing when the book has no printout or its stored value is not one; a damaged value
    // never throws.
    std::optional<StoredPrintout> load(const std::string &book);
    // The keys of the package's books that offer a printout, in the package's order.
    std::vector<std::string> offered();
    // The language printouts are fetched in: "et" when that is the setting, else "en".
    std::string lang();
    // Deletes the printouts of every book that is not offered.
    QCoro::Task<void> prune(std::vector<std::string> offered);
    // Stores the printout in one transaction, only while `live` says the caller's run is current.
    // Throws std::invalid_argument, storing nothing, for an etag that cannot go back into a header.
    QCoro::Task<void> save(StoredPrintout printout, std::function<bool()> live);

private:
    static std::string _key(std::string_view book);

    AppDatabase &_database;
};

} // namespace kelvora
