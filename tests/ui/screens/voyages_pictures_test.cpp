/*
 * Sets up the voyages page and the voyage form in fixed states and compares them with stored
 * pictures. Both tests follow one path: a package is saved to the database, the state is refreshed
 * from it, and a page is put on the harness's stack under the name of its picture. Voyages reach
 * the cards from two sources, the package and the entries of the log, and the state is refreshed
 * after either has changed.
 */
#include "ui/screens/voyage_form.h"
#include "ui/screens/voyages_screen.h"

#include "db/app_database.h"
#include "signing/drafts.h"
#include "app/app_state.h"
#include "support/base_package.h"
#include "support/screen_harness.h"
#include "support/task_result.h"
#include "ui/keyed_list.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::resultOf;

// Every state a card can be in: applied and ended by a later ship, confirmed and open, signed
// off on a server period, and proposed here and not yet sent.
Json voyagesInEveryState()
{
    Json package = test::basePackage();
    // A copy by value of the base voyage, so fields not set below keep the base's values and the
    // base card stays as it was.
    Json wind = package["voyages"][0];
    wind["uuid"] = "voyage-wind";
    wind["status"] = "confirmed";
    wind["ship"] = { { "id", 502 }, { "name", "Kelvora Wind" }, { "imo", "9074729" } };
    wind["company"] = { { "name", "Baltic Lines" } };
    wind["sign_on"] = "2024-05-01";
    wind["sign_off_planned"] = "2024-10-31";
    wind["officers"] = Json::array({ { { "name", "Mari-Liis Kuusk-Rebane" }, { "rank", "Second Officer" }, { "user_id", 81 } } });
    // Copied from the base voyage again, so nothing set on wind carries over. Its ship is replaced
    // whole and therefore has no IMO number.
    Json period = package["voyages"][0];
    period["uuid"] = "period:12";
    period["status"] = "applied";
    period["ship"] = { { "id", 499 }, { "name", "Kelvora Dawn" } };
    period["sign_on"] = "2023-09-01";
    period["sign_off_planned"] = "2023-12-15";
    period["sign_off_actual"] = "2023-12-10";
    period["officers"] = Json::array();
    package["voyages"].push_back(wind);
    package["voyages"].push_back(period);
    return package;
}

// The package has to be saved before the refresh, or the state would have no voyages to give to
// the page.
void startApp(test::ScreenHarness &screen, const Json &package)
{
    AppState &state = screen.app().start();
    screen.app().signedIn();
    resultOf(screen.app().services().db->savePackage(package.dump(), screen.app().now));
    resultOf(state.refresh());
}

TEST(VoyagesPictures, VoyagesInEveryState)
{
    test::expectScreenPictures(QStringLiteral("voyages"), [](test::ScreenHarness &screen) {
        startApp(screen, voyagesInEveryState());
        resultOf(screen.app().services().log->append(proposeVoyage("voyage-new", "Nordic Tern", "9074729",
                                                                   "Tern Shipping", "", "2024-06-01", "2024-11-30",
                                                                   "deck", 2, "5")));
        // The proposal was appended after the refresh in startApp, so a second one is needed to
        // make it a card. That gives the four awaited below: the base voyage, the two pushed onto
        // it and this one.
        resultOf(screen.app().state().refresh());
        auto *page = new VoyagesScreen(screen.app().state(), {});
        screen.stack().setFirstPage(page, page_name::voyages);
        screen.settle([&] {
            auto *cards = screen.find<KeyedList>(QStringLiteral("voyages"));
            return cards && cards->count() == 4 && screen.find(QStringLiteral("voyageLocal-voyage-new"));
        });
    }, 1400);
}

VoyageInfo proposedVoyage()
{
    return { .uuid = "voyage-new", .shipName = "Nordic Tern", .imo = "9074729", .companyName = "Tern Shipping",
             .companyImo = "", .signOn = "2024-06-01", .signOffPlanned = "2024-11-30", .book = "deck",
             .practice = 2, .proposedHere = true };
}

// The two arguments choose the mode together: no voyage gives the new form, a voyage with edit set
// gives the edit form, and a voyage without it gives the officer's check.
void openForm(test::ScreenHarness &screen, std::optional<VoyageInfo> voyage, bool edit)
{
    startApp(screen, test::basePackage());
    screen.stack().setFirstPage(new QWidget, QStringLiteral("first"));
    QCoro::Task<std::optional<bool>> ignored =
        screen.stack().pushForResult<bool>(new VoyageFormPage(screen.app().state(), std::move(voyage), edit),
                                           page_name::voyageForm);
}

TEST(VoyagesPictures, TheFormInItsThreeModes)
{
    test::expectScreenPictures(QStringLiteral("voyage-form-new"), [](test::ScreenHarness &screen) {
        openForm(screen, std::nullopt, false);
        screen.type(QStringLiteral("shipName"), QStringLiteral("Nordic Tern"));
        // This number fails the IMO check digit: 9*7 + 0*6 + 7*5 + 4*4 + 7*3 + 2*2 = 139, so the
        // last digit would have to be 9, as in 9074729.
        screen.type(QStringLiteral("imo"), QStringLiteral("9074728"));
        screen.type(QStringLiteral("signOn"), QStringLiteral("2024-05-10"));
        screen.click(QStringLiteral("saveVoyage"));
    }, 1200);
    test::expectScreenPictures(QStringLiteral("voyage-form-edit"), [](test::ScreenHarness &screen) {
        openForm(screen, proposedVoyage(), true);
    }, 1000);
    test::expectScreenPictures(QStringLiteral("voyage-form-check"), [](test::ScreenHarness &screen) {
        openForm(screen, proposedVoyage(), false);
    }, 1000);
}

} // namespace
} // namespace kelvora
