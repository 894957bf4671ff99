/*
 * Picks a book's confirmed voyages whose sign-on day has come, earliest first, either from a given
 * list or from the chapter state.
 */
#include "ui/chapters/begun_voyages.h"

#include "signing/chapter_state.h"

#include <algorithm>

namespace kelvora {

std::vector<VoyageInfo> begunVoyages(const std::vector<VoyageInfo> &voyages, std::string_view book,
                                     std::string_view today)
{
    std::vector<VoyageInfo> begun;
    for (const VoyageInfo &voyage : voyages) {
        // Days are compared as text, which needs year-first, zero-padded dates; today itself
        // counts.
        if (voyage.book == book && voyage.confirmed && !voyage.signOn.empty() && voyage.signOn <= today)
            begun.push_back(voyage);
    }
    std::stable_sort(begun.begin(), begun.end(),
                     [](const VoyageInfo &a, const VoyageInfo &b) { return a.signOn < b.signOn; });
    return begun;
}

std::vector<VoyageInfo> begunVoyages(const ChapterState &state)
{
    return begunVoyages(state.voyages(), state.book(), state.today());
}

} // namespace kelvora
