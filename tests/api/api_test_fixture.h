#pragma once

#include "api/offline_api.h"
#include "protocol/entry.h"
#include "support/fake_offline_api.h"
#include "support/task_result.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvora::test {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The stored token as the client asks for it. A slow source answers only after a turn of the
// event loop, so a test can act while the client waits for it.
struct TokenSource
{
    std::optional<std::string> token = "token-1";
    bool slow = false;

    QCoro::Task<std::optional<std::string>> read() const
    {
        const std::optional<std::string> answer = token;
        if (slow)
            co_await QCoro::sleepFor(1ms);
        co_return answer;
    }
};

// The client against a fresh fake service, signed in as "token-1" on device "device-a".
class ApiTest : public ::testing::Test
{
protected:
    ApiTest()
        : api(
            fake.baseUrl(), manager, [this] { return tokens.read(); }, 10s, 10s)
    {
        manager.setProxy(QNetworkProxy::NoProxy);
        fake.signIn("token-1", "device-a");
    }

    FakeOfflineApi fake;
    TokenSource tokens;
    QNetworkAccessManager manager;
    OfflineApi api;
};

// `count` chained entries of one device from `firstSeq`, linked to `prevHash`.
inline std::vector<Json> chainOf(const std::string &device, int count, std::int64_t firstSeq = 1,
                                 std::string prevHash = genesisHash())
{
    std::vector<Json> entries;
    for (int i = 0; i < count; ++i) {
        const std::int64_t seq = firstSeq + i;
        Json entry = buildEntry({
            .device = device,
            .deviceTime = 1714550400 + seq,
            .draft = { .kind = "task.done",
                       .voyage = std::nullopt,
                       .day = "2024-05-01",
                       .signer = nullptr,
                       .payload = { { "book", "deck" }, { "task", "1." + std::to_string(seq) } },
                       .bookVersion = "3" },
            .prevHash = prevHash,
            .seq = seq,
            .uuid = device + "-entry-" + std::to_string(seq),
        });
        prevHash = entry["hash"].get<std::string>();
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace kelvora::test
