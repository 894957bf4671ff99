#pragma once

#include <QByteArray>

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelvora {

class AppDatabase;

// Content cannot be written for lack of space: the disk reserve is given up, or cannot be made.
class ContentStorageFull : public std::exception
{
public:
    const char *what() const noexcept override;
};

// An answer or a stored row that is not content of the expected shape.
class ContentFormatError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// The highest acknowledged, not conflicting entry sequence per device id.
using AckedSeqs = std::map<std::string, std::int64_t>;

// One picture as the content lists it.
struct ContentPicture
{
    std::string kind; // "shared" or "ship"
    std::int64_t id = 0;
    std::string sha256;

    bool operator==(const ContentPicture &) const = default;
};

struct ContentHead
{
    std::string version;
    AckedSeqs acked;

    bool operator==(const ContentHead &) const = default;
};

struct StoredContent : ContentHead
{
    nlohmann::ordered_json json;

    bool operator==(const StoredContent &) const = default;
};

// The downloaded content document, kept gzipped in the one row of "content" with the pictures
// it lists and the acknowledged sequences it already counts, and the pictures' bytes in
// "content_pictures". Every write goes through _write, which lets new data in only while the
// disk reserve is whole, so that content never takes the room kept for the entry log.
//
// `live` tells whether the caller's run is still current: a write that is no longer wanted
// writes nothing and gives its default back. The tasks do not use the store object after they
// start, so a temporary store is fine.
class ContentStore
{
public:
    using Live = std::function<bool()>;

    explicit ContentStore(AppDatabase &database);

    AckedSeqs ackedSeqs();
    // The version and the acked map of the stored content, without its document.
    std::optional<ContentHead> head();
    // The stored content, unpacked in a worker. A damaged row fails with GzipError or
    // ContentFormatError.
    QCoro::Task<std::optional<StoredContent>> read();

    // Stores an answer of the web service exactly as received. Throws ContentFormatError for a
    // body that is not JSON or breaks the limits of parseOutsideJson, and "not a content
    // answer" for a document of the wrong shape, before anything is written.
    QCoro::Task<void> save(QByteArray answer, AckedSeqs acked, Live live = _always);
    // The content is unchanged on the server: only the acked map of that version is replaced.
    QCoro::Task<void> confirm(std::string version, AckedSeqs acked, Live live = _always);

    // Listed pictures whose stored digest is absent or another, in listed order.
    std::vector<ContentPicture> missing();
    // Gives false, writing nothing, when the bytes' digest is not exactly the picture's.
    QCoro::Task<bool> savePicture(ContentPicture picture, QByteArray bytes, Live live = _always);
    // Deletes the stored pictures that the content does not list; all of them without content.
    QCoro::Task<void> prune();
    std::optional<QByteArray> picture(const std::string &kind, std::int64_t id, const std::string &sha256);

private:
    struct Packed
    {
        std::string version;
        QByteArray jsonGz;
        std::string pictures;
    };

    static bool _always() { return true; }
    static Packed _pack(const QByteArray &answer);
    static nlohmann::ordered_json _unpacked(const QByteArray &jsonGz);
    static QCoro::Task<bool> _write(AppDatabase &database, bool value, std::function<bool()> body, Live live,
                                    bool room);
    static std::vector<ContentPicture> _listed(AppDatabase &database);
    static std::map<std::pair<std::string, std::int64_t>, std::string> _stored(AppDatabase &database);

    AppDatabase &_database;
};

} // namespace kelvora
