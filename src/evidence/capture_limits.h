#pragma once

#include <cstdint>

namespace kelvora {

// What the record book takes as evidence, and what a picked file may be before it is read.
inline constexpr std::int64_t kMaxPickedPhotoBytes = 15'728'640;
inline constexpr std::int64_t kMaxPhotoBytes = 2'097'152;
inline constexpr std::int64_t kMaxVideoBytes = 8'388'608;
inline constexpr std::int64_t kMaxVideoMs = 30'500;
inline constexpr int kMaxPhotoSide = 1600;

} // namespace kelvora
