#pragma once

// What the evidence screens show of one task: the server's list for the task merged with the
// entries of the log and the files of the device, each item with its state, and whether
// evidence may still be added or removed. A pure function of its inputs.

#include "store/entry_log.h"
#include "documents/package_view.h"
#include "db/rows.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

// Every row of "evidence_files" by its uuid.
using EvidenceRows = std::map<std::string, EvidenceFileRow, std::less<>>;

enum class EvidenceState {
    // An own file not yet uploaded.
    waiting,
    // The same for a video while videos may not go over mobile data.
    waitingWifi,
    // An own file uploaded, or a server photo with its file.
    sent,
    // The server did not write its "evidence.add" into the record book, or the row carries a
    // refusal code.
    refused,
    // Listed by the server, which has no file yet.
    awaitingFile,
    // A listed video with a file on the server and none here: opened on the web.
    webVideo,
    // An own file given up whose removal the server did not write: never sent, not removable.
    unsendable,
};

struct EvidenceItem
{
    std::string evidenceUuid = {};
    std::string kind = {};
    std::string caption = {};
    std::string takenAt = {};
    EvidenceState state = EvidenceState::waiting;
    bool removable = false;
    // Taken on this device, or a given-up own file the server still lists.
    bool own = false;
    // A local file is present.
    bool hasFile = false;
    // The reason code shown for a refused or unsendable item.
    std::optional<std::string> refusal = {};
    // The server answered its "evidence.add" with the result "check".
    bool notWritten = false;

    bool isVideo() const { return kind == "video"; }
    bool operator==(const EvidenceItem &) const = default;
};

struct TaskEvidence
{
    static constexpr std::size_t maxItems = 5;

    // The server keeps an evidence list for the book.
    bool enabled = false;
    // By taken-at text.
    std::vector<EvidenceItem> items = {};
    // The task is no longer open.
    bool isSigned = false;
    // The record book's forms are locked.
    bool locked = false;

    // The view of a book without an evidence list.
    static TaskEvidence disabled() { return {}; }

    // The evidence of one task of the book. `videosOnMobileData` is the meta flag
    // "evidence_videos_mobile". Throws json::DocumentError where the package's book state has
    // a value of the wrong kind, as the book's local state does.
    static TaskEvidence of(const std::string &book, const EvidenceRows &rows, const std::vector<StoredEntry> &entries,
                           const PackageView &package, const std::string &taskKey, bool videosOnMobileData);

    bool canAdd() const { return enabled && !isSigned && !locked && items.size() < maxItems; }
    bool full() const { return items.size() >= maxItems; }
    std::vector<EvidenceItem> photos() const;
    std::vector<EvidenceItem> videos() const;

    bool operator==(const TaskEvidence &) const = default;
};

} // namespace kelvora
