/*
 * Shows what the upload client costs on top of plain HTTP. Both benchmarks build their own
 * Loopback, whose constructor does the untimed work: it signs the device in at the fake, chains
 * the entries, keeps their upload body and sends the batch once. The timed loops then repeat that
 * one batch, the first through OfflineApi and the second through postBare, so the gap between the
 * two times is the client's own work.
 */
#include "api/offline_api.h"
#include "api/request_bodies.h"
#include "protocol/entry.h"
#include "support/fake_offline_api.h"
#include "typical_draft.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

// One upload of 200 typical entries through OfflineApi (canonical body, token, time limit,
// answer parsed into an UploadResult) beside posting the same canonical bytes with a bare
// QNetworkAccessManager and reading the answer unparsed. Both go to the same loopback fake,
// which holds the chain already and acknowledges the 200 entries again each time.

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kEntries = 200;
constexpr const char *kDevice = "6f1c2b9e-3d4a-4e5f-8a7b-9c0d1e2f3a4b";

// The member order matters: api is initialised from fake and manager, so both must be declared
// before it and are destroyed after it.
struct Loopback
{
    Loopback()
    {
        manager.setProxy(QNetworkProxy::NoProxy);
        fake.signIn("bench-token", kDevice);
        // The first entry links to the genesis hash and the later ones to the hash of the entry
        // before, while seq runs from 1 to 200.
        std::string previous = genesisHash();
        for (int i = 0; i < kEntries; ++i) {
            Json entry = buildEntry({ .device = kDevice,
                                      .deviceTime = 1700000000 + i,
                                      .draft = bench::typicalDraft(),
                                      .prevHash = previous,
                                      .seq = i + 1,
                                      .uuid = "entry-" + std::to_string(i + 1) });
            previous = entry.at("hash").get<std::string>();
            entries.push_back(std::move(entry));
        }
        body = QByteArray::fromStdString(uploadBody(entries, false, true));
        // Without this first upload, the first timed iteration would store new entries while later
        // ones only repeat known ones.
        QCoro::waitFor(api.upload(entries, false, true));
    }

    static QCoro::Task<std::optional<std::string>> token() { co_return "bench-token"; }

    test::FakeOfflineApi fake;
    QNetworkAccessManager manager;
    OfflineApi api { fake.baseUrl(), manager, &Loopback::token };
    std::vector<Json> entries;
    QByteArray body;
};

// The URL and body are taken by value so that the coroutine frame owns them across the suspension;
// the manager is only referenced and must outlive the task.
QCoro::Task<QByteArray> postBare(QNetworkAccessManager &manager, QUrl url, QByteArray body)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    request.setRawHeader("Authorization", "Bearer bench-token");
    std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
    co_await reply.get();
    co_return reply->readAll();
}

void uploadThroughTheClient(benchmark::State &state)
{
    Loopback loopback;
    for (auto _ : state) {
        // The two flags must match those given to uploadBody in Loopback, or the two benchmarks
        // would send different bytes.
        const UploadResult result = QCoro::waitFor(loopback.api.upload(loopback.entries, false, true));
        if (result.acked.size() != std::size_t(kEntries))
            state.SkipWithError("the fake did not acknowledge every entry");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

void postTheSameBytesBare(benchmark::State &state)
{
    Loopback loopback;
    const QUrl url(QString::fromStdString(loopback.fake.baseUrl() + "/api/offline/v1/entries"));
    for (auto _ : state) {
        const QByteArray answer = QCoro::waitFor(postBare(loopback.manager, url, loopback.body));
        if (answer.isEmpty())
            state.SkipWithError("the fake gave no answer");
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}

BENCHMARK(uploadThroughTheClient)->Unit(benchmark::kMillisecond);
BENCHMARK(postTheSameBytesBare)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kelvora
