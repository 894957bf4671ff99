#include "evidence/evidence_store.h"
#include "db/app_database.h"
#include "store/entry_log.h"
#include "store/evidence_cipher.h"
#include "db/key_store.h"
#include "db/open_database.h"
#include "memory_keys.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// Adding an 8 MiB video to the store (digest, seal, a file flushed to the disk and renamed
// into place, the entry and the row in one transaction) beside the disk work it cannot do
// without, done bare: the same bytes sealed by the cipher's background worker, written to a
// temporary file in the same folder, flushed, renamed into place and the folder flushed. The
// ratio is what the store adds: the digest, the draft, the entry and the row. The store's
// database and folder are on the same disk as the temporary directory.

namespace kelvora {
namespace {

constexpr int kVideoSize = 8 * 1024 * 1024;

using bench::MemoryKeys;

QByteArray randomVideo()
{
    QByteArray bytes(kVideoSize, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), kVideoSize);
    return bytes;
}

struct OpenStore
{
    OpenStore()
    {
        db = QCoro::waitFor(openAppDatabase(dir.filePath(QStringLiteral("kelvora.db")), keys));
        log = std::make_unique<EntryLog>(*db);
        store = std::make_unique<EvidenceStore>(*db, *log, dir.filePath(QStringLiteral("evidence")));
    }
    ~OpenStore()
    {
        store.reset();
        log.reset();
        QCoro::waitFor(db->close());
    }

    QTemporaryDir dir;
    MemoryKeys keys;
    std::unique_ptr<AppDatabase> db;
    std::unique_ptr<EntryLog> log;
    std::unique_ptr<EvidenceStore> store;
};

void BM_EvidenceStoreAddOwnVideo(benchmark::State &state)
{
    OpenStore open;
    const EvidenceInput input { "video", "video/mp4", randomVideo(), QDateTime::currentDateTime() };
    for (auto _ : state) {
        const std::string uuid = QCoro::waitFor(open.store->addOwn("deck", "5", "Lifeboat drill", input, "1.1"));
        state.PauseTiming();
        // Keeps the disk from filling over many iterations; not part of adding.
        std::filesystem::remove(open.store->directory() / (uuid + ".kev"));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kVideoSize);
}
BENCHMARK(BM_EvidenceStoreAddOwnVideo)->Unit(benchmark::kMillisecond)->UseRealTime();

void check(bool done, const char *what)
{
    if (!done)
        throw std::runtime_error(what);
}

void writeFlushedAndRename(const std::filesystem::path &folder, const std::string &name, const QByteArray &bytes)
{
    const std::filesystem::path file = folder / name;
    const std::filesystem::path temporary = folder / (name + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    check(fd >= 0, "open");
    const bool written = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    const bool flushed = ::fsync(fd) == 0;
    check(::close(fd) == 0 && written && flushed, "write");
    check(::rename(temporary.c_str(), file.c_str()) == 0, "rename");
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(folderFd >= 0 && ::fsync(folderFd) == 0, "flush the folder");
    ::close(folderFd);
}

void BM_EvidenceStoreBareSealAndWriteVideo(benchmark::State &state)
{
    OpenStore open;
    const EvidenceCipher cipher(open.db->evidenceKey());
    const QByteArray video = randomVideo();
    const std::filesystem::path folder = open.store->directory();
    std::filesystem::create_directories(folder);
    for (auto _ : state) {
        const std::string id = EntryLog::randomId();
        const QByteArray sealed = QCoro::waitFor(cipher.seal(video, id));
        writeFlushedAndRename(folder, id + ".kev", sealed);
        state.PauseTiming();
        // As in the store's benchmark: each file lands on a fresh name.
        std::filesystem::remove(folder / (id + ".kev"));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kVideoSize);
}
BENCHMARK(BM_EvidenceStoreBareSealAndWriteVideo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace kelvora
