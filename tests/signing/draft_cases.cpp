/*
 * Wraps a draft in a first log entry with a fixed device, time and uuid, so that only the draft
 * varies between calls.
 */
#include "draft_cases.h"

namespace kelvora::test {

std::vector<std::string> shapeProblems(const EntryDraft &draft)
{
    const nlohmann::ordered_json entry = buildEntry({
        .device = "0d6f3c2e-5b8a-4f4e-9a51-2c7d8e9f0a1b",
        .deviceTime = 1717000000,
        .draft = draft,
        .prevHash = genesisHash(),
        .seq = 1,
        .uuid = "6b1f4a0e-2d3c-4b5a-8e9f-0a1b2c3d4e5f",
    });
    return entryShapeErrors(entry);
}

void expectDraft(const EntryDraft &draft, const EntryDraft &expected)
{
    EXPECT_EQ(draft, expected);
    // The text also tells 1 from 1.0, which nlohmann equality does not.
    EXPECT_EQ(draft.payload.dump(), expected.payload.dump());
    EXPECT_EQ(shapeProblems(draft), std::vector<std::string> {});
}

} // namespace kelvora::test
