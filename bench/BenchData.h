// Shared by the benchmarks: the same pseudo-random input for every run and peer, and the
// throughput counter.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace folivo_bench {

// `size` pseudo-random bytes from `seed`, made once per (size, seed) for the process.
inline const std::vector<uint8_t>& RandomData(size_t size, uint32_t seed) {
  static std::vector<std::pair<std::pair<size_t, uint32_t>, std::vector<uint8_t>>> made;
  for (const auto& entry : made)
    if (entry.first == std::make_pair(size, seed)) return entry.second;
  std::mt19937 random(seed);
  std::vector<uint8_t> data(size);
  for (auto& byte : data) byte = static_cast<uint8_t>(random());
  made.push_back({{size, seed}, std::move(data)});
  return made.back().second;
}

// Reports `bytesPerIteration` x iterations as the run's throughput.
inline void SetThroughput(benchmark::State& state, size_t bytesPerIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytesPerIteration));
}

}  // namespace folivo_bench
