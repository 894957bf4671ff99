#pragma once

// An evidence store on a real SQLCipher database, with its directory in a temporary folder,
// a clock the test sets and uuids drawn in order.

#include "evidence/evidence_store.h"
#include "db/app_database.h"
#include "store/entry_log.h"
#include "support/task_result.h"
#include "support/test_app_database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kelvora::test {

// A FIFO made in place of a file. A reader that opens it without O_NONBLOCK waits for a writer
// for good; should one still wait when the limit has passed, a writer opens and closes the
// FIFO to let it go, and `released` says so: such a test fails instead of hanging the run.
class FifoInPlace
{
public:
    explicit FifoInPlace(std::filesystem::path path, std::chrono::seconds limit = std::chrono::seconds(5))
        : _path(std::move(path))
    {
        std::filesystem::remove(_path);
        EXPECT_EQ(::mkfifo(_path.c_str(), 0600), 0) << _path;
        _guard = std::thread([this, limit] {
            std::unique_lock lock(_mutex);
            if (_ended.wait_for(lock, limit, [this] { return _done; }))
                return;
            // Succeeds only while a reader waits in its open.
            const int writer = ::open(_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                _released = true;
                ::close(writer);
            }
        });
    }
    ~FifoInPlace()
    {
        {
            const std::lock_guard lock(_mutex);
            _done = true;
        }
        _ended.notify_all();
        _guard.join();
    }
    FifoInPlace(const FifoInPlace &) = delete;
    FifoInPlace &operator=(const FifoInPlace &) = delete;

    // A reader was still waiting in its open when the limit passed.
    bool released() const
    {
        const std::lock_guard lock(_mutex);
        return _released;
    }

private:
    std::filesystem::path _path;
    mutable std::mutex _mutex;
    std::condition_variable _ended;
    bool _done = false;
    bool _released = false;
    std::thread _guard;
};

class EvidenceStoreTest : public testing::Test
{
protected:
    using Json = nlohmann::ordered_json;

    static std::string uuidNumber(int n)
    {
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
        return id;
    }

    std::string nextId() { return uuidNumber(++drawn); }

    static EvidenceInput photo(QByteArray bytes = "photo bytes")
    {
        return { "photo", "image/jpeg", std::move(bytes), QDateTime::currentDateTime() };
    }

    static EvidenceInput video(QByteArray bytes = "video bytes")
    {
        return { "video", "video/mp4", std::move(bytes), QDateTime::currentDateTime() };
    }

    std::string addOwn(EvidenceInput input = photo(), std::string task = "1.1")
    {
        return resultOf(store.addOwn("deck", "5", "caption", std::move(input), std::move(task)));
    }

    std::filesystem::path fileOf(const std::string &uuid) const { return store.directory() / (uuid + ".kev"); }
    bool hasFile(const std::string &uuid) const { return std::filesystem::exists(fileOf(uuid)); }

    // The names in the evidence directory; none when it does not exist.
    std::set<std::string> filesThere() const
    {
        std::set<std::string> names;
        std::error_code missing;
        for (const auto &entry : std::filesystem::directory_iterator(store.directory(), missing))
            names.insert(entry.path().filename().string());
        return names;
    }

    void writeFile(const std::filesystem::path &path, const std::string &text) const
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    std::optional<EvidenceFileRow> row(const std::string &uuid)
    {
        const EvidenceRows all = store.rows();
        const auto found = all.find(uuid);
        return found == all.end() ? std::nullopt : std::optional(found->second);
    }

    std::vector<StoredEntry> entriesOfKind(const std::string &kind)
    {
        std::vector<StoredEntry> found;
        for (StoredEntry &entry : log.all()) {
            if (entry.kind == kind)
                found.push_back(std::move(entry));
        }
        return found;
    }

    void ackEverything() { resultOf(log.markAckedUpTo(db->getMeta("device_uuid").value_or(""), 1'000'000)); }

    TestAppDatabase db;
    EntryLog log { *db, [this] { return now; }, [this] { return uuidNumber(900'000 + ++logIds); } };
    QTemporaryDir home;
    EvidenceStore store { *db, log, home.path() + "/evidence", [this] { return now; }, [this] { return nextId(); } };
    std::int64_t now = 1'714'550'400;
    int drawn = 0;
    int logIds = 0;
};

} // namespace kelvora::test
