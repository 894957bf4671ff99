#pragma once

#include "protocol/entry.h"

namespace kelvora::bench {

// An officer's signature of three tasks, as the signing flow drafts it.
inline EntryDraft typicalDraft()
{
    return {
        .kind = "task.sign",
        .voyage = "0b7e4f2a-1c3d-4e5f-9a8b-7c6d5e4f3a2b",
        .day = "2024-05-01",
        .signer = { { "officer", "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d" }, { "method", "offline_pin" } },
        .payload = { { "book", "deck" },
                     { "tasks", { "1.1", "1.2", "2.4" } },
                     { "reason", "Checked on the bridge watch" },
                     { "remark", "Satisfactory, näidatud" } },
        .bookVersion = "3",
    };
}

} // namespace kelvora::bench
