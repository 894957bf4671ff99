/*
 * Decides whether a request can be signed on a given day and which voyage the entry then belongs
 * to. checkDay narrows step by step: today first, then the request's own range, then a voyage,
 * looked up by uuid when the request names one and otherwise searched for by byDay. chooseDay
 * builds on that result, picks the voyage and applies the familiarisation gate last, because the
 * gate needs a voyage to ask about. No state is kept between calls.
 */
#include "ui/signing/day_check.h"

#include "signing/book_state.h"

#include <algorithm>
#include <array>

namespace kelvora {

namespace {

const std::string openEnd = "…";

// Both ends are inclusive, and a voyage without a last day has no upper limit; an empty sign-on
// lets no day fit. With sign-on 2024-03-01 and last day 2024-05-01, the day 2024-05-01 fits and
// 2024-05-02 does not. Text order equals date order only while days are zero-padded, year first.
bool inside(const VoyageInfo &voyage, std::string_view day)
{
    if (voyage.signOn.empty() || voyage.signOn > day)
        return false;
    const std::optional<std::string> last = voyage.lastDay();
    return !last || day <= *last;
}

DayCheck problem(std::string_view which)
{
    return { .problem = std::string(which) };
}

DayCheck outside(std::string from, std::string to)
{
    return { .problem = std::string(day_problem::outside), .from = std::move(from), .to = std::move(to) };
}

DayCheck match(const VoyageInfo &voyage)
{
    return { .matches = { voyage } };
}

bool ofBook(const VoyageInfo &voyage, const std::string &book)
{
    return voyage.book.empty() || voyage.book == book;
}

DayCheck byDay(const SignRequest &request, const std::vector<VoyageInfo> &voyages, std::string_view day)
{
    // Among this book's voyages only: another book's voyage that began later must not hide the
    // one that covers the day for this book.
    std::vector<VoyageInfo> own;
    std::copy_if(voyages.begin(), voyages.end(), std::back_inserter(own),
                 [&](const VoyageInfo &voyage) { return ofBook(voyage, request.book); });
    if (const std::optional<VoyageInfo> active = activeVoyage(own, day))
        return match(*active);
    DayCheck none = problem(day_problem::none);
    // Stricter than ofBook: a voyage without a book does not raise the question, only an
    // unconfirmed one that names this book.
    none.askConfirm = std::any_of(voyages.begin(), voyages.end(), [&](const VoyageInfo &voyage) {
        return voyage.book == request.book && !voyage.confirmed && inside(voyage, day);
    });
    return none;
}

} // namespace

DayCheck checkDay(const SignRequest &request, const std::vector<VoyageInfo> &voyages, std::string_view day,
                  std::string_view today)
{
    if (dayError(day, today))
        return problem(day_problem::future);

    const bool ranged = request.firstDay || request.lastDay;
    if ((request.firstDay && day < *request.firstDay) || (request.lastDay && day > *request.lastDay)) {
        // The end shown is capped at today, since later days are refused anyway: with a last day
        // of 2024-06-30 and today 2024-06-10, the range ends at 2024-06-10.
        const std::string &to = request.lastDay && *request.lastDay <= today ? *request.lastDay : std::string(today);
        return outside(request.firstDay.value_or(openEnd), to);
    }

    if (!request.voyageUuid)
        return byDay(request, voyages, day);

    const auto found = std::find_if(voyages.begin(), voyages.end(),
                                    [&](const VoyageInfo &voyage) { return voyage.uuid == *request.voyageUuid; });
    if (found == voyages.end())
        return problem(day_problem::unknown);
    const VoyageInfo &voyage = *found;
    if (ranged)
        return match(voyage);

    // Only the start limits a sign-off. For a voyage from 2024-03-01 to 2024-05-01, the day
    // 2024-05-10 matches here, while another kind without its own range gets "outside".
    if (request.kind == "voyage.signoff") {
        if (!voyage.signOn.empty() && voyage.signOn <= day)
            return match(voyage);
        return outside(voyage.signOn, std::string(today));
    }
    if (inside(voyage, day))
        return match(voyage);
    return outside(voyage.signOn, voyage.lastDay().value_or(openEnd));
}

bool familiarisationGated(std::string_view kind)
{
    // Keep the array size equal to the list: a spare slot would be an empty view and would gate an
    // empty kind.
    static constexpr std::array<std::string_view, 9> gated = {
        "task.sign",   "service.confirm", "bookrow.confirm", "bookrow.review", "bookrow.colreg",
        "bookrow.cert", "assessment.sign", "monthly.confirm", "feedback.sign",
    };
    return std::find(gated.begin(), gated.end(), kind) != gated.end();
}

DayChoice chooseDay(const SignRequest &request, const PackageView &view, const std::vector<StoredEntry> &entries,
                    const std::vector<VoyageInfo> &voyages, std::string_view day, std::string_view today,
                    const std::optional<VoyageInfo> &chosen)
{
    DayChoice choice { .check = checkDay(request, voyages, day, today) };
    const std::vector<VoyageInfo> &matches = choice.check.matches;
    if (chosen && std::any_of(matches.begin(), matches.end(),
                              [&](const VoyageInfo &voyage) { return voyage.uuid == chosen->uuid; }))
        choice.voyage = chosen;
    else if (matches.size() == 1)
        choice.voyage = matches.front();

    // famCompleteOn is reached only with a voyage and a gated kind, so its exceptions cannot hit
    // other requests.
    if (choice.voyage && familiarisationGated(request.kind)
        && !famCompleteOn(view, entries, request.book, choice.voyage->uuid)) {
        choice.check = problem(day_problem::familiarisation);
        choice.voyage = std::nullopt;
    }
    return choice;
}

} // namespace kelvora
