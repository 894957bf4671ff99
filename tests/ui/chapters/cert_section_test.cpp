/*
 * Drives the certificate of the steering chapter through the two presses of certSign: the first
 * turns its lines into inputs, the second checks the hours and asks for a signature. The tests
 * change a package, build the fixture from it, open the chapter and type hours by mode key. They
 * then read the labels, the recorded requests and, in one test, the stored entry. The last two
 * tests cut the layout down, first by one field and then by the whole certificate.
 */
#include "ui/chapters/service_chapter_fixture.h"
#include "ui/elements.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::ChapterFixture;

// The order matters: the first test pairs these keys by index with the expected texts 12, 4, 6 and
// empty.
const char *const kModes[] = { "compass_day", "compass_night", "sight", "port" };

// The hours leave out "port", so the total is 12 + 4 + 6 = 22 and the fourth input starts empty.
// The assignment replaces whatever rows the package had.
Json signedCert()
{
    Json package = test::serviceChapterPackage();
    package["book_state"]["deck"]["rows"] = Json::array({ { { "kind", "steering_cert" }, { "ref", "row:9" },
                                                            { "status", "signed" }, { "signer_name", "Jaan Mets" },
                                                            { "day", "2024-04-20" },
                                                            { "data", { { "hours", { { "compass_day", 12 },
                                                                                     { "compass_night", 4 },
                                                                                     { "sight", 6 } } } } } } });
    return package;
}

// Call this after the first press of certSign, since the inputs cannot be found before it. The
// clear makes the new text replace hours that were filled in earlier.
void typeHours(ChapterFixture &chapter, const char *mode, const QString &text)
{
    const QString key = QStringLiteral("cert-") + QString::fromLatin1(mode);
    chapter.child<QLineEdit>(key)->clear();
    chapter.screen.type(key, text);
}

TEST(CertSection, TheFirstPressTurnsTheLinesIntoInputsFilledFromTheCertificate)
{
    ChapterFixture chapter(signedCert());
    chapter.open("steering", QStringLiteral("certSign"));
    EXPECT_EQ(chapter.screen.find(QStringLiteral("cert-compass_day")), nullptr);
    EXPECT_EQ(chapter.child<PlainLabel>(QStringLiteral("cert-total"))->text(), QStringLiteral("Total at the wheel: 22 h"));
    chapter.screen.click(QStringLiteral("certSign"));
    EXPECT_TRUE(chapter.requests.empty()) << "the first press signs nothing";
    const QString filled[] = { "12", "4", "6", "" };
    for (int i = 0; i < 4; ++i) {
        auto *edit = chapter.screen.find<QLineEdit>(QStringLiteral("cert-") + QString::fromLatin1(kModes[i]));
        ASSERT_NE(edit, nullptr) << kModes[i];
        EXPECT_EQ(edit->text(), filled[i]) << kModes[i];
    }
    typeHours(chapter, "port", QStringLiteral("5"));
    EXPECT_EQ(chapter.child<PlainLabel>(QStringLiteral("cert-total"))->text(), QStringLiteral("Total at the wheel: 27 h"));
    chapter.screen.click(QStringLiteral("certSign"));
    ASSERT_EQ(chapter.requests.size(), 1u);
    const SignRequest &request = chapter.requests.front();
    EXPECT_EQ(request.kind, "bookrow.cert");
    EXPECT_EQ(request.title, QStringLiteral("Steering certificate"));
    EXPECT_EQ(request.lines.first(), QStringLiteral("1 Gyro/magnetic compass, day: 12 h"));
    EXPECT_EQ(request.lines.last(), QStringLiteral("Total at the wheel: 27 h"));
    // The list is compared whole, so it also shows that 12 day hours, 6 of sight and 5 of port
    // draw no warning, while 4 night hours fall under 10.
    EXPECT_EQ(request.warnings, (QStringList{ QStringLiteral("Already signed – will be kept as also signed"),
                                              QStringLiteral("2 Gyro/magnetic compass, night: under the recommended "
                                                             "minimum of 10 h") }));
    EXPECT_FALSE(request.voyageUuid.has_value());
}

TEST(CertSection, NineHoursWarnFiveTimesAndBadHoursStopTheSigning)
{
    ChapterFixture chapter;
    chapter.signOn = "2024-04-15";
    chapter.open("steering", QStringLiteral("certSign"));
    EXPECT_EQ(chapter.screen.find(QStringLiteral("cert-total")), nullptr) << "no certificate, no total";
    chapter.screen.click(QStringLiteral("certSign"));
    typeHours(chapter, "compass_day", QStringLiteral("3"));
    typeHours(chapter, "compass_night", QStringLiteral("3"));
    typeHours(chapter, "sight", QStringLiteral("2"));
    // 1000 is one past the limit of 999, so the next press records no request. Sight, with 2, must
    // keep an empty error.
    typeHours(chapter, "port", QStringLiteral("1000"));
    chapter.screen.click(QStringLiteral("certSign"));
    EXPECT_TRUE(chapter.requests.empty());
    EXPECT_EQ(chapter.child<ErrorText>(QStringLiteral("cert-port-error"))->text(),
              QStringLiteral("Enter whole hours 0–999."));
    EXPECT_TRUE(chapter.child<ErrorText>(QStringLiteral("cert-sight-error"))->text().isEmpty());

    typeHours(chapter, "port", QStringLiteral("1"));
    EXPECT_EQ(chapter.child<PlainLabel>(QStringLiteral("cert-total"))->text(), QStringLiteral("Total at the wheel: 9 h"));
    chapter.screen.click(QStringLiteral("certSign"));
    ASSERT_EQ(chapter.requests.size(), 1u);
    EXPECT_TRUE(chapter.child<ErrorText>(QStringLiteral("cert-port-error"))->text().isEmpty());
    // 3 + 3 + 2 + 1 = 9 puts the warning on the total first; the other four are counted but not
    // read. Warnings do not hold the request back.
    const QStringList &warnings = chapter.requests.front().warnings;
    ASSERT_EQ(warnings.size(), 5);
    EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("Under 10 hours at the wheel in total (9 h).")));
    ASSERT_TRUE(chapter.screen.settle([&] {
        for (const StoredEntry &entry : chapter.entries())
            if (entry.kind == "bookrow.cert")
                return true;
        return false;
    }));
    const StoredEntry entry = chapter.entries().back();
    const Json &hours = (*entry.json)["payload"]["hours"];
    // The default of -1 makes a missing mode fail the comparison.
    for (const auto &[mode, value] : { std::pair { "compass_day", 3 }, { "compass_night", 3 }, { "sight", 2 }, { "port", 1 } })
        EXPECT_EQ(hours.value(mode, -1), value) << mode;

    // The inputs are still open after the signing, so one press is enough here.
    typeHours(chapter, "port", QStringLiteral("0"));
    chapter.screen.click(QStringLiteral("certSign"));
    EXPECT_EQ(chapter.requests.size(), 2u) << "0 hours are accepted";
}

TEST(CertSection, ALayoutWithoutAModeShowsItByItsKey)
{
    // Index 3 is the port field. Its input is still expected below, although the layout no longer
    // describes it.
    Json package = test::serviceChapterPackage();
    package["books"]["deck"]["forms"]["rows"]["steering_cert"]["fields"].erase(3);
    ChapterFixture chapter(package);
    chapter.open("steering", QStringLiteral("certSign"));
    chapter.screen.click(QStringLiteral("certSign"));
    ASSERT_NE(chapter.screen.find(QStringLiteral("cert-port")), nullptr);
    chapter.screen.click(QStringLiteral("certSign"));
    // Nothing was typed: an empty input brings up the error as well.
    EXPECT_TRUE(chapter.child<ErrorText>(QStringLiteral("cert-port-error"))->isVisible());
}

TEST(CertSection, NoCertificateLayoutNoSection)
{
    Json package = test::serviceChapterPackage();
    package["books"]["deck"]["forms"]["rows"].erase("steering_cert");
    ChapterFixture chapter(package);
    ChapterScreen *screen = chapter.open("steering", QString());
    chapter.screen.settle([&] { return !chapter.state->busy(); });
    // findChild also reaches hidden widgets, so the button is built, yet the harness's find must
    // not return it.
    ASSERT_NE(screen->findChild<QWidget *>(QStringLiteral("certSign")), nullptr);
    EXPECT_EQ(chapter.screen.find(QStringLiteral("certSign")), nullptr);
}

} // namespace
} // namespace kelvora
