// Little- and big-endian word access to byte buffers, used by the hashes, the ciphers and
// the file format. memcpy keeps unaligned addresses legal; compilers turn it into one load.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace davuzi {

inline uint32_t LoadLE32(const uint8_t* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return std::endian::native == std::endian::little ? word : __builtin_bswap32(word);
}

inline uint32_t LoadBE32(const uint8_t* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return std::endian::native == std::endian::big ? word : __builtin_bswap32(word);
}

inline void StoreLE32(uint8_t* bytes, uint32_t word) {
  if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap32(word);
  std::memcpy(bytes, &word, 4);
}

inline void StoreBE32(uint8_t* bytes, uint32_t word) {
  if constexpr (std::endian::native != std::endian::big) word = __builtin_bswap32(word);
  std::memcpy(bytes, &word, 4);
}

}  // namespace davuzi
