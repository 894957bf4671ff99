/*
 * Reads a test set from the content's JSON, marks the chosen answers, and writes the attempt to
 * the entry log. TestSet::parse gives a whole checked set or nothing, so the later steps can rely
 * on each question's right option being one of its options. One drawing and one list of chosen
 * answers, matched by index, go to both markTest and testSubmit; the mark from the first and the
 * draft from the second then meet in saveTest. Bad content comes back as an empty result, while a
 * drawing, day or answer that does not fit makes testSubmit throw ArgumentError.
 */
#include "signing/tests_on_device.h"

#include "protocol/text.h"
#include "db/app_database.h"
#include "store/entry_log.h"
#include "documents/json_read.h"

#include <set>
#include <utility>

namespace kelvora {

using Json = nlohmann::ordered_json;

namespace {

// A text that the attempt's entry can carry: the entry log refuses a NUL anywhere in an entry,
// and the canonical writer a text that is not valid UTF-8. The set id and each question's
// source go into the attempt; a set with another text could be taken but never saved.
bool carriable(const Json &value)
{
    if (!value.is_string())
        return false;
    const std::string &text = value.get_ref<const std::string &>();
    return text.find('\0') == std::string::npos && isUtf8(text);
}

// One bad field refuses the question, and parse then refuses the whole set, so no question is
// silently left out.
std::optional<TestQuestion> parseQuestion(const Json &item)
{
    if (!item.is_object())
        return std::nullopt;
    const std::optional<std::int64_t> id = json::asWholeNumber(json::member(item, "id"));
    const Json *src = json::member(item, "src");
    const Json *options = json::member(item, "options");
    const std::optional<std::int64_t> correct = json::asWholeNumber(json::member(item, "correct"));
    // carriable also proves that src is a string, which the get below needs. An empty source is
    // accepted here, unlike an empty set id.
    if (!id || !src || !carriable(*src) || !options || !options->is_array() || !correct)
        return std::nullopt;
    TestQuestion question { .id = *id, .src = src->get<std::string>(), .raw = item };
    for (const Json &option : *options) {
        // Skipping a bad option instead would shift the later indexes and make `correct` name
        // another option.
        if (!option.is_object())
            return std::nullopt;
        question.options.push_back(option);
    }
    // With three options `correct` must be 0, 1 or 2. An empty option list fails here for every
    // index.
    if (*correct < 0 || std::uint64_t(*correct) >= question.options.size())
        return std::nullopt;
    question.correct = *correct;
    return question;
}

// The pair is compared, so id 1 from two sources is two questions, while the same source and id
// twice is refused. The views in `seen` borrow the questions' own texts.
bool distinctQuestions(const std::vector<const TestQuestion *> &questions)
{
    std::set<std::pair<std::string_view, std::int64_t>> seen;
    for (const TestQuestion *question : questions) {
        if (!seen.emplace(question->src, question->id).second)
            return false;
    }
    return true;
}

} // namespace

std::optional<TestSet> TestSet::parse(const Json *map)
{
    if (!map || !map->is_object())
        return std::nullopt;
    const Json *id = json::member(*map, "set");
    const Json *items = json::member(*map, "questions");
    // The order matters: carriable must have found a string before get_ref reads it.
    if (!id || !carriable(*id) || id->get_ref<const std::string &>().empty() || !items || !items->is_array()
        || items->empty())
        return std::nullopt;

    TestSet set { .set = id->get<std::string>(), .source = json::asText(json::member(*map, "source")) };
    set.questions.reserve(items->size());
    for (const Json &item : *items) {
        std::optional<TestQuestion> question = parseQuestion(item);
        if (!question)
            return std::nullopt;
        set.questions.push_back(std::move(*question));
    }
    // The pointers are taken once the vector is full, since growing it could move the questions.
    std::vector<const TestQuestion *> all;
    for (const TestQuestion &question : set.questions)
        all.push_back(&question);
    if (!distinctQuestions(all))
        return std::nullopt;

    const std::optional<std::int64_t> passMark = json::asWholeNumber(json::member(*map, "pass_mark"));
    const std::optional<std::int64_t> total = json::asWholeNumber(json::member(*map, "total"));
    // The total must equal the number asked, not the number in the set: with 25 questions it is 10
    // and the pass mark may be 1 to 10; with 6 it is 6. A missing total compares unequal and is
    // refused too.
    const auto asked = std::int64_t(set.drawCount());
    if (!passMark || *passMark < 1 || total != asked || *passMark > asked)
        return std::nullopt;
    set.passMark = *passMark;
    return set;
}

TestMark markTest(const TestSet &set, const std::vector<DrawnQuestion> &drawn, const ChosenAnswers &chosen)
{
    std::int64_t right = 0;
    // Answers missing at the end count as unanswered, because the total below is still the number
    // drawn.
    for (std::size_t i = 0; i < drawn.size() && i < chosen.size(); ++i) {
        if (!chosen[i])
            continue;
        const std::vector<std::int64_t> &order = drawn[i].order;
        // Turns the right option's index into its shown position: with order {2, 0, 1} and correct
        // 0 the position is 1, so a chosen 1 is right.
        const auto shown = std::find(order.begin(), order.end(), drawn[i].question.correct);
        if (shown != order.end() && *chosen[i] == shown - order.begin())
            ++right;
    }
    return { right, std::int64_t(drawn.size()), right >= set.passMark };
}

EntryDraft testSubmit(const std::string &book, const std::string &bookVersion, const ChosenAnswers &chosen,
                      const std::string &day, const std::vector<DrawnQuestion> &drawn, const TestSet &set,
                      const std::string &taskNo)
{
    std::vector<const TestQuestion *> questions;
    for (const DrawnQuestion &question : drawn)
        questions.push_back(&question.question);
    if (drawn.size() != set.drawCount() || !distinctQuestions(questions) || chosen.size() != drawn.size())
        throw ArgumentError("not a test of the set: " + std::to_string(drawn.size()) + " questions");
    if (!isDayShape(day))
        throw ArgumentError("day is not YYYY-MM-DD: " + day);

    Json answers = Json::array();
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        const std::optional<std::int64_t> position = chosen[i];
        // The upper bound is the length of this question's shown order; an unanswered question
        // skips the check and is written as null.
        if (position && (*position < 0 || std::uint64_t(*position) >= drawn[i].order.size()))
            throw ArgumentError("answer " + std::to_string(*position) + " is not an option");
        // `chosen` is a position, not an option index, so the order is stored beside it: order {2,
        // 0, 1} with chosen 1 means option 0.
        answers.push_back({
            { "id", drawn[i].question.id },
            { "src", drawn[i].question.src },
            { "order", drawn[i].order },
            { "chosen", position ? Json(*position) : Json(nullptr) },
        });
    }
    return {
        .kind = "test.submit",
        .day = day,
        .payload = { { "book", book }, { "task_no", taskNo }, { "set", set.set }, { "answers", std::move(answers) } },
        .bookVersion = bookVersion,
    };
}

// The draft and the mark are taken by value, so they live in the coroutine across its suspension;
// the database and the log are references and must outlive the task.
QCoro::Task<Json> saveTest(AppDatabase &database, EntryLog &log, EntryDraft draft, TestMark mark)
{
    // The id is drawn once, before the transaction: when a full disk makes keep run the body a
    // second time, appendDrawn finds a first run that reached the database under the same id
    // instead of appending the attempt twice, and the mark lands under the same key.
    const std::vector<EntryDraft> drafts { std::move(draft) };
    const std::vector<std::string> ids { EntryLog::randomId() };
    const std::string value = mark.metaValue();
    co_return co_await database.keep([&](bool retry) {
        Json entry = std::move(log.appendDrawn(drafts, ids, retry).front());
        // The key comes from the uuid of the appended entry, which ties the mark to that one
        // attempt.
        database.setMetaNested(testMarkKey(entry.at("uuid").get_ref<const std::string &>()), value);
        return entry;
    });
}

} // namespace kelvora
