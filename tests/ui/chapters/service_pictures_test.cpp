/*
 * Compares pictures of the sea service chapter, its form, the steering certificate and the monthly
 * confirmations. pictures() gets a screen for each variant, builds a ChapterFixture with the data
 * of picturePackage() on it, opens the chapter and runs the test's own steps before the picture is
 * taken. Day, data and sections are all fixed here, so the content does not depend on the
 * computer's date or on other installed sections.
 */
#include "ui/chapters/cert_section.h"
#include "ui/chapters/monthly_section.h"
#include "ui/chapters/service_chapter_fixture.h"
#include "ui/chapters/service_section.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::ChapterFixture;

// Fills the book with one service period, a signed certificate row and a confirmed month. Against
// the minimums of the shared layout, the certificate has 12 of 10 hours for compass_day, 4 of 10
// for compass_night, 6 of 5 for sight and none for port, so the section is drawn with met, unmet
// and absent hours.
Json picturePackage()
{
    Json package = test::serviceChapterPackage();
    package["voyages"][0]["sign_on"] = "2024-01-20";
    package["book_state"]["deck"]["service"] = Json::array(
        { { { "period_id", 11 },
            { "fields", { { "power", "7200" }, { "position", "Deck cadet" }, { "watch_months", "1" } } },
            { "calculated", { { "months", "0" }, { "days", "0" }, { "imo", "9300001" } } } } });
    package["book_state"]["deck"]["rows"] = Json::array({ { { "kind", "steering_cert" }, { "ref", "row:9" },
                                                            { "status", "signed" }, { "signer_name", "Jaan Mets" },
                                                            { "day", "2024-02-20" },
                                                            { "data", { { "hours", { { "compass_day", 12 },
                                                                                     { "compass_night", 4 },
                                                                                     { "sight", 6 } } } } } } });
    package["book_state"]["deck"]["monthly"] = Json::array(
        { { { "vessel_id", 501 }, { "month", "2024-02" }, { "department", "deck" }, { "version", 2 },
            { "signer_name", "Peeter Kask" } } });
    return package;
}

// The pictures show these sections alone, without the other sections of their chapters.
const ChapterSections &ownSections()
{
    // Built once on the first call and kept until the program ends, because the fixture stores
    // only a pointer to it.
    static const ChapterSections sections = [] {
        ChapterSections own;
        addServiceSections(own);
        addCertSections(own);
        addMonthlySections(own);
        return own;
    }();
    return sections;
}

// Each variant's chapter lives until its picture is taken.
void pictures(const QString &name, const std::string &chapter, const QString &ready,
              const std::function<void(ChapterFixture &)> &then = {})
{
    // Declared outside the callback, so the fixtures are destroyed only after expectScreenPictures
    // has returned.
    std::vector<std::unique_ptr<ChapterFixture>> shown;
    test::expectScreenPictures(name, [&](test::ScreenHarness &screen) {
        // Given a harness, the fixture draws on it and creates none of its own, so the empty
        // language has no effect here.
        shown.push_back(std::make_unique<ChapterFixture>(picturePackage(), QString(), &screen));
        ChapterFixture &fixture = *shown.back();
        // The day and the sections must be set before open(), which reads both while it builds the
        // screen.
        fixture.today = QDate(2024, 3, 5);
        fixture.sections = &ownSections();
        fixture.open(chapter, ready);
        if (then)
            then(fixture);
    }, 1000);
}

TEST(ServicePictures, TheChapterAndTheForm)
{
    pictures(QStringLiteral("service-chapter"), "service", QStringLiteral("service-voyage-star"));
    pictures(QStringLiteral("service-form"), "service", QStringLiteral("service-voyage-star"), [](ChapterFixture &f) {
        f.screen.click(QStringLiteral("service-edit-voyage-star"));
        // The form is a second page on the stack, so its fields can be reached only once the depth
        // is 2.
        f.screen.settle([&] { return f.screen.stack().depth() == 2; });
        f.screen.type(QStringLiteral("service-watch_days"), QStringLiteral("7.5"));
        f.screen.click(QStringLiteral("service-save"));
    });
}

TEST(ServicePictures, TheCertificateReadOnlyAndInEdit)
{
    pictures(QStringLiteral("cert-section"), "steering", QStringLiteral("certSign"));
    pictures(QStringLiteral("cert-section-edit"), "steering", QStringLiteral("certSign"), [](ChapterFixture &f) {
        // The same button is used twice: this click starts the edit, which the hours field needs,
        // and the one after typing tries to sign. The fixture has no signOn day, so a request that
        // reached the signing flow would add nothing to the log.
        f.screen.click(QStringLiteral("certSign"));
        f.screen.type(QStringLiteral("cert-port"), QStringLiteral("1000"));
        f.screen.click(QStringLiteral("certSign"));
    });
}

TEST(ServicePictures, TheMonthlyConfirmations)
{
    pictures(QStringLiteral("monthly-section"), "confirmations", QStringLiteral("monthlySign"), [](ChapterFixture &f) {
        // The note is looked up on the top page, which is ready because open() has waited for
        // monthlySign to be visible.
        f.child<QPlainTextEdit>(QStringLiteral("monthlyNote"))->setPlainText(QStringLiteral("Watch-keeping on the bridge"));
    });
}

} // namespace
} // namespace kelvora
