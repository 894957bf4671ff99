/*
 * Checks the wording made from an EvidenceItem in English and Estonian: its state, a refusal, the
 * day it was taken and the count line of a task. The items are built in memory by item and ofKind,
 * without a store. The language is passed in as an argument, but the day depends on the time zone
 * of the process, so the tests that look at a day keep a TimeZone object alive around the call.
 */
#include "ui/evidence/evidence_texts.h"

#include "l10n/app_localizations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace kelvora {
namespace {

using State = EvidenceState;

const AppLocalizations &en = lookupAppLocalizations(u"en");
const AppLocalizations &et = lookupAppLocalizations(u"et");

// The defaults describe an item that was not refused and was taken at ten in the morning UTC, so a
// case names only what it is about.
EvidenceItem item(State state, std::optional<std::string> refusal = {}, std::string takenAt = "2024-05-01T10:00:00Z")
{
    EvidenceItem made;
    made.evidenceUuid = "e1";
    made.kind = "photo";
    made.state = state;
    made.refusal = std::move(refusal);
    made.takenAt = std::move(takenAt);
    return made;
}

EvidenceItem ofKind(const std::string &kind)
{
    EvidenceItem made = item(State::sent);
    made.kind = kind;
    return made;
}

// The process's time zone for one test; the one before comes back after it.
class TimeZone
{
public:
    // The old value is copied into a string before setenv, because the pointer from getenv may no
    // longer hold after the variable is changed. tzset makes the C library read TZ again.
    explicit TimeZone(const char *zone)
    {
        if (const char *before = std::getenv("TZ"))
            _before = before;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // A variable that was not set before is removed, not set to an empty text: an empty TZ is a
    // setting of its own and would not bring back the system's zone.
    ~TimeZone()
    {
        if (_before)
            ::setenv("TZ", _before->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would put the old zone back a second time, perhaps in the middle of another test.
    TimeZone(const TimeZone &) = delete;
    TimeZone &operator=(const TimeZone &) = delete;

private:
    // Empty when TZ was not set at all, which the destructor keeps apart from a TZ set to an empty
    // text.
    std::optional<std::string> _before;
};

TEST(EvidenceTexts, StateTextsInBothLanguages)
{
    // Two refusal codes have a sentence of their own. "check" and a refusal without a code share
    // the general one, so an unfamiliar code still gives a readable text.
    const struct
    {
        EvidenceItem item;
        const char *english;
        const char *estonian;
    } cases[] = {
        { item(State::waiting), "on this device – waiting", "selles seadmes – ootab saatmist" },
        { item(State::waitingWifi), "on this device – waits for Wi-Fi", "selles seadmes – ootab Wi-Fi-t" },
        { item(State::sent), "sent", "saadetud" },
        { item(State::refused, "evidence_locked"), "The task is signed: its evidence can no longer be changed.",
          "Ülesanne on allkirjastatud: selle tõendeid ei saa enam muuta." },
        { item(State::refused, "book_locked"), "The record book is submitted: evidence cannot be changed.",
          "Praktikapäevik on esitatud: tõendeid ei saa muuta." },
        { item(State::refused, "check"), "Not saved in the record book. Remove it.",
          "Praktikapäevikusse ei salvestatud. Eemalda see." },
        { item(State::refused), "Not saved in the record book. Remove it.",
          "Praktikapäevikusse ei salvestatud. Eemalda see." },
        { item(State::awaitingFile), "the file is still on its way", "fail on veel teel" },
        { item(State::webVideo), "Video – open on the web", "Video – vaata veebis" },
        // A refusal code on an item that is not refused does not change its text.
        { item(State::unsendable, "missing"),
          "This photo or video could not be sent and can no longer be removed. The file is not in the record book.",
          "Seda fotot või videot ei õnnestunud saata ja seda ei saa enam eemaldada. Faili praktikapäevikus ei ole." },
        { item(State::sent, "book_locked"), "sent", "saadetud" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(evidenceStateText(en, c.item), QString::fromUtf8(c.english));
        EXPECT_EQ(evidenceStateText(et, c.item), QString::fromUtf8(c.estonian));
    }
}

TEST(EvidenceTexts, RefusalsInBothLanguages)
{
    // Codes are matched exactly, including case: "TOO_LONG" is not "too_long" and falls back to
    // the sentence on formats, as the empty code does.
    const struct
    {
        const char *code;
        const char *english;
        const char *estonian;
    } cases[] = {
        { "too_long", "The video is longer than 30 seconds.", "Video on pikem kui 30 sekundit." },
        { "video_too_big", "The video is larger than 8 MB.", "Video on suurem kui 8 MB." },
        { "photo_too_big", "The photo is too large.", "Foto on liiga suur." },
        { "codec", "The video must be an H.264 MP4.", "Video peab olema H.264 MP4." },
        { "format", "Only JPEG or PNG photos and MP4 videos can be added.",
          "Lisada saab ainult JPEG- või PNG-fotosid ja MP4-videoid." },
        { "", "Only JPEG or PNG photos and MP4 videos can be added.",
          "Lisada saab ainult JPEG- või PNG-fotosid ja MP4-videoid." },
        { "TOO_LONG", "Only JPEG or PNG photos and MP4 videos can be added.",
          "Lisada saab ainult JPEG- või PNG-fotosid ja MP4-videoid." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(refusedText(en, c.code), QString::fromUtf8(c.english));
        EXPECT_EQ(refusedText(et, c.code), QString::fromUtf8(c.estonian));
    }
}

TEST(EvidenceTexts, TheDayIsTheLocalDayOfTheMomentTaken)
{
    const struct
    {
        const char *zone;
        const char *takenAt;
        // The moment is moved to the zone before its day is read. 22:30 UTC on 31 December is
        // 00:30 on 1 January in Tallinn, two hours ahead in winter; 23:30+03:00 in May is 23:30
        // there as well, so the day stays. The day is empty when the text is no full date or names
        // a day that does not exist: 30 February is not rolled on into March.
        const char *day;
    } cases[] = {
        // Late in the UTC evening is the next morning in New Zealand, still the evening before
        // in Honolulu: the first ten characters of the text would be wrong in both.
        { "Pacific/Auckland", "2024-05-01T20:00:00Z", "2024-05-02" },
        { "Pacific/Honolulu", "2024-05-01T05:00:00Z", "2024-04-30" },
        { "Pacific/Auckland", "2024-05-01T20:00:00.250Z", "2024-05-02" },
        { "Europe/Tallinn", "2024-12-31T22:30:00Z", "2025-01-01" },
        { "Europe/Tallinn", "2024-05-01T23:30:00+03:00", "2024-05-01" },
        { "UTC", "2024-05-01T10:00:00Z", "2024-05-01" },
        // A bare day is that day wherever the device is.
        { "Pacific/Honolulu", "2024-05-01", "2024-05-01" },
        { "UTC", "2024-05", "" },
        { "UTC", "", "" },
        { "UTC", "not a time at all", "" },
        { "UTC", "2024-02-30T10:00:00Z", "" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.takenAt);
        // Made anew in each round and alive until its end, so the zone is in force for the call
        // below and the old one is back before the next case.
        const TimeZone zone(c.zone);
        EXPECT_EQ(evidenceDay(item(State::sent, {}, c.takenAt)), QString::fromUtf8(c.day));
    }
}

TEST(EvidenceTexts, DayAndStateLeaveOutWhatIsEmpty)
{
    const TimeZone zone("UTC");
    EXPECT_EQ(evidenceDayAndState(en, item(State::sent)), QStringLiteral("2024-05-01 · sent"));
    // "2024" gives no day, so the separator is left out with it and the state text stands alone.
    EXPECT_EQ(evidenceDayAndState(et, item(State::awaitingFile, {}, "2024")), QStringLiteral("fail on veel teel"));
}

TEST(EvidenceTexts, SummaryCountsPhotosAndVideosWithTheOneItemForm)
{
    const EvidenceItem photo = ofKind("photo");
    const EvidenceItem video = ofKind("video");
    // Anything that is not a video counts as a photo.
    const EvidenceItem other = ofKind("");
    // The photos come first whatever the order of the items, and a kind with none is left out.
    // Video, other, video gives "1 photo, 2 videos"; a single video gives "1 video" with no word
    // on photos.
    const struct
    {
        std::vector<EvidenceItem> items;
        const char *english;
        const char *estonian;
    } cases[] = {
        { { photo, photo, video }, "1.2 · 2 photos, 1 video", "1.2 · 2 fotot, 1 video" },
        { { video }, "1.2 · 1 video", "1.2 · 1 video" },
        { { photo }, "1.2 · 1 photo", "1.2 · 1 foto" },
        { { video, other, video }, "1.2 · 1 photo, 2 videos", "1.2 · 1 foto, 2 videot" },
        { { photo, photo, photo, photo, photo }, "1.2 · 5 photos", "1.2 · 5 fotot" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.english);
        EXPECT_EQ(evidenceSummaryText(en, "1.2", c.items), QString::fromUtf8(c.english));
        EXPECT_EQ(evidenceSummaryText(et, "1.2", c.items), QString::fromUtf8(c.estonian));
    }
}

} // namespace
} // namespace kelvora
