#pragma once

// Tests taken on the device: a test set parsed from the downloaded content, at most ten of its
// questions drawn in a random order with their options shuffled, the answers marked at once,
// and the attempt saved as a "test.submit" entry with the device's mark beside it.

#include "protocol/entry.h"
#include "signing/test_mark.h"

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace kelvora {

class AppDatabase;
class EntryLog;

// A test shows at most this many questions.
inline constexpr std::size_t kTestQuestions = 10;

struct TestQuestion
{
    std::int64_t id = 0;
    // A question is known by the pair of its source and its id.
    std::string src = {};
    // The question's map as received, for the texts the test screen shows.
    nlohmann::ordered_json raw = {};
    // Maps with the "et" and "en" texts of each option.
    std::vector<nlohmann::ordered_json> options = {};
    // The index of the right option in `options`.
    std::int64_t correct = 0;

    bool operator==(const TestQuestion &) const = default;
};

struct TestSet
{
    std::string set = {};
    // Where the set comes from; "ship" marks a ship's own test.
    std::string source = {};
    std::vector<TestQuestion> questions = {};
    std::int64_t passMark = 0;

    bool operator==(const TestSet &) const = default;

    // The number of questions one attempt asks.
    std::size_t drawCount() const { return std::min(questions.size(), kTestQuestions); }

    // The content's "test" map as a set, or nothing when it is not a well-formed set that can be
    // passed and whose attempt can be saved: no content sends a set that the cadet could not
    // finish, so the task shows no test.
    static std::optional<TestSet> parse(const nlohmann::ordered_json *map);
};

struct DrawnQuestion
{
    TestQuestion question = {};
    // Option indexes in the order shown: position k shows option order[k].
    std::vector<std::int64_t> order = {};

    bool operator==(const DrawnQuestion &) const = default;
};

// For each drawn question, the position chosen in its shown order, or nothing when unanswered.
using ChosenAnswers = std::vector<std::optional<std::int64_t>>;

// The questions in a uniformly random order, the first drawCount() of them, each with its
// options in a random order; questions and options come from the one generator, so the test
// screen passes a SecureRandom and a test a seeded engine.
template<typename Random> std::vector<DrawnQuestion> drawTest(const TestSet &set, Random &&random)
{
    std::vector<TestQuestion> questions = set.questions;
    std::shuffle(questions.begin(), questions.end(), random);
    questions.resize(set.drawCount());
    std::vector<DrawnQuestion> drawn;
    drawn.reserve(questions.size());
    for (TestQuestion &question : questions) {
        std::vector<std::int64_t> order(question.options.size());
        std::iota(order.begin(), order.end(), std::int64_t(0));
        std::shuffle(order.begin(), order.end(), random);
        drawn.push_back({ std::move(question), std::move(order) });
    }
    return drawn;
}

// An answer is right when its chosen position shows the right option; an unanswered question
// is wrong. Passed when the right answers reach the set's pass mark.
TestMark markTest(const TestSet &set, const std::vector<DrawnQuestion> &drawn, const ChosenAnswers &chosen);

// The "test.submit" draft of an attempt; ArgumentError for a drawing that is not a test of the
// set, a day that is not "YYYY-MM-DD" or a chosen position outside the shown order.
EntryDraft testSubmit(const std::string &book, const std::string &bookVersion, const ChosenAnswers &chosen,
                      const std::string &day, const std::vector<DrawnQuestion> &drawn, const TestSet &set,
                      const std::string &taskNo);

// Appends the draft and stores its mark in one transaction, both or neither; gives the entry.
QCoro::Task<nlohmann::ordered_json> saveTest(AppDatabase &database, EntryLog &log, EntryDraft draft, TestMark mark);

} // namespace kelvora
