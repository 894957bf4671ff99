/*
 * Checks the log entry drafts for adding and removing evidence without a database or files.
 * Addition holds a full set of valid arguments, and a case changes only what it is about before
 * draft() passes them to addEvidence, so a refusal can be traced to that change. The add cases
 * cover payload layout, refusals, size limits, caption cleaning and the two ways the time is
 * written; the last test covers removeEvidence. A refusal is an ArgumentError, and where its text
 * is checked, the whole message must match.
 */
#include "evidence/evidence_drafts.h"

#include "protocol/text.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

// Sixty-four lowercase hex digits satisfy the digest rule, and no real content has to be hashed
// because addEvidence gets only the text.
const std::string digest(64, 'a');
const QDateTime noonUtc(QDate(2024, 5, 1), QTime(12, 0, 0), QTimeZone::utc());

// Every argument of addEvidence, valid until a case changes one.
struct Addition
{
    // The tests set fields with designated initializers such as { .bytes, .kind, .mime }, which
    // C++ accepts only in declaration order, so moving a field here can stop them compiling.
    std::string book = "deck";
    std::string bookVersion = "5";
    std::int64_t bytes = 1000;
    std::string caption = "Chart";
    std::string kind = "photo";
    std::string mime = "image/jpeg";
    std::string sha256 = digest;
    QDateTime takenAt = noonUtc;
    std::string taskKey = "1.1";
    std::string uuid = "3f2b8c1e-0a4d-4e59-9b7c-2d1e0f3a4b5c";

    EntryDraft draft() const
    {
        // The arguments go by position and many are strings, so two swapped ones would still
        // compile.
        return addEvidence(book, bookVersion, bytes, caption, kind, mime, sha256, takenAt, taskKey, uuid);
    }
};

TEST(AddEvidence, BuildsThePayloadInItsKeyOrder)
{
    const EntryDraft draft = Addition {}.draft();
    EXPECT_EQ(draft.kind, "evidence.add");
    EXPECT_EQ(draft.voyage, std::nullopt);
    EXPECT_EQ(draft.day, "2024-05-01");
    EXPECT_EQ(draft.signer, nullptr);
    EXPECT_EQ(draft.bookVersion, "5");
    // Comparing the dumped text makes key order and value types part of the check: bytes must
    // appear as the number 1000, not as "1000".
    EXPECT_EQ(draft.payload.dump(),
              Json({ { "evidence_uuid", "3f2b8c1e-0a4d-4e59-9b7c-2d1e0f3a4b5c" },
                     { "book", "deck" },
                     { "task_key", "1.1" },
                     { "kind", "photo" },
                     { "mime", "image/jpeg" },
                     { "bytes", 1000 },
                     { "sha256", digest },
                     { "caption", "Chart" },
                     { "taken_at", "2024-05-01T12:00:00Z" } })
                  .dump());
}

TEST(AddEvidence, RefusesBadInputWithTheFirstBrokenRule)
{
    struct Case
    {
        const char *name;
        std::function<void(Addition &)> change;
        std::string message;
    };
    // Except where a case says otherwise, one rule is broken at a time. "video as JPEG" changes
    // only the kind and so keeps the photo's mime, which is what makes the pair wrong.
    const Case cases[] = {
        { "no uuid", [](Addition &a) { a.uuid.clear(); }, "uuid, book and task are needed" },
        { "no book, and a bad kind too",
          [](Addition &a) {
              // Two rules are broken here, and the expected message is the one for the empty book,
              // which pins the needed fields as checked before the kind.
              a.book.clear();
              a.kind = "audio";
          },
          "uuid, book and task are needed" },
        { "no task", [](Addition &a) { a.taskKey.clear(); }, "uuid, book and task are needed" },
        { "kind audio", [](Addition &a) { a.kind = "audio"; }, "kind must be photo or video: audio" },
        { "kind in capitals", [](Addition &a) { a.kind = "Photo"; }, "kind must be photo or video: Photo" },
        { "photo as PNG", [](Addition &a) { a.mime = "image/png"; }, "photo must be image/jpeg, not image/png" },
        { "video as JPEG", [](Addition &a) { a.kind = "video"; }, "video must be video/mp4, not image/jpeg" },
        { "empty photo", [](Addition &a) { a.bytes = 0; }, "photo of 0 bytes" },
        { "negative size", [](Addition &a) { a.bytes = -1; }, "photo of -1 bytes" },
        { "photo one byte over", [](Addition &a) { a.bytes = 2'097'153; }, "photo of 2097153 bytes" },
        { "video one byte over",
          [](Addition &a) {
              a.kind = "video";
              // The mime has to change along with the kind, or the pair itself would be refused.
              // The size is 8 * 1024 * 1024 + 1, one byte past the video limit.
              a.mime = "video/mp4";
              a.bytes = 8'388'609;
          },
          "video of 8388609 bytes" },
        { "digest in capitals", [](Addition &a) { a.sha256 = std::string(64, 'A'); },
          "sha256 is not 64 lowercase hex characters" },
        { "digest one short", [](Addition &a) { a.sha256.pop_back(); }, "sha256 is not 64 lowercase hex characters" },
        { "digest with a g", [](Addition &a) { a.sha256.back() = 'g'; }, "sha256 is not 64 lowercase hex characters" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Addition addition;
        c.change(addition);
        try {
            addition.draft();
            // Reached only when draft() did not throw. ADD_FAILURE records the failure without
            // leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const ArgumentError &error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

TEST(AddEvidence, TakesEachKindUpToItsLimit)
{
    struct Case
    {
        std::string kind;
        std::string mime;
        std::int64_t bytes;
    };
    // Both ends of each range are accepted: 1 byte, and 2 * 1024 * 1024 = 2'097'152 for a photo or
    // 8 * 1024 * 1024 = 8'388'608 for a video. The refusal cases above start one byte outside.
    for (const Case &c : { Case { "photo", "image/jpeg", 1 }, Case { "photo", "image/jpeg", 2'097'152 },
                           Case { "video", "video/mp4", 1 }, Case { "video", "video/mp4", 8'388'608 } }) {
        SCOPED_TRACE(c.kind + " of " + std::to_string(c.bytes));
        Addition addition { .bytes = c.bytes, .kind = c.kind, .mime = c.mime };
        EXPECT_EQ(addition.draft().payload["bytes"], c.bytes);
    }
}

TEST(AddEvidence, CleansTheCaption)
{
    struct Case
    {
        const char *name;
        std::string given;
        std::string kept;
    };
    const std::string letters250(250, 'x');
    // 201 letters of two bytes make 402 bytes. Keeping 400 bytes, or 200 letters, shows that the
    // limit counts characters and that none is cut in half.
    const std::string umlauts201 = [] {
        std::string text;
        for (int i = 0; i < 201; ++i)
            text += "\xc3\xb6"; // ö
        return text;
    }();
    // Texts with a NUL are built with an explicit length, since a plain literal would end at the
    // first NUL. In the last case the order matters: cutting "10 spaces + 250 letters" to 200
    // first would leave only 190 letters after trimming.
    const Case cases[] = {
        { "plain", "Radar", "Radar" },
        { "250 letters", letters250, std::string(200, 'x') },
        { "201 two-byte letters keep 200 whole ones", umlauts201, umlauts201.substr(0, 400) },
        { "only spaces and NULs", std::string(" \0 \t\0", 5), "" },
        { "NULs inside", std::string("Ra\0dar", 6), "Radar" },
        { "non-breaking and ideographic spaces", "\xc2\xa0 Radar \xe3\x80\x80", "Radar" },
        { "spaces inside stay", "  bridge  wing ", "bridge  wing" },
        { "trimmed before the cut", std::string(10, ' ') + letters250, std::string(200, 'x') },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Addition addition { .caption = c.given };
        EXPECT_EQ(addition.draft().payload["caption"], c.kept);
    }
}

TEST(AddEvidence, RefusesACaptionThatIsNotUtf8)
{
    // The byte 0xff can't occur in UTF-8, so the caption is refused rather than repaired or
    // shortened.
    Addition addition { .caption = "\xff" };
    EXPECT_THROW(addition.draft(), ArgumentError);
}

TEST(AddEvidence, DayIsLocalWhileTakenAtIsUtc)
{
    struct Case
    {
        const char *name;
        QDateTime takenAt;
        std::string day;
        std::string takenAtText;
    };
    // Fixed offsets keep the expected values free of daylight saving rules and of the time zone
    // data on the machine.
    const QTimeZone tallinnSummer = QTimeZone(3 * 3600);
    const QTimeZone newYork = QTimeZone(-5 * 3600);
    const Case cases[] = {
        { "just after local midnight east of UTC", QDateTime(QDate(2024, 5, 2), QTime(0, 30, 0), tallinnSummer),
          "2024-05-02", "2024-05-01T21:30:00Z" },
        { "late evening west of UTC", QDateTime(QDate(2024, 12, 31), QTime(22, 15, 9), newYork), "2024-12-31",
          "2025-01-01T03:15:09Z" },
        { "fractions of a second dropped", QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 999), QTimeZone::utc()),
          "2024-05-01", "2024-05-01T12:00:00Z" },
        { "a small year padded", QDateTime(QDate(987, 3, 4), QTime(5, 6, 7), QTimeZone::utc()), "0987-03-04",
          "0987-03-04T05:06:07Z" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const EntryDraft draft = Addition { .takenAt = c.takenAt }.draft();
        // The day is the date in the offset that takenAt carries, while taken_at is converted. For
        // example 00:30 on 2 May at +3 hours gives day 2024-05-02 but 21:30 on 1 May in UTC.
        EXPECT_EQ(draft.day, c.day);
        EXPECT_EQ(draft.payload["taken_at"], c.takenAtText);
    }
}

TEST(RemoveEvidence, BuildsTheRemovalOrRefusesIt)
{
    const EntryDraft draft = removeEvidence("5", "2024-05-03", "u-1");
    // The whole draft is compared, so the fields not named here, such as voyage and signer, must
    // keep their defaults.
    EXPECT_EQ(draft,
              (EntryDraft { .kind = "evidence.remove",
                            .day = "2024-05-03",
                            .payload = Json { { "evidence_uuid", "u-1" } },
                            .bookVersion = "5" }));

    struct Case
    {
        std::string day;
        std::string uuid;
        std::string message;
    };
    // The day must have its full ten-character form: a month without its zero, an empty text and a
    // date followed by a time are refused, and the message repeats the text given.
    for (const Case &c :
         { Case { "2024-05-03", "", "uuid is needed" }, Case { "2024-5-03", "u", "day is not YYYY-MM-DD: 2024-5-03" },
           Case { "", "u", "day is not YYYY-MM-DD: " },
           Case { "2024-05-03T10:00", "u", "day is not YYYY-MM-DD: 2024-05-03T10:00" } }) {
        SCOPED_TRACE(c.day + "/" + c.uuid);
        try {
            removeEvidence("5", c.day, c.uuid);
            ADD_FAILURE() << "accepted";
        } catch (const ArgumentError &error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

} // namespace
} // namespace kelvora
