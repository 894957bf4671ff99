/*
 * Brings the fields the screens read in line with the database. refresh copies counts and marks,
 * derives staleness and the need for an update, announces the change, and then has _loadContent
 * fetch the larger content on its own. Both can be overtaken while suspended: refresh gives up
 * once the object is disposed, and _loadContent drops its result when _contentGeneration has moved
 * on. The version helpers compare dotted versions part by part without converting them to
 * integers, so no part can overflow.
 */
#include "app/app_state.h"

#include "db/app_database.h"
#include "db/meta_keys.h"
#include "store/content_store.h"
#include "evidence/evidence_store.h"

#include <QLoggingCategory>

#include <charconv>

namespace kelvora {

Q_DECLARE_LOGGING_CATEGORY(appStateLog)

namespace {

// One part of a version as a whole number that may be longer than any integer type: its sign
// and its digits without leading zeros.
struct VersionPart
{
    // Stays false for zero, so that "-0" and "0" compare as equal.
    bool negative = false;
    // Points into the caller's text, which must outlive the part. Empty means zero.
    std::string_view digits;
};

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Reads " +007 " as 7 and "-12" as minus 12. Text that is empty or holds anything but digits after
// the sign, such as "12b", counts as zero instead of failing.
VersionPart partOf(std::string_view text)
{
    text = trimmed(text);
    VersionPart part;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        part.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return {};
    // For "000" the search finds nothing and returns npos; the min turns that into the full
    // length, leaving no digits, which is zero.
    text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
    part.digits = text;
    if (part.digits.empty())
        part.negative = false;
    return part;
}

// Without leading zeros the longer number is the larger one, and at equal length text order is
// number order: "10" beats "9" by length, "12" beats "11" by text. For two negatives the result is
// turned round.
int compare(const VersionPart &a, const VersionPart &b)
{
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    int magnitude = 0;
    if (a.digits.size() != b.digits.size())
        magnitude = a.digits.size() < b.digits.size() ? -1 : 1;
    else
        magnitude = a.digits.compare(b.digits) < 0 ? -1 : (a.digits == b.digits ? 0 : 1);
    return a.negative ? -magnitude : magnitude;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// views point into the argument.
std::vector<std::string_view> split(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t dot = text.find('.', at);
        parts.push_back(text.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
        if (dot == std::string_view::npos)
            return parts;
        at = dot + 1;
    }
}

// Accepts a text only if all of it is one number that fits: "12 ", "+5", an empty text and a value
// beyond 64 bits all give nothing.
std::optional<std::int64_t> wholeNumber(const std::optional<std::string> &text)
{
    if (!text)
        return std::nullopt;
    std::int64_t value = 0;
    const char *end = text->data() + text->size();
    const auto [rest, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || rest != end || text->empty())
        return std::nullopt;
    return value;
}

} // namespace

// The shorter version is filled up with zeros, so "1.2" and "1.2.0" are equal and neither is
// greater. "1.10" is greater than "1.9", because 10 and 9 are compared as numbers.
bool versionGreater(std::string_view version, std::string_view than)
{
    const std::vector<std::string_view> mine = split(version);
    const std::vector<std::string_view> theirs = split(than);
    for (std::size_t i = 0; i < std::max(mine.size(), theirs.size()); ++i) {
        const VersionPart a = i < mine.size() ? partOf(mine[i]) : VersionPart {};
        const VersionPart b = i < theirs.size() ? partOf(theirs[i]) : VersionPart {};
        if (const int order = compare(a, b); order != 0)
            return order > 0;
    }
    return false;
}

QCoro::Task<void> AppState::refresh(bool waitContent)
{
    if (_disposed)
        co_return;
    QPointer<AppState> self(this);
    AppDatabase &db = *_services->db;

    _package = db.loadPackage();
    _counts = _services->log->counts();
    const EvidenceCounts evidence = _services->evidence->counts();
    _evidenceWaiting = evidence.waiting;
    _evidenceNotSaved = evidence.refused;
    _videosOnMobile = db.metaFlag(meta::evidenceVideosMobile);

    QCoro::Task<std::optional<SyncSummary>> reading = _storedSummary();
    std::optional<SyncSummary> summary = co_await std::move(reading);
    // Reading the summary may suspend to delete a damaged row, and the object can be destroyed or
    // disposed in the meantime.
    if (!self || _disposed)
        co_return;
    _lastSync = std::move(summary);
    _leftoverRefused = _lastSync && _lastSync->leftoverRefused > 0;

    _blocked = db.metaFlag(meta::blocked);
    _released = db.metaFlag(meta::released);
    // A released device no longer counts as switching, even if that mark is still stored.
    _switching = !_released && db.metaFlag(meta::switching);
    _stale = _isStale(_services->log->oldestUnsentAt());
    _freshFlag = _fresh();
    const nlohmann::ordered_json *minimum = nullptr;
    if (_package && _package->is_object()) {
        const auto found = _package->find("min_app_version");
        if (found != _package->end())
            minimum = &*found;
    }
    // A minimum that is missing or not a string asks for no update.
    _updateRequired = minimum && minimum->is_string() && versionGreater(minimum->get_ref<const std::string &>());
    // Announced before the content is read, so that counts and marks need not wait for it.
    _changed();

    // A QCoro task starts at once and runs on when its handle is dropped; waitContent only decides
    // whether the caller waits for the end.
    QCoro::Task<void> loading = _loadContent();
    if (waitContent)
        co_await std::move(loading);
}

QCoro::Task<std::optional<SyncSummary>> AppState::_storedSummary()
{
    AppDatabase &db = *_services->db;
    const std::optional<std::string> text = db.getMeta(meta::lastSyncSummary);
    if (!text)
        co_return std::nullopt;
    try {
        co_return SyncSummary::fromText(*text);
    } catch (const SyncSummaryError &) {
    }
    // A summary nobody can read is no summary: left in place it would fail every refresh.
    qCWarning(appStateLog, "the stored sync summary could not be read and is deleted");
    QCoro::Task<void> deleting = db.deleteMeta(std::string(meta::lastSyncSummary));
    co_await std::move(deleting);
    co_return std::nullopt;
}

// Time runs from the later of the oldest unsent entry and the last sync. With the entry at 1000,
// the sync at 5000 and the clock at 6000, the age is 1000 seconds, not 5000. With nothing unsent
// the state is not stale, and an unreadable sync time is ignored.
bool AppState::_isStale(std::optional<std::int64_t> oldestUnsent)
{
    if (!oldestUnsent)
        return false;
    const std::optional<std::int64_t> lastSync = wholeNumber(_services->db->getMeta(meta::lastSyncAt));
    const std::int64_t reference = lastSync ? std::max(*oldestUnsent, *lastSync) : *oldestUnsent;
    return _clocks.epochSeconds() - reference > staleSeconds;
}

// True only if no token, no registered id and no chain tail is stored.
bool AppState::_fresh()
{
    AppDatabase &db = *_services->db;
    return !db.getMeta(meta::token) && !db.getMeta(meta::registeredUuid) && !db.getMeta(meta::chainTail);
}

QCoro::Task<void> AppState::_loadContent()
{
    QPointer<AppState> self(this);
    // Each load takes a new number. If load 6 starts while load 5 waits for its read, 5 finds the
    // counter at 6 and drops its result, so older content cannot replace newer.
    const std::int64_t generation = ++_contentGeneration;
    try {
        ContentStore store(*_services->db);
        std::optional<ContentHead> head = store.head();
        if (_contentGeneration != generation || _disposed)
            co_return;
        std::optional<ContentView> next;
        // With the version unchanged only the acknowledgements are replaced, which spares reading
        // the whole content again.
        if (head && _content && _content->version() == head->version) {
            next = _content->withAcked(std::move(head->acked));
        } else if (head) {
            QCoro::Task<std::optional<StoredContent>> reading = store.read();
            std::optional<StoredContent> stored = co_await std::move(reading);
            if (!self)
                co_return;
            if (stored)
                next.emplace(std::move(stored->json), std::move(stored->acked));
        }
        if (_contentGeneration != generation)
            co_return;
        // Empty when nothing is stored; the content shown before is then removed as well.
        _content = std::move(next);
        _changed();
    } catch (...) {
        // A damaged row keeps the content the screens have; the next download replaces it.
    }
}

} // namespace kelvora
