/*
 * Pins the JSON text a sync summary is stored as: writing gives one exact text, reading it back
 * gives an equal summary, and damaged text throws SyncSummaryError instead of yielding a
 * half-filled value.
 */
#include "sync/sync_summary.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvora {
namespace {

TEST(SyncSummary, WritesItsMembersInOrderAndReadsThemBack)
{
    const SyncSummary summary { .sent = 3, .checks = 1, .conflicts = 2, .at = 1714550400, .leftoverRefused = 4 };
    EXPECT_EQ(summary.toText(), R"({"sent":3,"checks":1,"conflicts":2,"at":1714550400,"leftover_refused":4})");
    EXPECT_EQ(SyncSummary::fromText(summary.toText()), summary);
}

TEST(SyncSummary, LeftoverRefusedIsOptional)
{
    for (const std::string text : { R"({"sent":1,"checks":0,"conflicts":0,"at":5})",
                                    R"({"sent":1,"checks":0,"conflicts":0,"at":5,"leftover_refused":null})" }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(SyncSummary::fromText(text), (SyncSummary { .sent = 1, .at = 5 }));
    }
}

TEST(SyncSummary, ADamagedStoredSummaryIsRefusedWithItsOwnError)
{
    // The brackets balance, so this is valid JSON nested 100000 levels deep; a reader that
    // recursed once per level could exhaust the stack before it could throw.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The number cases test type and range apart: 1.0 is whole but written as a float, 1e400
    // exceeds a double, and 18446744073709551615 is 2^64 - 1, above the largest signed 64-bit
    // integer.
    const std::string cases[] = {
        "",
        "{\"sent\":1,",
        "not json",
        "[]",
        "7",
        "null",
        deep,
        R"({"checks":0,"conflicts":0,"at":5})",
        R"({"sent":null,"checks":0,"conflicts":0,"at":5})",
        R"({"sent":"1","checks":0,"conflicts":0,"at":5})",
        R"({"sent":1.0,"checks":0,"conflicts":0,"at":5})",
        R"({"sent":1e400,"checks":0,"conflicts":0,"at":5})",
        R"({"sent":18446744073709551615,"checks":0,"conflicts":0,"at":5})",
        R"({"sent":true,"checks":0,"conflicts":0,"at":5})",
        R"({"sent":1,"checks":0,"conflicts":0,"at":{"s":5}})",
        R"({"sent":1,"checks":0,"conflicts":0,"at":5,"leftover_refused":"2"})",
    };
    for (const std::string &text : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        EXPECT_THROW(SyncSummary::fromText(text), SyncSummaryError);
    }
}

} // namespace
} // namespace kelvora
