// Byte buffers for tests: deterministic pseudo-random data from a seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace davuzi::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes RandomBytes(size_t length, std::mt19937& rng) {
  Bytes bytes(length);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

inline Bytes RandomBytes(size_t length, uint32_t seed) {
  std::mt19937 rng(seed);
  return RandomBytes(length, rng);
}

}  // namespace davuzi::testing
