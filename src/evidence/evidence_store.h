#pragma once

// The evidence photos and videos of the cadet's tasks on this device. Each is one sealed file
// "<uuid>.kev" in the evidence directory and one row of "evidence_files". Own evidence is
// taken here: its file, its "evidence.add" entry and its row are written together, and the
// evidence sync uploads it later. Server evidence is a local copy of a photo the server lists,
// kept only while the server lists it unchanged. Removals write an "evidence.remove" entry in
// the transaction that marks the row.
//
// Files are written before the transaction that records them and deleted again when it fails;
// a file that no row claims (a crash in between) goes at the next sweep.

#include "api/server_evidence.h"
#include "evidence/capture.h"
#include "evidence/task_evidence.h"
#include "store/entry_log.h"
#include "store/evidence_cipher.h"
#include "documents/ordered_map.h"
#include "documents/package_view.h"
#include "db/rows.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

class AppDatabase;

// Own rows neither removed nor uploaded: those waiting to be sent, and those that carry a
// refusal code and will not be.
struct EvidenceCounts
{
    std::int64_t waiting = 0;
    std::int64_t refused = 0;

    bool operator==(const EvidenceCounts &) const = default;
};

// An item of the server's list with the book it is listed under.
struct ListedEvidence
{
    std::string book;
    ServerEvidence item;

    bool operator==(const ListedEvidence &) const = default;
};

class EvidenceStore
{
public:
    using Clock = std::function<std::int64_t()>;
    using IdSource = std::function<std::string()>;

    // The clock gives whole epoch seconds; the id source new version-4 uuids, for the evidence
    // and for its entries.
    EvidenceStore(AppDatabase &database, EntryLog &log, QString directory, Clock clock = EntryLog::systemSeconds,
                  IdSource newId = EntryLog::randomId);

    // 1 to 64 ASCII letters, digits and hyphens: the only uuids that name a file.
    static bool usable(std::string_view uuid);

    const std::filesystem::path &directory() const { return _directory; }

    // Adds own evidence and gives its new uuid. Throws ArgumentError for bad input before
    // anything is written; when the transaction fails, the file is deleted again and the
    // failure passes on.
    QCoro::Task<std::string> addOwn(std::string book, std::string bookVersion, std::string caption, EvidenceInput input,
                                    std::string taskKey);
    // The user's removal, recorded by an "evidence.remove" entry of that day. A uuid without a
    // row (server evidence the device never held) gets its entry too; a row already removed
    // gets nothing.
    QCoro::Task<void> remove(std::string uuid, std::string bookVersion, std::string day);
    // A removal without an entry, for own evidence whose "evidence.add" the server did not
    // write into the record book.
    QCoro::Task<void> removeLocal(std::string uuid);
    // Removes own evidence that can never be sent, with the reason code and an entry. With no
    // book version given, the version of the evidence's own "evidence.add" entry. False,
    // writing nothing, when the row is gone or removed by the time the transaction runs.
    QCoro::Task<bool> giveUp(EvidenceFileRow row, std::string code, std::string bookVersion, std::string day);
    // Sets the refusal code and nothing else.
    QCoro::Task<void> markRefused(std::string uuid, std::string code);
    // Sets "uploaded_at" to the clock.
    QCoro::Task<void> markUploaded(std::string uuid);

    EvidenceCounts counts();
    EvidenceRows rows();
    // The plain bytes, or nothing when there is no file. Throws EvidenceCorrupt for a damaged
    // or foreign file, ArgumentError for an unusable uuid and filesystem_error when the file
    // cannot be read.
    QCoro::Task<std::optional<QByteArray>> read(std::string uuid);
    // Own rows to upload: not removed, uploaded or refused, whose "evidence.add" the server has
    // acknowledged; photos before videos, each oldest first.
    std::vector<EvidenceFileRow> pendingUploads();

    // Brings the rows in line with the server's lists in the package. Books without a list
    // change nothing; without a package, or with no book listing evidence, nothing happens.
    QCoro::Task<void> reconcile(std::optional<PackageView> package);
    // The listed server photos with a file of at most 2,097,152 bytes that the device neither
    // holds nor has removed, in the listing's order.
    std::vector<ListedEvidence> missingPhotos(const std::optional<PackageView> &package);
    // Stores a downloaded server photo; false, writing nothing, when its uuid is not usable,
    // its digest is not the listed one, a live row holds the uuid or the log removes it.
    QCoro::Task<bool> saveServerPhoto(std::string book, ServerEvidence item, QByteArray bytes);

    // Deletes every plain file of the directory that is not the file of a live row.
    void sweep();
    // Deletes the directory with everything in it; the rows stay for the caller to clear.
    void deleteAll();

private:
    static std::string _digest(const QByteArray &bytes);
    std::filesystem::path _file(std::string_view uuid) const;
    QCoro::Task<void> _writeSealed(std::string uuid, QByteArray sealed);
    void _delete(std::string_view uuid);
    // True when it removed; false when the row was already removed, or is absent and needed.
    QCoro::Task<bool> _removeHere(std::string uuid, std::optional<EntryDraft> draft, std::optional<std::string> code,
                                  bool rowNeeded);
    // The server's lists of all books: each listed item with a usable uuid, and the books that
    // carry a list. Nothing without a package or when no book carries a list.
    struct Listing
    {
        OrderedMap<ListedEvidence> items;
        std::set<std::string, std::less<>> books;
    };
    std::optional<Listing> _listed(const std::optional<PackageView> &package) const;
    std::set<std::string, std::less<>> _removedInLog();
    std::optional<EvidenceFileRow> _row(std::string_view uuid);

    AppDatabase &_database;
    EntryLog &_log;
    std::filesystem::path _directory;
    EvidenceCipher _cipher;
    Clock _clock;
    IdSource _newId;
};

} // namespace kelvora
