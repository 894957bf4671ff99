#pragma once

// The voyages of a record book whose chapters count sea service, monthly confirmations,
// feedback and assessments: confirmed, and signed on by today.

#include "signing/voyages.h"

#include <string_view>
#include <vector>

namespace kelvora {

class ChapterState;

// The voyages of the book that are confirmed and whose sign-on is not empty and not after
// today, the earliest sign-on first; equal sign-ons keep their list order. Days compare as
// "YYYY-MM-DD" texts.
std::vector<VoyageInfo> begunVoyages(const std::vector<VoyageInfo> &voyages, std::string_view book,
                                     std::string_view today);

// Of the chapter state's voyages, book and today; throws DayFormatError as its voyages do.
std::vector<VoyageInfo> begunVoyages(const ChapterState &state);

} // namespace kelvora
