/*
 * Compares the project's canonical entry hash with a floor that writes the same JSON with
 * nlohmann's dump() and hashes it once. Two inputs, a typical entry and one with a large payload,
 * go through hashEntry and hashDump, which gives four benchmarks. The inputs are built before the
 * timed loops, so only serialising and hashing are measured.
 */
#include "protocol/canonical_json.h"
#include "protocol/entry.h"
#include "typical_draft.h"

#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <array>
#include <string>

namespace {

using Json = nlohmann::ordered_json;

Json typicalEntry()
{
    return kelvora::buildEntry({
        .device = "6f1c2b9e-3d4a-4e5f-8a7b-9c0d1e2f3a4b",
        .deviceTime = 1700000000,
        .draft = kelvora::bench::typicalDraft(),
        .prevHash = kelvora::genesisHash(),
        .seq = 42,
        .uuid = "3e2d1c0b-9a8f-4e7d-b6c5-a4b3c2d1e0f9",
    });
}

// About 64 KiB of rows with texts (some non-ASCII, some with line breaks) and lists.
Json largeEntry()
{
    Json rows = Json::array();
    // The array is written out again before each added row to test its size, which is slow but
    // happens outside the timing; the loop ends at the first size of at least 65,536 bytes.
    for (int i = 0; rows.dump().size() < 64 * 1024; ++i) {
        rows.push_back({ { "row", i },
                         { "text",
                           "Watch " + std::to_string(i) + ": kursi hoidmine, ilm selge.\nWind NW 4, "
                               + "sea state 3, visibility good; \"all\" well." },
                         { "tags", { "bridge", "navigation", "õppus" } },
                         { "hours", { 4, 8, 12 } },
                         { "done", i % 2 == 0 } });
    }
    Json entry = typicalEntry();
    // The payload is swapped after buildEntry ran, so the other fields keep the values of the
    // typical entry.
    entry["payload"] = { { "rows", std::move(rows) }, { "note", std::string(2048, 'x') } };
    return entry;
}

std::string sha256Hex(const std::string &bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned int length = 0;
    // The algorithm is fetched on the first call and kept for the process, so later calls don't
    // pay for the lookup.
    static const EVP_MD *const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, sha256, nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0xA7 gives "a", then "7".
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0F];
    }
    return text;
}

void hashEntry(benchmark::State &state, const Json &entry)
{
    const std::string prevHash = kelvora::genesisHash();
    for (auto _ : state)
        benchmark::DoNotOptimize(kelvora::entryHash(prevHash, entry));
    // The rate counts canonical bytes, while hashDump counts the bytes of dump(), so compare times
    // if the two lengths differ.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kelvora::canonical(entry).size()));
}

// The floor: nlohmann's own writer and one SHA-256 of its text.
void hashDump(benchmark::State &state, const Json &entry)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(sha256Hex(entry.dump()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(entry.dump().size()));
}

void BM_CanonicalTypicalEntryHash(benchmark::State &state)
{
    hashEntry(state, typicalEntry());
}

void BM_CanonicalTypicalFloor(benchmark::State &state)
{
    hashDump(state, typicalEntry());
}

void BM_CanonicalLargeEntryHash(benchmark::State &state)
{
    hashEntry(state, largeEntry());
}

void BM_CanonicalLargeFloor(benchmark::State &state)
{
    hashDump(state, largeEntry());
}

BENCHMARK(BM_CanonicalTypicalEntryHash);
BENCHMARK(BM_CanonicalTypicalFloor);
BENCHMARK(BM_CanonicalLargeEntryHash);
BENCHMARK(BM_CanonicalLargeFloor);

} // namespace
