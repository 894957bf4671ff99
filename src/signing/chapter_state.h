#pragma once

// What the record book's chapters show for one book: the package's book state with the
// book's local entries that the package does not reflect yet laid over it. Row chapters, the
// COLREG grid and the steering certificate (chapter_rows.cpp); sea service, assessments,
// feedback and monthly confirmations (chapter_records.cpp). Built anew for every drawing of a
// chapter; every view is computed on its call. Missing or malformed package data gives empty
// values. The voyages are folded on the first call that needs them and kept: the views of the
// entries that belong to the book through their voyage (reviews, COLREG items, the certificate,
// sea service, assessments, monthly confirmations). When the package's voyages cannot be folded
// (a sign-on that is not a day), those views throw DayFormatError and the others still answer.

#include "signing/book_state.h"
#include "signing/signature_rules.h"
#include "signing/voyages.h"
#include "store/entry_log.h"
#include "documents/json_read.h"
#include "documents/ordered_map.h"
#include "documents/package_view.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// One local entry shown beside a row or form.
struct LocalSignature
{
    StoredEntry entry = {};
    std::optional<std::string> signerName = {};
    std::string day = {};
    // "waiting", "check", "pending" or "sent".
    std::string state = {};

    bool operator==(const LocalSignature &) const = default;
};

// One row of a row chapter.
struct RowView
{
    // The package's "ref", the device reference of a new row, or "local:" and the entry uuid
    // of an officer's review that the package does not show yet.
    std::string ref = {};
    // "" when the row has none.
    std::string day = {};
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    // "signed", "draft" or the package's status.
    std::string status = {};
    std::optional<std::string> signerName = {};
    std::optional<std::string> signMethod = {};
    // The day of a local signature; none for the package's.
    std::optional<std::string> signDay = {};
    std::optional<std::int64_t> vesselId = {};
    // The local state of the entry behind the row; none for a row from the package alone.
    std::optional<std::string> localState = {};
    // A save or delete that cannot apply because the package row is already signed.
    std::optional<LocalSignature> locked = {};
    // Further local confirmations the server has not answered.
    std::vector<LocalSignature> waiting = {};

    bool operator==(const RowView &) const = default;
};

// The steering certificate.
struct CertView
{
    OrderedMap<std::int64_t> hours = {};
    std::string status = {};
    std::optional<std::string> signerName = {};
    std::optional<std::string> day = {};
    std::optional<std::string> signMethod = {};
    std::optional<std::string> localState = {};
    std::vector<LocalSignature> waiting = {};
};

// The sea-service record of one voyage.
struct ServiceView
{
    // The sign-on, while the months and days shown are counted here up to a day.
    std::optional<std::string> liveFrom = {};
    // Neither an actual sign-off nor a new-ship end yet.
    bool open = true;
    // The record's fields as shown, calculated values included.
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    // The server's (or the device's) calculated values shown in place of empty fields.
    OrderedMap<std::string> calculated = {};
    // By an officer, in the package or by a local signature.
    bool confirmed = false;
    std::optional<std::string> confirmedBy = {};
    // Of a local confirmation; none for the package's.
    std::optional<std::string> confirmDay = {};
    std::optional<std::string> confirmMethod = {};
    std::optional<std::string> localState = {};
    // A save that cannot apply because the record is already confirmed.
    std::optional<LocalSignature> locked = {};
    std::vector<LocalSignature> waiting = {};

    // The fields with the months and days counted up to the day (the day an officer confirms)
    // while they are counted here; else the fields as they are.
    nlohmann::ordered_json fieldsOn(std::string_view day) const;
};

// One side of an assessment.
struct FormView
{
    // "none" when the package has no such form, "draft", "signed" or the package's status.
    std::string status = {};
    std::optional<std::string> authorName = {};
    std::optional<std::string> day = {};
    std::optional<std::string> signMethod = {};
    std::optional<std::string> localState = {};
    std::vector<LocalSignature> waiting = {};

    bool operator==(const FormView &) const = default;
};

// The assessment of one voyage: the cadet's own form and the officer's.
struct AssessmentView
{
    FormView kelvora = {};
    FormView officer = {};
    // The payload of the cadet's own entry behind the view, which fills the cadet's form;
    // set even when the package already reflects that entry.
    std::optional<nlohmann::ordered_json> ownPayload = {};
};

// The officers' feedback on one assignment.
struct FeedbackView
{
    std::string id = {};
    std::optional<std::string> start = {};
    std::optional<std::string> end = {};
    // The version of each rater's feedback in the package.
    OrderedMap<std::int64_t> versions = {};
    std::vector<LocalSignature> waiting = {};

    // The version a new feedback by this rater replaces; 0 when the rater has none.
    std::int64_t base(std::string_view raterName) const;
};

// The confirmation of one month of one department.
struct MonthlyView
{
    // The package's confirmation, which a new one names as its base.
    std::optional<std::int64_t> version = {};
    std::optional<std::string> signerName = {};
    std::vector<LocalSignature> waiting = {};

    bool operator==(const MonthlyView &) const = default;
};

class ChapterState
{
public:
    using Json = nlohmann::ordered_json;

    // `entries` is the whole log in log order; `today` is the device's local day.
    ChapterState(PackageView view, const std::vector<StoredEntry> &entries, std::string book, std::string today);

    const PackageView &view() const { return _view; }
    const std::string &book() const { return _book; }
    const std::string &today() const { return _today; }
    // Folded on the first call; throws DayFormatError as kelvora::voyages() does.
    const std::vector<VoyageInfo> &voyages() const { return _bound().voyages; }
    // The entries of this book that the chapters read, in log order.
    std::vector<StoredEntry> local() const;

    // "publication", "cargo", "steering" and "review" merge local entries; any other kind
    // gives the package rows alone. Sorted by day; equal days keep their gathered order.
    std::vector<RowView> rows(std::string_view kind) const;
    TaskView colregItem(std::string_view item) const;
    // The item's other local signatures that wait for the server.
    std::vector<LocalSignature> colregWaiting(std::string_view item) const;
    // None when neither the package nor the log has a certificate.
    std::optional<CertView> cert() const;

    // A "period:" voyage names its period; another voyage has the package's "period_id".
    std::optional<std::int64_t> periodOf(std::string_view voyage) const;
    ServiceView service(std::string_view voyage) const;
    AssessmentView assessment(std::string_view voyage) const;
    // The book state's "assignments"; the items point into the package, which lives as long as this.
    json::MapList assignments() const;
    FeedbackView feedback(std::string_view assignment) const;
    MonthlyView monthly(std::string_view department, std::string_view month, std::string_view voyage) const;

private:
    using Entries = std::vector<const StoredEntry *>;
    // Positions in _kept by kind: positions, not pointers, so that a copy stays sound.
    using Positions = std::map<std::string, std::vector<std::size_t>, std::less<>>;

    // What is known once the voyages are folded.
    struct VoyageBound
    {
        std::vector<VoyageInfo> voyages = {};
        std::map<std::string, std::int64_t, std::less<>> voyageShip = {};
        // The entries of this book's voyages.
        Positions byKind = {};
    };
    const VoyageBound &_bound() const;
    std::optional<std::int64_t> _shipOf(std::string_view voyage) const;

    static bool _answered(const StoredEntry &entry);
    // The entry that counts for a row or item: the first unanswered, else the last.
    static const StoredEntry *_counting(const Entries &entries);
    bool _covered(const StoredEntry &entry, const json::MapList &rows) const;
    LocalSignature _sig(const StoredEntry &entry) const;
    // A LocalSignature for each unanswered entry but `except`, in log order.
    std::vector<LocalSignature> _behind(const Entries &entries, const StoredEntry *except) const;
    // Of the two, the one stored later; either may be none.
    static const StoredEntry *_later(const StoredEntry *first, const StoredEntry *second);
    static std::string _day(const StoredEntry &entry);
    std::optional<std::string> _signerName(const StoredEntry &entry) const;
    static std::optional<std::string> _method(const StoredEntry &entry);
    static std::string _pkgStatus(const Json *status);
    static const Json &_map(const Json *value);
    static const Json &_payload(const StoredEntry &entry);
    static const std::string *_voyage(const StoredEntry &entry);
    // The local entries of the kind, in log order.
    Entries _of(std::string_view kind) const;
    bool _sameVoyage(const StoredEntry &entry, std::string_view voyage) const;
    json::MapList _bookRows(std::string_view kind) const;

    RowView _packageRow(const std::string &ref, const Json &row) const;
    std::vector<RowView> _reviewRows(std::vector<RowView> rows, const json::MapList &packageRows) const;
    std::vector<RowView> _cadetRows(std::vector<std::string> refs,
                                    const std::map<std::string, const Json *, std::less<>> &packageRows,
                                    std::string_view kind) const;
    json::MapList _colregRows(std::string_view item) const;
    const StoredEntry *_colregLocal(std::string_view item, const json::MapList &rows) const;

    PackageView _view;
    std::string _book;
    std::string _today;
    // The entries the chapters may read, in log order: this book's own, every feedback
    // signature, and every entry bound to a voyage, whichever book that voyage is of.
    std::vector<StoredEntry> _kept;
    // What voyages() folds of the log.
    std::vector<StoredEntry> _voyageEntries;
    std::map<std::string, std::int64_t, std::less<>> _voyagePeriod;
    signature_rules::OfficerNames _localOfficerNames;
    signature_rules::UserNames _userNames;
    signature_rules::OfficerNames _officerNames;
    // This book's own entries and the feedback signatures.
    Positions _byKind;
    mutable std::optional<VoyageBound> _voyageBound;
};

// The calculated values offered in place of the fields that are not filled (a whole number,
// or a text that is not blank); "months" and "days" only while neither is filled.
OrderedMap<std::string> calculatedShown(const nlohmann::ordered_json &fields,
                                        const OrderedMap<std::string> &calculated);

} // namespace kelvora
