/*
 * Tests how the officer list is built from a voyage's server officers and those registered on the
 * device, and how one choice becomes a tile. officerList merges the two sources into choices,
 * lockKeys picks the choices whose locks matter, findChoice looks one up by key, and tileState
 * turns a choice and its optional lock into text lines and a tap action. The fixtures server,
 * local and registered build the inputs. The key strings "user:<id>" and "officer:<uuid>" tie
 * these steps together, so a change to their form shows up in most of the tests.
 */
#include "ui/signing/officer_choices.h"

#include "l10n/app_localizations.h"
#include "support/base_package.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvora {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// OfficerTile; inside the unnamed namespace it would not be found and failures would print raw
// bytes. The tap is printed as its enum number.
void PrintTo(const OfficerTile &tile, std::ostream *out)
{
    *out << tile.controlKey.toStdString() << " " << tile.name.toStdString() << " ["
         << tile.lines.join(QStringLiteral(" | ")).toStdString() << "] enabled " << tile.enabled << " tap "
         << int(tile.tap);
}

namespace {

using Json = nlohmann::ordered_json;

// Hour and minute are both single digits so that the tile must pad them: 7 and 5 become "07:05".
const QDateTime lockEnd(QDate(2024, 5, 1), QTime(7, 5));

// The key follows the user id: 77 gives "user:77", while no id gives "officer:officer-kask". The
// name stays the same in both cases, so the tests tell the choices apart by key.
OfficerChoice server(std::optional<std::int64_t> user, std::optional<std::string> verifier,
                     std::optional<std::string> rank = "Chief Officer")
{
    return { .key = user ? "user:" + std::to_string(*user) : "officer:officer-kask",
             .name = "Jaan Mets",
             .rank = std::move(rank),
             .pinVerifier = std::move(verifier),
             .userId = user };
}

// Has no user id, so a missing verifier here cannot lead to setting a PIN, unlike a server officer
// with an account.
OfficerChoice local(std::optional<std::string> verifier = "$argon2id$local")
{
    return { .key = "officer:officer-here",
             .name = "Mari Kuusk",
             .rank = "Second Officer",
             .pinVerifier = std::move(verifier),
             .local = true };
}

TEST(OfficerTile, WhatEachOfficerShowsAndWhatATapDoes)
{
    const AppLocalizations &en = lookupAppLocalizations(u"en"), &et = lookupAppLocalizations(u"et");
    const struct
    {
        const char *name;
        // The tap follows from three inputs. A verifier gives pin, an account without one gives
        // setPin, and neither gives none. A lock then turns any of these rows into none but leaves
        // the other lines in place: server(77, nullopt) with lockEnd still says "Set a PIN on this
        // phone" and adds "Locked until 07:05" after it.
        OfficerChoice choice;
        std::optional<QDateTime> lock;
        const AppLocalizations &l10n;
        // Order matters, as the lists are compared whole: rank, then where the officer is
        // registered, then what is missing, then the lock. A null or empty rank adds no blank
        // line.
        QStringList lines;
        TileTap tap;
    } cases[] = {
        { "server officer with a verifier", server(77, "$argon2id$server"), std::nullopt, en, { "Chief Officer" },
          TileTap::pin },
        { "account without a verifier", server(77, std::nullopt), std::nullopt, en,
          { "Chief Officer", "Set a PIN on this phone" }, TileTap::setPin },
        { "account without a verifier, in Estonian", server(77, std::nullopt), std::nullopt, et,
          { "Chief Officer", "Sea PIN selles telefonis" }, TileTap::setPin },
        { "no account and no verifier", server(std::nullopt, std::nullopt), std::nullopt, en,
          { "Chief Officer", "cannot sign on this device – register instead" }, TileTap::none },
        { "no account and no verifier, in Estonian", server(std::nullopt, std::nullopt), std::nullopt, et,
          { "Chief Officer", "ei saa selles seadmes allkirjastada – registreeri end" }, TileTap::none },
        { "registered on this device", local(), std::nullopt, en, { "Second Officer", "registered on this device" },
          TileTap::pin },
        { "registered on this device, locked", local(), lockEnd, en,
          { "Second Officer", "registered on this device", "Locked until 07:05" }, TileTap::none },
        { "registered on this device, locked, in Estonian", local(), lockEnd, et,
          { "Second Officer", "registreeritud selles seadmes", "Lukus kuni 07:05" }, TileTap::none },
        { "server officer with a verifier, locked", server(77, "$argon2id$server"), lockEnd, en,
          { "Chief Officer", "Locked until 07:05" }, TileTap::none },
        { "a lock also stops setting a PIN", server(77, std::nullopt), lockEnd, en,
          { "Chief Officer", "Set a PIN on this phone", "Locked until 07:05" }, TileTap::none },
        { "a device officer without its hash cannot sign", local(std::nullopt), std::nullopt, en,
          { "Second Officer", "registered on this device", "cannot sign on this device – register instead" },
          TileTap::none },
        { "no rank, nothing else to say", server(77, "$argon2id$server", std::nullopt), std::nullopt, en, {},
          TileTap::pin },
        { "an empty rank is no line", server(77, "$argon2id$server", ""), std::nullopt, en, {}, TileTap::pin },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const OfficerTile tile = tileState(c.choice, c.lock, c.l10n);
        // The whole tile is compared, and enabled is derived from the expected tap, so a tile that
        // is enabled but does nothing, or the reverse, fails in any row.
        EXPECT_EQ(tile, (OfficerTile { .controlKey = QString::fromStdString("officer-" + c.choice.key),
                                       .name = QString::fromStdString(c.choice.name),
                                       .lines = c.lines,
                                       .enabled = c.tap != TileTap::none,
                                       .tap = c.tap }));
    }
    // Spelled out in full because the loop builds its expected key by the same concatenation; this
    // one catches a change in the key's form.
    EXPECT_EQ(tileState(server(77, "$v"), std::nullopt, en).controlKey, QStringLiteral("officer-user:77"));
    // An evening hour shows that the lock time uses the 24-hour clock.
    EXPECT_EQ(lockedUntilLine(et, QDateTime(QDate(2024, 5, 1), QTime(23, 0))), QStringLiteral("Lukus kuni 23:00"));
}

// The uuid, user id and voyage are parameters because officerList decides with them whether this
// officer belongs to the voyage and replaces a server officer.
LocalOfficer registered(std::string uuid, std::optional<std::int64_t> userId, std::string voyage = test::starVoyage)
{
    return { .officerUuid = std::move(uuid),
             .name = "Here",
             .rank = "Master",
             .department = "Deck",
             .voyage = std::move(voyage),
             .pinHash = "$argon2id$here",
             .userId = userId,
             .createdAt = 1 };
}

TEST(OfficerList, AServerOfficerRegisteredHereIsListedOnceAsTheDevices)
{
    const VoyageInfo star = voyages(PackageView(test::basePackage()), {}).front();
    const struct
    {
        const char *name;
        std::vector<LocalOfficer> local;
        // Server officers come first and the device's own follow. The package's Jaan Mets is both
        // user 77 and uuid "officer-mets", so a match on either one drops "user:77" from the list.
        // A registration for "voyage-wind" neither replaces him nor appears itself.
        std::vector<std::string> keys;
    } cases[] = {
        { "nobody registered here", {}, { "user:77", "officer:officer-kask" } },
        { "by officer uuid", { registered("officer-mets", std::nullopt) },
          { "officer:officer-kask", "officer:officer-mets" } },
        { "by user id under a new uuid", { registered("officer-new", 77) },
          { "officer:officer-kask", "officer:officer-new" } },
        { "for another voyage", { registered("officer-mets", 77, "voyage-wind") },
          { "user:77", "officer:officer-kask" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const OfficerList list = officerList(star, c.local);
        std::vector<std::string> keys;
        for (const OfficerChoice &choice : list.choices)
            keys.push_back(choice.key);
        EXPECT_EQ(keys, c.keys);
        // A replaced server officer does not count as a missing one: the flag is about what the
        // package names, and here it names officers in all four cases.
        EXPECT_FALSE(list.noServerOfficers);
    }

    Json package = test::basePackage();
    package["voyages"][0]["officers"] = Json::array();
    // The {} leaves the user id empty, so the one choice can come only from the device's
    // registration.
    const OfficerList none = officerList(voyages(PackageView(package), {}).front(), { registered("officer-x", {}) });
    EXPECT_TRUE(none.noServerOfficers);
    ASSERT_EQ(none.choices.size(), 1u) << "the device's officers are still offered";
}

TEST(OfficerList, OnlyOfficersWithAVerifierAreAskedForALockAndKeysFindTheirChoice)
{
    // Two of the four choices have a verifier, the first and the last, so two keys are asked for.
    const std::vector<OfficerChoice> choices = { server(77, "$v"), server(std::nullopt, std::nullopt),
                                                 server(78, std::nullopt), local() };
    EXPECT_EQ(lockKeys(choices), (std::vector<std::string> { "user:77", "officer:officer-here" }));
    // The address is compared, not the value: findChoice returns a pointer into the caller's
    // vector, which must outlive it and not reallocate.
    EXPECT_EQ(findChoice(choices, "officer:officer-here"), &choices[3]);
    EXPECT_EQ(findChoice(choices, "user:78"), &choices[2]);
    // "user:7" is a prefix of "user:77" and must not match it; keys are compared whole.
    EXPECT_EQ(findChoice(choices, "user:7"), nullptr);
    EXPECT_EQ(findChoice({}, "user:77"), nullptr);
}

} // namespace
} // namespace kelvora
