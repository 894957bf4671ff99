/*
 * Builds a log in memory, without a database, and measures the parsing of its texts. Each entry
 * carries the hash of the one before, so entries are made strictly in order, and each is kept
 * twice: as canonical text and as a StoredEntry holding the parsed JSON.
 */
#include "stored_log.h"

#include "protocol/canonical_json.h"

namespace kelvora::bench {

namespace {
constexpr const char *kDevice = "6f1c2b9e-3d4a-4e5f-8a7b-9c0d1e2f3a4b";
}

StoredLog storedLog(int count, const std::function<EntryDraft(int)> &draftNo)
{
    StoredLog log;
    // The first entry has no predecessor and links to the genesis hash instead.
    std::string previous = genesisHash();
    for (int i = 0; i < count; ++i) {
        const EntryDraft draft = draftNo(i);
        // seq counts from 1 while i counts from 0. The number in the uuid starts at twelve digits
        // so that its last group keeps the right length without padding: i = 7 ends in
        // 100000000007.
        nlohmann::ordered_json entry = buildEntry({ .device = kDevice,
                                                    .deviceTime = 1714550400 + i,
                                                    .draft = draft,
                                                    .prevHash = previous,
                                                    .seq = i + 1,
                                                    .uuid = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i) });
        // From here `previous` is this entry's own hash, which both stored.hash and the next round
        // use. The hash, text and uuid have to be read before the entry is moved into stored.json.
        previous = entry.at("hash").get<std::string>();
        log.texts.push_back(canonicalString(entry));
        StoredEntry stored;
        stored.id = i + 1;
        stored.deviceUuid = kDevice;
        stored.seq = i + 1;
        stored.kind = draft.kind;
        stored.uuid = entry.at("uuid").get<std::string>();
        stored.hash = previous;
        // Indexes 0, 3, 6 and so on stay unacknowledged, spread through the log rather than
        // gathered at its end.
        stored.acked = i % 3 != 0;
        stored.json = std::move(entry);
        log.entries.push_back(std::move(stored));
    }
    return log;
}

void parseEachOnce(benchmark::State &state, const StoredLog &log)
{
    for (auto _ : state) {
        // Made anew in each iteration, so the time includes building and freeing all the parsed
        // values; reserve keeps regrowth of the vector out of it.
        std::vector<nlohmann::ordered_json> parsed;
        parsed.reserve(log.texts.size());
        for (const std::string &text : log.texts)
            parsed.push_back(nlohmann::ordered_json::parse(text));
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(log.texts.size()));
}

} // namespace kelvora::bench
