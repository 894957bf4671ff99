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
#include <openssl/rand.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// Adding an 8 MiB video to the store (digest, seal, a file flushed to the disk and renamed
// into place, the entry and the row in one transaction) beside sealing the same bytes with the
// bare cipher. Both run through their background workers; the store's database and folder are
// on the same disk as the temporary directory.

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

void BM_EvidenceStoreBareSealVideo(benchmark::State &state)
{
    OpenStore open;
    const EvidenceCipher cipher(open.db->evidenceKey());
    const QByteArray video = randomVideo();
    const std::string id = EntryLog::randomId();
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(cipher.seal(video, id)));
    state.SetBytesProcessed(state.iterations() * kVideoSize);
}
BENCHMARK(BM_EvidenceStoreBareSealVideo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace kelvora
