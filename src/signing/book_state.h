#pragma once

// What the device shows for each task, familiarisation item and muster station of one record
// book: the server's state from the package, or a local signature that the package does not
// cover yet. Beside it, the officers who may sign for a voyage and the familiarisation gate.
// Pure folds over one moment's package and log.

#include "signing/voyages.h"
#include "store/entry_log.h"
#include "documents/ordered_map.h"
#include "documents/package_view.h"
#include "db/rows.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// The state of one task or familiarisation item.
struct TaskView
{
    // "open", "signed", "also" (signed again after an earlier signature) or "corrected".
    std::string status = {};
    std::optional<std::string> signerName = {};
    std::optional<std::string> day = {};
    std::optional<std::string> signMethod = {};
    // The local state of the signature entry; none when the view comes from the package.
    std::optional<std::string> localState = {};

    bool operator==(const TaskView &) const = default;
};

// The muster stations on a voyage.
struct MusterView
{
    std::string boatStation = {};
    std::string fireStation = {};
    // "signed", "also" or "corrected".
    std::string status = {};
    std::optional<std::string> signerName = {};
    std::optional<std::string> day = {};
    std::optional<std::string> localState = {};

    bool operator==(const MusterView &) const = default;
};

// One officer who may sign for a voyage.
struct OfficerChoice
{
    // "user:" and the server user id, or "officer:" and the officer id: the key of the
    // officer's lock-out.
    std::string key = {};
    std::string name = {};
    std::optional<std::string> rank = {};
    // The package's PIN verifier or the PIN hash of an officer registered here; none while
    // the officer has no device PIN.
    std::optional<std::string> pinVerifier = {};
    // The entry's signer map.
    nlohmann::ordered_json signer = nullptr;
    std::optional<std::string> specimenRef = {};
    // Registered on this device.
    bool local = false;
    std::optional<std::int64_t> userId = {};

    bool operator==(const OfficerChoice &) const = default;
};

// The local state of one book's tasks, familiarisation and muster stations. A voyage asked
// for narrows familiarisation and muster to that voyage's ship: entries of that voyage or of
// another voyage on the same server ship, package rows of that ship. Throws json::DocumentError
// where the package's rows or an entry's signer hold a value of the wrong kind.
class BookLocalState
{
public:
    BookLocalState(PackageView view, const std::vector<StoredEntry> &entries, std::string book);

    const PackageView &view() const { return _view; }
    const std::string &book() const { return _book; }
    const OrderedMap<TaskStatus> &taskStatus() const { return *_taskStatus; }
    // The book's "task.sign", "familiarisation.sign" and "muster.set" entries, in log order.
    const std::vector<StoredEntry> &entries() const { return _entries; }
    // From the log's "officer.register" entries, of every book.
    const std::map<std::string, std::string, std::less<>> &localOfficerNames() const { return _localOfficerNames; }
    // The server's ship id of each package voyage.
    const std::map<std::string, std::int64_t, std::less<>> &voyageShips() const { return _voyageShips; }
    // Names of the package voyages' officers by server user id and by officer id.
    const std::map<std::int64_t, std::string> &userNames() const { return _userNames; }
    const std::map<std::string, std::string, std::less<>> &officerNames() const { return _officerNames; }

    TaskView task(std::string_view taskNo) const;
    TaskView item(std::string_view itemId, std::optional<std::string_view> voyage) const;
    // None when neither the log nor the package knows the stations.
    std::optional<MusterView> muster(std::optional<std::string_view> voyage) const;

private:
    using Indices = std::vector<std::size_t>;

    // Read once from each entry of _entries, at the same position.
    struct Facts
    {
        // "ship_date" as text, empty when absent.
        std::string day;
        std::optional<std::string> voyage;
    };

    bool _onVoyage(std::size_t at, std::optional<std::string_view> voyage) const;
    json::MapList _rowsOnVoyage(const json::MapList &rows, std::optional<std::string_view> voyage) const;
    std::optional<std::size_t> _earliestUncovered(const Indices &signatures, std::optional<std::string_view> voyage,
                                                  const json::MapList &rows, std::string_view status) const;
    TaskView _localView(std::size_t at) const;
    std::optional<std::string> _signerName(const StoredEntry &entry) const;

    PackageView _view;
    std::string _book;
    const OrderedMap<TaskStatus> *_taskStatus;
    std::vector<StoredEntry> _entries;
    std::vector<Facts> _facts;
    std::map<std::string, std::string, std::less<>> _localOfficerNames;
    std::map<std::string, std::int64_t, std::less<>> _voyageShips;
    std::map<std::int64_t, std::string> _userNames;
    std::map<std::string, std::string, std::less<>> _officerNames;

    // Positions in _entries of the signatures of each task number and item id, and of the
    // muster entries; the package's rows of each task number and item id.
    std::map<std::string, Indices, std::less<>> _taskSignatures;
    std::map<std::string, Indices, std::less<>> _itemSignatures;
    Indices _musterSettings;
    std::map<std::string, json::MapList, std::less<>> _taskRows;
    std::map<std::string, json::MapList, std::less<>> _itemRows;
};

// The officers registered on this device for the voyage whose officer id is also one of the
// voyage's package officers.
std::set<std::string> hiddenByLocal(const VoyageInfo &voyage, const std::vector<LocalOfficer> &localOfficers);

// The voyage's package officers in package order, then the officers registered here for the
// voyage in the order given; an officer registered here, by officer id or by user id, is listed
// once, as the device's.
std::vector<OfficerChoice> officerChoices(const VoyageInfo &voyage, const std::vector<LocalOfficer> &localOfficers);

// Whether the familiarisation of the voyage's ship is complete: every item signed, and the
// muster stations too when the book's familiarisation has them. Until then only familiarisation
// items and muster stations can be signed.
bool famCompleteLocal(const BookLocalState &state, std::optional<std::string_view> voyage);
bool famCompleteOn(const PackageView &view, const std::vector<StoredEntry> &entries, const std::string &book,
                   std::optional<std::string_view> voyage);

} // namespace kelvora
