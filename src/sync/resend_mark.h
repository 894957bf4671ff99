#pragma once

// Entries that a round acknowledged from the server's view of the chain, without the answer
// that carried their verdicts (it was lost to a crash or a time-out), owe the server one more
// upload: the server repeats its verdicts for what it holds. The mark is stored, so that a
// crash before that upload's answer is stored loses nothing, and it is moved past each batch
// whose answer is stored, so that each such entry goes once and not in every round.

#include <cstdint>
#include <optional>
#include <string>

namespace kelvora {

class AppDatabase;

struct ResendMark
{
    std::string device;
    // The chain's entries from this sequence number on go again, acknowledged ones included.
    std::int64_t from = 0;

    bool operator==(const ResendMark &) const = default;
};

// Nothing when there is no mark or it cannot be read: then nothing is owed.
std::optional<ResendMark> readResendMark(AppDatabase &db);
// From inside a keep body; nothing deletes the mark.
void writeResendMarkNested(AppDatabase &db, const std::optional<ResendMark> &mark);

} // namespace kelvora
