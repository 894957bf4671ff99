/*
 * Checks the rules behind the voyages page as plain functions, without a screen: which buttons a
 * voyage gets, which days a confirmation may carry, and what a card and the confirmation summary
 * say. Most tests start from deviceVoyage, change the fields a case is about and compare the whole
 * result. Days are passed as text, today included, so no result hangs on the clock. Texts are
 * checked through the English and Estonian localizations, which the tests share as constants.
 */
#include "ui/screens/voyage_rules.h"
#include "ui/screens/voyages_screen.h"

#include "l10n/app_localizations.h"
#include "support/entry_builder.h"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;

const AppLocalizationsEn en;
const AppLocalizationsEt et;

// An open proposal with its optional company IMO, actual sign-off and new-ship end left unset. It
// is returned by value, so a test can change its voyage without touching the next case.
VoyageInfo deviceVoyage()
{
    return { .uuid = "v-1",
             .shipName = "Nordic Tern",
             .imo = "9074729",
             .companyName = "Tern Shipping",
             .signOn = "2024-04-01",
             .signOffPlanned = "2024-08-31",
             .book = "deck",
             .practice = 1,
             .proposedHere = true };
}

// Builds the corrections an officer would make. The values are Json and not strings, so a case can
// also pass a number or null where a text is expected.
JsonFields fieldsOf(std::initializer_list<std::pair<const char *, Json>> values)
{
    JsonFields fields;
    for (const auto &[key, value] : values)
        fields.set(key, value);
    return fields;
}

TEST(VoyageActions, WhichButtonsForWhichVoyage)
{
    // An empty expected value means no button at all. The uuid is tested first in effect: with the
    // prefix "period:" a voyage gets no button whether it is confirmed or not, while for "v-1" the
    // confirmed flag and then the actual sign-off decide.
    const struct
    {
        const char *what;
        std::string uuid;
        bool confirmed;
        std::optional<std::string> signOffActual;
        VoyageActions expected;
    } cases[] = {
        { "a server period, unconfirmed", "period:11", false, std::nullopt, {} },
        { "a server period, confirmed", "period:11", true, std::nullopt, {} },
        { "not confirmed", "v-1", false, std::nullopt, { .edit = true, .confirm = true } },
        { "not confirmed, whatever its sign-off", "v-1", false, "2024-05-01", { .edit = true, .confirm = true } },
        { "confirmed, no actual sign-off", "v-1", true, std::nullopt, { .signOff = true } },
        { "confirmed and signed off", "v-1", true, "2024-05-01", {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VoyageInfo voyage = deviceVoyage();
        voyage.uuid = c.uuid;
        voyage.confirmed = c.confirmed;
        voyage.signOffActual = c.signOffActual;
        EXPECT_EQ(voyageActions(voyage), c.expected);
        // canConfirm has to agree with the confirm button in each case, otherwise a card could
        // offer a step that the rule refuses.
        EXPECT_EQ(canConfirm(voyage), c.expected.confirm);
    }
}

// The first day is the later of the stored and the corrected sign-on. The last day is the earliest
// of today, the stored sign-off (the actual one if there is one, else the planned one), the
// new-ship end and the corrected planned sign-off. With today 2024-05-06, planned 2024-08-31,
// new-ship end 2024-04-14 and a corrected sign-off of 2024-04-30, the last day is 2024-04-14.
// Corrections can therefore narrow the range but not widen it.
TEST(ConfirmDayRange, FitsTheStoredAndTheCorrectedVoyageAndNeverPassesToday)
{
    const struct
    {
        const char *what;
        std::string signOn;
        std::optional<std::string> planned;
        std::optional<std::string> actual;
        std::optional<std::string> newShipEnd;
        JsonFields corrections;
        std::string today;
        // First and last day as text. The pair is not put in order: a voyage starting on
        // 2024-05-07 with today 2024-05-06 gives a first day after the last, and a missing sign-on
        // gives an empty first day. A caller has to test for both before it offers a choice of
        // days.
        std::pair<std::string, std::string> expected;
    } cases[] = {
        { "an open voyage ends today", "2024-04-01", "2024-08-31", {}, {}, {}, "2024-05-06",
          { "2024-04-01", "2024-05-06" } },
        { "a voyage that starts tomorrow: first after last", "2024-05-07", "2024-08-31", {}, {}, {}, "2024-05-06",
          { "2024-05-07", "2024-05-06" } },
        { "no sign-on: no first day", "", "2024-08-31", {}, {}, {}, "2024-05-06", { "", "2024-05-06" } },
        { "the planned sign-off before today", "2024-04-01", "2024-04-20", {}, {}, {}, "2024-05-06",
          { "2024-04-01", "2024-04-20" } },
        { "the actual sign-off decides over the planned one", "2024-04-01", "2024-04-20", "2024-04-25", {}, {},
          "2024-05-06", { "2024-04-01", "2024-04-25" } },
        { "a new-ship end ends it as well", "2024-04-01", "2024-08-31", {}, "2024-04-14", {}, "2024-05-06",
          { "2024-04-01", "2024-04-14" } },
        { "a corrected planned sign-off before today", "2024-04-01", "2024-08-31", {}, {},
          fieldsOf({ { "sign_off_planned", "2024-04-30" } }), "2024-05-06", { "2024-04-01", "2024-04-30" } },
        { "a corrected planned sign-off cannot stretch the stored one", "2024-04-01", "2024-04-20", {}, {},
          fieldsOf({ { "sign_off_planned", "2024-04-30" } }), "2024-05-06", { "2024-04-01", "2024-04-20" } },
        { "the new-ship end holds under a corrected planned sign-off", "2024-04-01", "2024-08-31", {}, "2024-04-14",
          fieldsOf({ { "sign_off_planned", "2024-04-30" } }), "2024-05-06", { "2024-04-01", "2024-04-14" } },
        { "a later corrected sign-on raises the first day", "2024-04-01", "2024-08-31", {}, {},
          fieldsOf({ { "sign_on", "2024-04-10" } }), "2024-05-06", { "2024-04-10", "2024-05-06" } },
        { "an earlier corrected sign-on does not lower it", "2024-04-01", "2024-08-31", {}, {},
          fieldsOf({ { "sign_on", "2024-03-10" } }), "2024-05-06", { "2024-04-01", "2024-05-06" } },
        { "corrections that are not texts count as none", "2024-04-01", "2024-04-20", {}, {},
          fieldsOf({ { "sign_on", 20240410 }, { "sign_off_planned", nullptr } }), "2024-05-06",
          { "2024-04-01", "2024-04-20" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VoyageInfo voyage = deviceVoyage();
        voyage.signOn = c.signOn;
        voyage.signOffPlanned = c.planned;
        voyage.signOffActual = c.actual;
        voyage.newShipEnd = c.newShipEnd;
        EXPECT_EQ(confirmDayRange(voyage, c.corrections, c.today), c.expected);
    }
}

// Two steps are tested together: latestLocal picks the entry that counts for the voyage, and
// voyageCardText turns its result into a label. An entry without a result reads as waiting even
// when the package already has the voyage. Once there is a result, a status from the package hides
// the label, since the package then speaks for the voyage.
TEST(VoyageLocalState, ByTheLatestEntryOfTheVoyageAndWhetherThePackageKnowsIt)
{
    const Json ofVoyage = { { "voyage_uuid", "v-1" } };
    const Json ofOther = { { "voyage_uuid", "v-2" } };
    const struct
    {
        const char *what;
        // The entries in log order, the newest last. In the case of three entries, the update of
        // v-1 has no result and comes after the acknowledged proposal, so the label is "waiting";
        // the later "check" belongs to v-2 and does not count.
        std::vector<test::EntryBuilder> log;
        // The voyage's status in the package; unset means that the package does not know the
        // voyage.
        std::optional<std::string> status;
        std::optional<QString> label;
    } cases[] = {
        { "no entry of the voyage", { test::entry("voyage.propose", ofOther) }, std::nullopt, std::nullopt },
        { "not acknowledged", { test::entry("voyage.propose", ofVoyage) }, std::nullopt,
          QStringLiteral("on this device – waiting") },
        { "not acknowledged, known to the package", { test::entry("voyage.propose", ofVoyage) }, "proposed",
          QStringLiteral("on this device – waiting") },
        { "acknowledged with check", { test::entry("voyage.propose", ofVoyage).result("check") }, std::nullopt,
          QStringLiteral("on this device – check") },
        { "acknowledged pending", { test::entry("voyage.propose", ofVoyage).result("pending") }, std::nullopt,
          QStringLiteral("on this device – pending") },
        { "acknowledged as anything else", { test::entry("voyage.propose", ofVoyage).result("ok") }, std::nullopt,
          QStringLiteral("on this device – sent") },
        { "acknowledged and in the package", { test::entry("voyage.propose", ofVoyage).result("check") },
          "proposed", std::nullopt },
        { "the last entry of the voyage counts",
          { test::entry("voyage.propose", ofVoyage).result("ok"), test::entry("voyage.update", ofVoyage),
            test::entry("voyage.update", ofOther).result("check") },
          std::nullopt, QStringLiteral("on this device – waiting") },
        { "other kinds and payloads that are not maps are passed over",
          { test::entry("voyage.propose", ofVoyage).result("pending"), test::entry("task.sign", ofVoyage),
            test::entry("voyage.update", Json::array({ "v-1" })) },
          std::nullopt, QStringLiteral("on this device – pending") },
        { "a voyage uuid that is not a text", { test::entry("voyage.update", { { "voyage_uuid", 1 } }) },
          std::nullopt, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VoyageInfo voyage = deviceVoyage();
        voyage.status = c.status;
        // The uuid asked for is the one deviceVoyage carries, so the entry and the card belong to
        // the same voyage.
        const VoyageCardText card = voyageCardText(voyage, latestLocal(test::logOf(c.log), "v-1"), {}, en);
        EXPECT_EQ(card.localLabel, c.label);
    }
}

// The name is fixed and differs from the names in the package, so a line with "Ann Lee" must come
// from the device. Without a user the officer can be matched by uuid alone.
LocalOfficer localOfficer(std::string uuid, std::string voyage, std::optional<std::int64_t> user = std::nullopt)
{
    LocalOfficer officer;
    officer.officerUuid = std::move(uuid);
    officer.name = "Ann Lee";
    officer.rank = "Second Officer";
    officer.voyage = std::move(voyage);
    officer.userId = user;
    return officer;
}

// A package officer is left out when a local officer of the same voyage has the same user id or
// the same officer uuid. The local one is added after the remaining package officers, with a note
// that it was registered here.
TEST(VoyageCardOfficers, AServerOfficerRegisteredHereIsListedOnceAsTheDevices)
{
    VoyageInfo voyage = deviceVoyage();
    // The first officer can be matched by user id or uuid, the second by uuid alone. The last two
    // have no usable name or rank; they still take up a line each, an empty one, which is why the
    // expected lists hold empty strings.
    voyage.officers = { { { "name", "Jaan Mets" }, { "rank", "Chief Officer" }, { "user_id", 77 },
                          { "officer_uuid", "officer-mets" } },
                        { { "name", "Peeter Kask" }, { "officer_uuid", "officer-kask" } },
                        { { "name", 5 }, { "rank", Json::array() } },
                        Json::object() };
    const struct
    {
        const char *what;
        // The user id 77 under a new uuid removes Jaan Mets, and the uuid "officer-kask" removes
        // Peeter Kask. The last case has both matches but names voyage v-2, so nothing is removed
        // and nobody is added.
        std::vector<LocalOfficer> local;
        QStringList lines;
    } cases[] = {
        { "nobody registered here",
          {},
          { QStringLiteral("Jaan Mets, Chief Officer"), QStringLiteral("Peeter Kask"), QString(), QString() } },
        { "an account officer registered here under a new uuid",
          { localOfficer("new-uuid", "v-1", 77) },
          { QStringLiteral("Peeter Kask"), QString(), QString(),
            QStringLiteral("Ann Lee, Second Officer – registered on this device") } },
        { "an officer registered here under the package's uuid",
          { localOfficer("officer-kask", "v-1") },
          { QStringLiteral("Jaan Mets, Chief Officer"), QString(), QString(),
            QStringLiteral("Ann Lee, Second Officer – registered on this device") } },
        { "registered for another voyage",
          { localOfficer("officer-kask", "v-2", 77) },
          { QStringLiteral("Jaan Mets, Chief Officer"), QStringLiteral("Peeter Kask"), QString(), QString() } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(voyageCardText(voyage, std::nullopt, c.local, en).officers, c.lines);
    }
}

// The end shown on a card is the actual sign-off if there is one. Without it the new-ship end of
// 2024-05-09 stands in place of the planned 2024-08-31.
TEST(VoyageCardText, ShipDatesStateAndTheLineWithoutOfficers)
{
    VoyageInfo proposed = deviceVoyage();
    proposed.companyImo = "";
    proposed.newShipEnd = "2024-05-09";
    const VoyageCardText card = voyageCardText(proposed, std::nullopt, {}, en);
    EXPECT_EQ(card.ship, QStringLiteral("Nordic Tern"));
    EXPECT_EQ(card.imo, QStringLiteral("IMO 9074729"));
    EXPECT_EQ(card.company, QStringLiteral("Tern Shipping"));
    EXPECT_EQ(card.dates, QStringLiteral("2024-04-01 – 2024-05-09"));
    EXPECT_EQ(card.newShipEnd, QStringLiteral("Ends 2024-05-09 (new ship)"));
    EXPECT_EQ(card.state, QStringLiteral("proposed – needs an officer's confirmation"));
    // With no officers from either source the list is not empty: it holds this one sentence as its
    // single line.
    EXPECT_EQ(card.officers, QStringList { QStringLiteral("This ship's officers are not in the system. They register "
                                                          "on the device when they sign for the first time.") });

    // Copied with the new-ship end still set, so the next checks show that an actual sign-off of
    // 2024-05-02 replaces 2024-05-09 in the dates and also removes the line about the new ship.
    VoyageInfo signedOff = proposed;
    signedOff.imo.reset();
    signedOff.companyName.reset();
    signedOff.signOffActual = "2024-05-02";
    signedOff.confirmed = true;
    const VoyageCardText after = voyageCardText(signedOff, std::nullopt, {}, et);
    // A missing IMO number or company gives an empty text, while a missing new-ship end below
    // gives no value.
    EXPECT_EQ(after.imo, QString());
    EXPECT_EQ(after.company, QString());
    EXPECT_EQ(after.dates, QStringLiteral("2024-04-01 – 2024-05-02"));
    EXPECT_EQ(after.newShipEnd, std::nullopt);
    EXPECT_EQ(after.state, QStringLiteral("pardal kinnitatud"));

    VoyageInfo open = deviceVoyage();
    // Without any end the dash stays with nothing after it, which marks the voyage as open.
    open.signOffPlanned.reset();
    open.applied = true;
    // Both flags are set to show their order: applied is the state the card names, not confirmed.
    open.confirmed = true;
    const VoyageCardText applied = voyageCardText(open, std::nullopt, {}, en);
    EXPECT_EQ(applied.dates, QStringLiteral("2024-04-01 – "));
    EXPECT_EQ(applied.state, QStringLiteral("applied"));
    // Days the package wrote that are no days are shown as written.
    open.signOn = "1.4.2024";
    EXPECT_EQ(voyageCardText(open, std::nullopt, {}, en).dates, QStringLiteral("1.4.2024 – "));
}

// The lines come in a fixed order, and a field without a value gets no line. A correction takes
// the place of the stored value, or adds a line where the voyage had none.
TEST(ConfirmLines, TheVoyageWithTheCorrectionsLaidOver)
{
    // The book has both a short label and titles by language. The summary uses the title, so "Deck
    // record book" is expected and not "Deck".
    const Json package = { { "books", { { "deck", { { "label", "Deck" }, { "structure", { { "version", "5" },
                                                                                          { "title_en", "Deck record book" },
                                                                                          { "title_et", "Tekipäevik" } } } } } } } };
    const PackageView view(package);
    VoyageInfo voyage = deviceVoyage();
    EXPECT_EQ(confirmLines(voyage, {}, view, en),
              (QStringList { QStringLiteral("Ship name: Nordic Tern"), QStringLiteral("IMO number: 9074729"),
                             QStringLiteral("Company: Tern Shipping"), QStringLiteral("Sign-on: 2024-04-01"),
                             QStringLiteral("Planned sign-off: 2024-08-31"),
                             QStringLiteral("Record book: Deck record book"), QStringLiteral("Practice 1") }));
    // An empty book drops the record book line. The practice of 0 is covered by the correction to
    // 2, so that line is still there and reads "2. praktika".
    voyage.book.clear();
    voyage.practice = 0;
    // The ship name replaces a stored value, while the company IMO was unset and so brings a line
    // that the first list did not have.
    const JsonFields corrections = fieldsOf({ { "ship_name", "Nordic Tern II" }, { "company_imo", "1234567" },
                                              { "practice", 2 }, { "imo", 9074729 } });
    EXPECT_EQ(confirmLines(voyage, corrections, view, et),
              (QStringList { QStringLiteral("Laeva nimi: Nordic Tern II"), QStringLiteral("IMO number: 9074729"),
                             QStringLiteral("Ettevõte: Tern Shipping"), QStringLiteral("Ettevõtte IMO: 1234567"),
                             QStringLiteral("Peale munsterdamine: 2024-04-01"),
                             QStringLiteral("Kavandatud maha munsterdamine: 2024-08-31"),
                             QStringLiteral("2. praktika") }));
}

} // namespace
} // namespace kelvora
