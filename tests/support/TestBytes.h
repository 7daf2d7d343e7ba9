// Byte buffers for tests: deterministic pseudo-random data from a seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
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

// Lower-case letters from a seed: a text that compresses about as real notes do.
inline std::string NoteOf(int seed, size_t length) {
  std::string note;
  uint32_t state = static_cast<uint32_t>(seed) * 2654435761u + 1;
  while (note.size() < length) {
    state = state * 1103515245u + 12345u;
    note += static_cast<char>('a' + (state >> 16) % 26);
  }
  return note;
}

}  // namespace davuzi::testing
