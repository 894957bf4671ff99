#pragma once

// A test page over the real application state: a signed-in device with the rules package
// stored (book "deck" at version 5), a placeholder task page beneath, and test sets built in
// the content's form.

#include "app/app_state.h"
#include "db/app_database.h"
#include "store/entry_log.h"
#include "signing/test_mark.h"
#include "signing/tests_on_device.h"
#include "support/base_package.h"
#include "support/screen_harness.h"
#include "support/task_result.h"
#include "ui/book/test_screen.h"
#include "ui/book/test_screen_tiles.h"
#include "ui/page_stack.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

// Texts in failures as text, not as bytes.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace kelvora::test {

using Json = nlohmann::ordered_json;

// Question `id` with `options` options ("Option <k>" / "Valik <k>"), the right one `correct`.
inline Json testQuestion(std::int64_t id, int options = 4, std::int64_t correct = 0)
{
    Json list = Json::array();
    for (int k = 0; k < options; ++k)
        list.push_back({ { "et", "Valik " + std::to_string(k) }, { "en", "Option " + std::to_string(k) } });
    return { { "id", id },
             { "src", "shared" },
             { "question_et", "Küsimus " + std::to_string(id) },
             { "question_en", "Question " + std::to_string(id) },
             { "options", list },
             { "correct", correct } };
}

inline Json testSetMap(int count, std::int64_t passMark = 1)
{
    Json questions = Json::array();
    for (int i = 1; i <= count; ++i)
        questions.push_back(testQuestion(i, 3 + i % 2, i % 3));
    return { { "set", "set-" + std::to_string(count) },
             { "questions", questions },
             { "pass_mark", passMark },
             { "total", std::min(count, 10) } };
}

inline TestSet parsedSet(const Json &map)
{
    std::optional<TestSet> set = TestSet::parse(&map);
    if (!set)
        throw std::runtime_error("the set does not parse: " + map.dump());
    return std::move(*set);
}

inline TestRandom seeded(std::uint64_t seed)
{
    return TestRandom([engine = std::mt19937_64(seed)]() mutable { return engine(); });
}

// The harness's application signed in with the package stored, and a placeholder task page.
inline AppState &preparedState(ScreenHarness &screen)
{
    AppState &state = screen.app().start();
    screen.app().signedIn();
    resultOf(state.init());
    resultOf(state.services().db->savePackage(basePackage().dump(), screen.app().now));
    resultOf(state.refresh());
    auto *taskPage = new QWidget;
    taskPage->setObjectName(QStringLiteral("taskPlaceholder"));
    screen.stack().setFirstPage(taskPage, page_name::task);
    return state;
}

struct TestPageFixture
{
    ScreenHarness screen;
    AppState &state;
    std::optional<QCoro::Task<void>> routed;

    explicit TestPageFixture(ScreenHarness::Options options = {})
        : screen(std::move(options))
        , state(preparedState(screen))
    { }

    // Opens the test as the task screen does and gives the page.
    TestScreen *open(TestSet set, std::uint64_t seed = 1)
    {
        routed.emplace(TestScreen::route(screen.stack(), state, deckBook, seeded(seed), std::move(set), "1.1"));
        return qobject_cast<TestScreen *>(screen.stack().top());
    }

    bool closed() { return screen.stack().depth() == 1 && routed && routed->isReady(); }

    std::vector<Json> attempts()
    {
        std::vector<Json> found;
        for (const StoredEntry &entry : state.services().log->all()) {
            if (entry.kind == "test.submit")
                found.push_back(*entry.json);
        }
        return found;
    }

    std::map<std::string, TestMark> marks() { return resultOf(testMarks(*state.services().db)); }

    QAbstractButton *tile(std::size_t question, std::size_t position)
    {
        return screen.find<QAbstractButton>(QStringLiteral("q%1-o%2").arg(question).arg(position));
    }

    // The position at which the question's right option is shown.
    static std::int64_t rightPosition(const DrawnQuestion &drawn)
    {
        const auto at = std::find(drawn.order.begin(), drawn.order.end(), drawn.question.correct);
        return at - drawn.order.begin();
    }

    // Scrolls the control into view, as a user would, and clicks it.
    void click(const QString &key)
    {
        // Pending layout first: a text that changed makes the column taller only then.
        QCoreApplication::processEvents();
        QWidget *control = screen.find(key);
        ASSERT_NE(control, nullptr) << key.toStdString();
        for (QWidget *w = control->parentWidget(); w; w = w->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(w))
                area->ensureWidgetVisible(control);
        }
        screen.click(key);
    }

    // Clicks the tile and checks that the page took the answer.
    void choose(TestScreen *page, std::size_t question, std::int64_t position)
    {
        click(QStringLiteral("q%1-o%2").arg(question).arg(position));
        EXPECT_EQ(page->chosen().at(question), position);
    }

    bool submitted(TestScreen *page)
    {
        click(QStringLiteral("submitTest"));
        return screen.settle([&] { return !page->isBusy(); });
    }
};

} // namespace kelvora::test
