#pragma once

// The three record forms of one book as the chapter screen shows them: the cadet's personal
// details and certificates (shared by all of the cadet's books) and the particulars of each ship
// (this book's only). The package holds the server's values; the saves the server has not
// answered yet are laid over them, and the last answered save tells whether the server put it
// aside for checking and which fields it left at a newer value from the web.
// A pure fold over one package and one reading of the log: malformed parts of the package or of
// an entry give empty values, never an error. Voyages whose days cannot be read give no device
// forms and reach no package form.

#include "signing/voyages.h"
#include "store/entry_log.h"
#include "documents/package_view.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// One form as shown.
struct FormRecordView
{
    using Values = std::map<std::string, std::string, std::less<>>;

    Values values = {};
    // "waiting" or "pending": the last unanswered save that changed this form; none without one.
    std::optional<std::string> localState = std::nullopt;
    // The fields the server kept at the web's value when it answered the last save of the form.
    std::vector<std::string> webNewer = {};
    // The server answered the last save of the form with "check": it was not written.
    bool check = false;

    bool operator==(const FormRecordView &) const = default;
};

// One ship's particulars.
struct ParticularsView
{
    // The package's "ship:<id>", or "voyage:<uuid>" for a form that only the device knows.
    std::string ref = {};
    std::string name = {};
    // The voyage of a device form; none for a package form.
    std::optional<std::string> voyage = std::nullopt;
    FormRecordView record = {};

    // The ref of a package ship form, else none.
    std::optional<std::string> ship() const;

    bool operator==(const ParticularsView &) const = default;
};

// One certificate row.
struct CertificateView
{
    // A row whose certificate the cadet names has a ref beginning "free:".
    std::string ref = {};
    // The current name of a free row; none for other rows.
    std::optional<std::string> name = std::nullopt;
    FormRecordView record = {};

    bool operator==(const CertificateView &) const = default;
};

class FormsState
{
public:
    // `entries` is the whole log in log order.
    FormsState(PackageView view, const std::vector<StoredEntry> &entries, std::string book);

    const PackageView &view() const { return _view; }
    const std::string &book() const { return _book; }
    // Empty when voyages() cannot fold them.
    const std::vector<VoyageInfo> &voyages() const { return _voyages; }
    // The saves of the three forms, in log order: personal and certificate saves of every book,
    // particulars saves of this book only.
    const std::vector<StoredEntry> &local() const { return _local; }

    FormRecordView personal() const;
    // One view per package row with a text "ref"; a row that only a local save names has none.
    std::vector<CertificateView> certificates() const;
    // The package's ship forms, then a device form for each voyage of this book whose ship has
    // no form in the package.
    std::vector<ParticularsView> particulars() const;

private:
    using Json = nlohmann::ordered_json;
    using EntryRefs = std::vector<const StoredEntry *>;
    // A key of an entry's "fields" as the form's own key; none when the key is not the form's.
    using KeyOf = std::function<std::optional<std::string>(const std::string &)>;

    static FormRecordView::Values _texts(const Json *value);
    static FormRecordView _merge(FormRecordView::Values base, const EntryRefs &entries, const KeyOf &keyOf);
    EntryRefs _ofKind(std::string_view kind) const;
    std::optional<std::int64_t> _vesselOf(const StoredEntry &entry) const;
    const Json &_state() const;

    PackageView _view;
    std::string _book;
    std::vector<VoyageInfo> _voyages;
    std::vector<StoredEntry> _local;
};

} // namespace kelvora
