#pragma once

#include "protocol/entry.h"
#include "store/entry_log.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

namespace kelvora::bench {

// A chained log of one device as the rule benchmarks read it: the stored canonical texts, for
// the floor of parsing each entry once, and the entries as EntryLog::all gives them. Two in
// three entries are acknowledged.
struct StoredLog
{
    std::vector<std::string> texts;
    std::vector<StoredEntry> entries;
};

StoredLog storedLog(int count, const std::function<EntryDraft(int)> &draftNo);

// The floor: parsing every stored text of the log once.
void parseEachOnce(benchmark::State &state, const StoredLog &log);

} // namespace kelvora::bench
