#pragma once

#include <QtGlobal>

namespace kelvora {

// The most an answer's body may hold once decoded. An answer past its cap is the NetworkError
// of its call, refused while it arrives.
inline constexpr qsizetype kJsonAnswerCap = qsizetype(8) << 20;
inline constexpr qsizetype kContentAnswerCap = qsizetype(32) << 20;
inline constexpr qsizetype kPrintoutAnswerCap = qsizetype(32) << 20;
inline constexpr qsizetype kPictureAnswerCap = qsizetype(16) << 20;
// The largest photo the record book takes as evidence.
inline constexpr qsizetype kEvidencePhotoCap = 2'097'152;

} // namespace kelvora
