#include "ui/book/test_screen_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvora {
namespace {

using test::Json;

// Three questions in both languages, one with a text long enough to wrap at a phone's width.
TestSet pictureSet()
{
    Json map = test::testSetMap(3, 2);
    map["questions"][0]["question_en"] = "Which lights does a power-driven vessel underway show at night when seen from ahead?";
    map["questions"][0]["question_et"] = "Milliseid tulesid näitab käigul olev mehaanilise jõuseadmega laev öösel otse eest vaadates?";
    map["questions"][0]["options"][0] = { { "en", "A masthead light, and sidelights red and green" },
                                          { "et", "Mastitule ning punase ja rohelise pardatule" } };
    return test::parsedSet(map);
}

// The test with two of its three questions answered, one of them wrongly; submitted, the result.
void openTest(test::ScreenHarness &screen, bool submit)
{
    AppState &state = test::preparedState(screen);
    auto *page = new TestScreen(state, test::deckBook, "1.1", pictureSet(), test::seeded(3));
    screen.stack().push(page, page_name::test);
    const std::int64_t right = test::TestPageFixture::rightPosition(page->drawn()[0]);
    screen.find<QAbstractButton>(QStringLiteral("q0-o%1").arg(right))->click();
    screen.find<QAbstractButton>(QStringLiteral("q1-o%1").arg((test::TestPageFixture::rightPosition(page->drawn()[1]) + 1) % 3))->click();
    if (submit) {
        page->submitTest();
        ASSERT_TRUE(screen.settle([&] { return page->result().has_value(); }));
    }
}

TEST(TestScreenPictures, BeforeAndAfterSubmitting)
{
    for (const bool submit : { false, true }) {
        SCOPED_TRACE(submit);
        test::expectScreenPictures(submit ? QStringLiteral("test-screen-result") : QStringLiteral("test-screen"),
                                   [submit](test::ScreenHarness &screen) { openTest(screen, submit); }, 900);
    }
}

} // namespace
} // namespace kelvora
