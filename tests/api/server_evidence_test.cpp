/*
 * Pins how listed evidence is read from the server's JSON. One function turns a single item into a
 * ServerEvidence, or into nullopt when the item is unusable; the other finds the list of a book
 * inside a package and gathers its usable items. The uuid, the task and the kind decide whether an
 * item counts, while the remaining values may be malformed without losing it.
 */
#include "api/server_evidence.h"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

// The good item that the other tests copy and spoil. Its source has no counterpart in the struct
// compared below and is passed over. It lacks the second names of uuid and task_key, so spoiling
// either leaves nothing to fall back on.
const Json kItem = {
    { "uuid", "e-1" },   { "task_key", "1.2" }, { "kind", "photo" },   { "mime", "image/jpeg" },
    { "bytes", 1234 },   { "sha256", "ab" },    { "caption", "Deck" }, { "taken_at", "2024-05-01T10:00:00Z" },
    { "source", "web" }, { "has_file", true },  { "removable", true },
};

TEST(ServerEvidence, ReadsEveryKeyOfAListedItem)
{
    EXPECT_EQ(ServerEvidence::fromJson(kItem),
              (ServerEvidence { .uuid = "e-1",
                                .taskKey = "1.2",
                                .kind = "photo",
                                .mime = "image/jpeg",
                                .sha256 = "ab",
                                .caption = "Deck",
                                .takenAt = "2024-05-01T10:00:00Z",
                                .bytes = 1234,
                                .hasFile = true,
                                .removable = true }));

    // The names evidence_uuid and task_no are accepted as well, and the fields not given keep
    // their defaults.
    const Json older = { { "evidence_uuid", "e-2" }, { "task_no", "3.1" }, { "kind", "video" } };
    EXPECT_EQ(ServerEvidence::fromJson(older), (ServerEvidence { .uuid = "e-2", .taskKey = "3.1", .kind = "video" }));
    // A key does not win by merely being present: 7 and null are not text, so the second names are
    // used.
    const Json both = {
        { "uuid", 7 }, { "evidence_uuid", "e-3" }, { "task_key", nullptr }, { "task_no", "2" }, { "kind", "photo" }
    };
    EXPECT_EQ(ServerEvidence::fromJson(both)->uuid, "e-3");
    EXPECT_EQ(ServerEvidence::fromJson(both)->taskKey, "2");
}

TEST(ServerEvidence, ToleratesLooseValuesAndDropsItemsThatAreNotEvidence)
{
    struct Case
    {
        const char *what;
        Json change;
    };
    // These values spoil a field but not the item. 1e300 lies far outside 64 bits, so it cannot
    // simply be converted to an integer.
    const Case loose[] = {
        { "has_file 1", { { "has_file", 1 } } },          { "has_file text", { { "has_file", "true" } } },
        { "removable text", { { "removable", "yes" } } }, { "bytes fraction", { { "bytes", 12.5 } } },
        { "bytes huge", { { "bytes", 1e300 } } },         { "bytes text", { { "bytes", "1234" } } },
        { "caption list", { { "caption", { "a" } } } },   { "mime null", { { "mime", nullptr } } },
    };
    for (const Case &c : loose) {
        Json item = kItem;
        item.update(c.change);
        const std::optional<ServerEvidence> read = ServerEvidence::fromJson(item);
        ASSERT_TRUE(read) << c.what;
        EXPECT_EQ(read->uuid, "e-1") << c.what;
    }
    Json fileAsOne = kItem;
    // The number 1 is not a JSON true and reads as false; likewise a size given as text reads as
    // 0.
    fileAsOne["has_file"] = 1;
    EXPECT_FALSE(ServerEvidence::fromJson(fileAsOne)->hasFile);
    fileAsOne["bytes"] = "1234";
    EXPECT_EQ(ServerEvidence::fromJson(fileAsOne)->bytes, 0);

    // The uuid must be text and not empty, and the task cannot be missing. Of the kinds, photo and
    // video pass in these tests, while audio is refused.
    const Case dropped[] = {
        { "no uuid", { { "uuid", nullptr } } },       { "empty uuid", { { "uuid", "" } } },
        { "uuid number", { { "uuid", 5 } } },         { "no task", { { "task_key", nullptr } } },
        { "kind audio", { { "kind", "audio" } } },    { "kind missing", { { "kind", nullptr } } },
        { "kind list", { { "kind", { "photo" } } } },
    };
    for (const Case &c : dropped) {
        Json item = kItem;
        item.update(c.change);
        EXPECT_FALSE(ServerEvidence::fromJson(item)) << c.what;
    }
    // A list is not an item, even when it holds a good one.
    for (const Json &value : { Json(nullptr), Json("e-1"), Json::array({ kItem }), Json(3) })
        EXPECT_FALSE(ServerEvidence::fromJson(value)) << value.dump();
}

TEST(ServerEvidence, FindsTheBooksListInEitherPlace)
{
    const Json other = { { "uuid", "e-9" }, { "task_key", "9" }, { "kind", "video" } };
    // Two of the five entries are usable. The fourth is an object, but it has neither uuid nor
    // task; the good ones must keep their order.
    const Json list = Json::array({ kItem, "junk", 7, { { "kind", "photo" } }, other });

    // Keeps a missing list (nullopt) apart from an empty one (an empty vector), a difference that
    // the cases below rely on.
    const auto uuids = [](const Json &package, std::string_view book) -> std::optional<std::vector<std::string>> {
        const auto items = serverEvidence(package, book);
        if (!items)
            return std::nullopt;
        std::vector<std::string> found;
        for (const ServerEvidence &item : *items)
            found.push_back(item.uuid);
        return found;
    };
    const std::vector<std::string> both { "e-1", "e-9" };

    EXPECT_EQ(uuids({ { "book_state", { { "deck", { { "evidence", list } } } } } }, "deck"), both);
    EXPECT_EQ(uuids({ { "books", { { "deck", { { "evidence", list } } } } } }, "deck"), both);
    // A null in place of the list sends the search on to books, as does a book_state that is not
    // an object.
    EXPECT_EQ(uuids({ { "book_state", { { "deck", { { "evidence", nullptr } } } } },
                      { "books", { { "deck", { { "evidence", list } } } } } },
                    "deck"),
              both);
    EXPECT_EQ(uuids({ { "book_state", "broken" }, { "books", { { "deck", { { "evidence", list } } } } } }, "deck"),
              both);
    // An empty list is an answer in itself, so the two items under books are not used.
    EXPECT_EQ(uuids({ { "book_state", { { "deck", { { "evidence", Json::array() } } } } },
                      { "books", { { "deck", { { "evidence", list } } } } } },
                    "deck"),
              std::vector<std::string> {});

    struct Case
    {
        const char *what;
        Json package;
    };
    // In the first case an object stands where book_state should have its list. Unlike a null it
    // ends the search, and the good list under books is not used.
    const Case none[] = {
        { "an object where the list belongs, with a list under books",
          { { "book_state", { { "deck", { { "evidence", { { "e-1", kItem } } } } } } },
            { "books", { { "deck", { { "evidence", list } } } } } } },
        { "a text under books", { { "books", { { "deck", { { "evidence", "e-1" } } } } } } },
        { "another book only", { { "books", { { "engine", { { "evidence", list } } } } } } },
        { "no package", Json::object() },
        { "a package that is a list", Json::array({ list }) },
    };
    for (const Case &c : none)
        EXPECT_EQ(uuids(c.package, "deck"), std::nullopt) << c.what;
}

} // namespace
} // namespace kelvora
