/*
 * Checks which voyages count as begun in a book on a given day, and in what order they come. The
 * helpers build a voyage from its deciding values and reduce a result to its ids, so the expected
 * lists are short and also fix the order.
 */
#include "ui/chapters/begun_voyages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvora {
namespace {

VoyageInfo voyage(std::string uuid, std::string book, std::string signOn, bool confirmed = true)
{
    VoyageInfo v;
    v.uuid = std::move(uuid);
    v.book = std::move(book);
    v.signOn = std::move(signOn);
    v.confirmed = confirmed;
    return v;
}

std::vector<std::string> uuids(const std::vector<VoyageInfo> &voyages)
{
    std::vector<std::string> ids;
    for (const VoyageInfo &v : voyages)
        ids.push_back(v.uuid);
    return ids;
}

TEST(BegunVoyages, ConfirmedVoyagesOfTheBookSignedOnByTodayEarliestFirst)
{
    // The input is unsorted on purpose. "early" and "early too" share a sign-on day and keep their
    // input order. As text, an empty sign-on sorts before any date, yet that voyage must not count
    // as begun.
    const std::vector<VoyageInfo> voyages = {
        voyage("late", "deck", "2024-03-01"),
        voyage("today", "deck", "2024-03-05"),
        voyage("tomorrow", "deck", "2024-03-06"),
        voyage("unconfirmed", "deck", "2024-01-01", false),
        voyage("other book", "engine", "2024-01-01"),
        voyage("no sign-on", "deck", ""),
        voyage("early", "deck", "2024-01-20"),
        voyage("early too", "deck", "2024-01-20"),
    };
    EXPECT_EQ(uuids(begunVoyages(voyages, "deck", "2024-03-05")),
              (std::vector<std::string>{ "early", "early too", "late", "today" }));
    EXPECT_EQ(uuids(begunVoyages(voyages, "engine", "2024-03-05")), (std::vector<std::string>{ "other book" }));
    EXPECT_TRUE(begunVoyages(voyages, "deck", "2024-01-19").empty());
    EXPECT_TRUE(begunVoyages(voyages, "", "2024-03-05").empty());
}

} // namespace
} // namespace kelvora
