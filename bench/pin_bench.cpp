#include "security/app_pin.h"

#include <QCoro/QCoroTask>
#include <argon2.h>
#include <benchmark/benchmark.h>

#include <array>
#include <string>

// hashPin and verifyPin at the costs of every new PIN (salt, background worker, PHC string;
// parsing and the constant-time comparison) beside one bare Argon2id derivation with the same
// costs on the calling thread: the floor that the PIN functions cannot go below. Real time,
// since the PIN functions spend theirs on a pool thread.

namespace kelvora {
namespace {

const std::string kPin = "2580";

void hashPinAtTheRealCosts(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(hashPin(kPin)));
}

void verifyPinAtTheRealCosts(benchmark::State &state)
{
    const std::string verifier = QCoro::waitFor(hashPin(kPin));
    for (auto _ : state) {
        const bool right = QCoro::waitFor(verifyPin(kPin, verifier));
        if (!right)
            state.SkipWithError("the PIN did not verify");
        benchmark::DoNotOptimize(right);
    }
}

void bareArgon2idHashRaw(benchmark::State &state)
{
    const std::array<unsigned char, 16> salt {};
    std::array<unsigned char, 32> hash {};
    for (auto _ : state) {
        const int status = argon2id_hash_raw(pinCosts.iterations, pinCosts.memoryKiB, pinCosts.lanes, kPin.data(),
                                             kPin.size(), salt.data(), salt.size(), hash.data(), hash.size());
        if (status != ARGON2_OK)
            state.SkipWithError(argon2_error_message(status));
        benchmark::DoNotOptimize(hash);
    }
}

} // namespace

BENCHMARK(hashPinAtTheRealCosts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(verifyPinAtTheRealCosts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(bareArgon2idHashRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

} // namespace kelvora
