#pragma once

// One side of the peak-memory benchmark, run in a child process of the benchmark binary:
//   kelvora_bench --peak-memory-side app|floor <book folder> <web service address>
// It prints "VmHWM <KiB>" at its end.

namespace kelvora {

namespace memory_side {
inline constexpr const char *flag = "--peak-memory-side";
} // namespace memory_side

int runMemorySide(int argc, char **argv);

} // namespace kelvora
